// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/locale_format.h"

namespace kivo {

// Builds the settings from the locale's own texts, converted to the local 8-bit encoding; the time
// format is reduced to a separator and a 12- or 24-hour choice.
FormatSettings FormatSettingsFor(const QLocale& locale)
{
    FormatSettings fs;
    fs.DecimalSeparator = locale.decimalPoint().toLocal8Bit().toStdString();
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    // "HH:mm" gives ":"; a format of only letters and spaces leaves the default separator.
    for (const QChar c : time) {
        if (!c.isLetter() && !c.isSpace()) {
            fs.TimeSeparator = QString(c).toLocal8Bit().toStdString();
            break;
        }
    }
    const bool twelveHour = time.contains(QLatin1String("ap"), Qt::CaseInsensitive);
    fs.LongTimeFormat = twelveHour ? "h:nn:ss AMPM" : "hh:nn:ss";
    fs.TimeAMString = locale.amText().toLocal8Bit().toStdString();
    fs.TimePMString = locale.pmText().toLocal8Bit().toStdString();
    // Qt counts months from 1, the array from 0.
    for (int m = 1; m <= 12; ++m)
        fs.LongMonthNames[static_cast<size_t>(m - 1)] =
            locale.monthName(m, QLocale::LongFormat).toLocal8Bit().toStdString();
    return fs;
}

} // namespace kivo
