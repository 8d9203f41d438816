// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text colours that stay readable whatever the desktop's palette: a colour
// that means something (green for a valid signal, red for a warning) is made
// lighter on a dark background, darker on a light one, until its contrast
// reaches what the accessibility guidelines ask of text (4.5:1).
#include <QColor>

#include <algorithm>
#include <cmath>

namespace kivo {

// The relative luminance of the accessibility guidelines, 0 (black) to 1 (white).
inline double Luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `wanted`, or the nearest colour of its hue toward white or black that reads on `background`.
inline QColor Readable(const QColor& wanted, const QColor& background, double ratio = 4.5)
{
    if (Contrast(wanted, background) >= ratio)
        return wanted;
    const bool darkBackground = Luminance(background) < 0.18;
    const QColor goal = darkBackground ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor c = QColor::fromRgbF(static_cast<float>(wanted.redF() + (goal.redF() - wanted.redF()) * t),
                                          static_cast<float>(wanted.greenF() + (goal.greenF() - wanted.greenF()) * t),
                                          static_cast<float>(wanted.blueF() + (goal.blueF() - wanted.blueF()) * t));
        if (Contrast(c, background) >= ratio)
            return c;
    }
    return goal;
}

} // namespace kivo
