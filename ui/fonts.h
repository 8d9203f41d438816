// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows' faces: MS Sans Serif and Arial Black where they are installed, else faces of the same size and weight.
#include <QFont>

namespace kivo {

// "MS Sans Serif", 8 points.
inline QFont WindowFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                   QStringLiteral("DejaVu Sans")});
    f.setPixelSize(11);
    return f;
}

// "Arial Black", bold, 12 points: the temperature readings.
inline QFont ReadingFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(16);
    f.setBold(true);
    return f;
}

} // namespace kivo
