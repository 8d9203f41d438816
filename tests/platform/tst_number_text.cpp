// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/checked_float.h"
#include "platform/date_time_text.h"
#include "platform/exceptions.h"
#include "platform/general_number.h"
#include "platform/number_text.h"
#include "platform/shown_text.h"
#include "platform/time_text.h"
#include "tests/support/test_support.h"

#include <QTest>

#include <charconv>
#include <cmath>
#include <random>

using namespace kivo;

// Checks conversions between numbers, times and text, and the rounding and overflow rules beside
// them. A slot whose name ends in _data fills a table, and Qt Test runs the slot of the same base
// name once for each row, which fetches its columns by name and type. Refused input is checked by
// the text of the error it raises. For general digits and for rounding doubles the expected result
// is computed, by std::to_chars or by the Extended overload, and large random runs back up the
// chosen rows. Declaring Extended as a metatype is what lets it be a column of these tables.
Q_DECLARE_METATYPE(Extended)

class TestNumberText : public QObject {
    Q_OBJECT

    static FormatSettings settings(const char* sep)
    {
        // Only the decimal separator differs from a default FormatSettings, so a row's result
        // depends on nothing else set here.
        FormatSettings fs;
        fs.DecimalSeparator = sep;
        return fs;
    }

private slots:
    void formatFixed_data()
    {
        // clang-format off
        QTest::addColumn<Extended>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("expected");
        // 0.125 is exact in binary, so this is a true tie: away from zero gives 0.13, where half
        // to even would give 0.12.
        QTest::newRow("half away") << Extended(0.125) << 2 << "." << "0.13";
        QTest::newRow("negative half away") << Extended(-0.125) << 2 << "." << "-0.13";
        // The sign is decided after rounding: -0.04 at one digit has only zeros left and loses its
        // minus, while -0.06 in the next row becomes -0.1 and keeps it.
        QTest::newRow("no minus on zero") << Extended(-0.04) << 1 << "." << "0.0";
        QTest::newRow("minus kept") << Extended(-0.06) << 1 << "." << "-0.1";
        QTest::newRow("two decimals negative") << Extended(-0.04) << 2 << "." << "-0.04";
        QTest::newRow("default temp 1") << Extended(17.11934156378601) << 1 << "." << "17.1";
        QTest::newRow("default temp 2") << Extended(17.11934156378601) << 2 << "." << "17.12";
        QTest::newRow("comma") << Extended(17.11934156378601) << 2 << "," << "17,12";
        QTest::newRow("108 Hz") << Extended(107.666015625) << 0 << "." << "108";
        QTest::newRow("86 Hz") << Extended(86.1328125) << 0 << "." << "86";
        QTest::newRow("avg half") << Extended(127.5) << 0 << "." << "128";
        // Tells the tie rule apart at zero digits: half to even would give 0 here, whereas 127.5
        // above gives 128 under either rule.
        QTest::newRow("zero digits half") << Extended(0.5) << 0 << "." << "1";
        QTest::newRow("zero digits below half") << Extended(0.49) << 0 << "." << "0";
        QTest::newRow("Tlow") << Extended(0.3L) << 4 << "." << "0.3000";
        QTest::newRow("Tlow x 10000") << Extended(0.3L * 10000) << 0 << "." << "3000";
        QTest::newRow("slope") << Extended(0.026748971193415638) << 3 << "." << "0.027";
        // The double nearest 0.15 lies slightly below it, so rounding its exact value would give
        // 0.1. Taken first to 15 significant digits it is 0.150000000000000, a tie again, and goes
        // up to 0.2.
        QTest::newRow("double 0.15 reads as written") << Extended(0.15) << 1 << "." << "0.2";
        QTest::newRow("carry into new digit") << Extended(99.96) << 1 << "." << "100.0";
        // At most ten significant digits survive: 1234567.891234 becomes 1234567.891, and the
        // fourth decimal is filled with a zero rather than the 2 the value holds.
        QTest::newRow("ten significant digits") << Extended(1234567.891234) << 4 << "." << "1234567.8910";
        QTest::newRow("zero") << Extended(0) << 2 << "." << "0.00";
        QTest::newRow("negative zero") << Extended(-0.0L) << 1 << "." << "0.0";
        QTest::newRow("tiny") << Extended(0.00001) << 4 << "." << "0.0000";
        QTest::newRow("below 1E10") << Extended(9999999999.0L) << 0 << "." << "9999999999";
        // Ten digits cannot hold 9999999999.5, which rounds to 10000000000. The choice of the
        // scientific form therefore has to follow the rounding, not the value as passed in.
        QTest::newRow("rounds up into 1E10") << Extended(9999999999.5L) << 0 << "." << "1E10";
        // In the scientific form the digits argument no longer counts decimals: ten significant
        // digits give 1.234567890, and the trailing zero is dropped.
        QTest::newRow("scientific") << Extended(12345678901.0L) << 2 << "." << "1.23456789E10";
        QTest::newRow("scientific comma") << Extended(-2.5e12L) << 1 << "," << "-2,5E12";
        // clang-format on
    }

    void formatFixed()
    {
        QFETCH(Extended, value);
        QFETCH(int, digits);
        QFETCH(QString, sep);
        QFETCH(QString, expected);
        QCOMPARE(q(FormatFixed(value, digits, settings(sep.toLatin1().constData()))), expected);
    }

    void strToInt_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << "64" << true << 64;
        QTest::newRow("leading blanks") << "  64" << true << 64;
        // Blanks are accepted on the left only; StrToFloat, by contrast, takes them on both sides.
        QTest::newRow("trailing blank") << "64 " << false << 0;
        QTest::newRow("plus") << "+5" << true << 5;
        QTest::newRow("minus one") << "-1" << true << -1;
        QTest::newRow("dollar hex") << "$FF" << true << 255;
        QTest::newRow("x hex") << "x1A" << true << 26;
        QTest::newRow("0x hex") << "0x1a" << true << 26;
        QTest::newRow("negative hex") << "-$10" << true << -16;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        // Written as a subtraction because 2147483648 does not fit an int, so negating that
        // literal would not be an int expression.
        QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
        QTest::newRow("above max") << "2147483648" << false << 0;
        // Twenty nines exceed even 64 bits, so a parser that accumulates in a wider integer and
        // checks the range only at the end could wrap and miss this.
        QTest::newRow("far above") << "99999999999999999999" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blank") << " " << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        QTest::newRow("fraction") << "1.5" << false << 0;
        QTest::newRow("bare 0x") << "0x" << false << 0;
        QTest::newRow("hex digit in decimal") << "1A" << false << 0;
        QTest::newRow("beyond 16 bits") << "70000" << true << 70000;
        // clang-format on
    }

    void strToInt()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, expected);
        // Rows that must fail carry 0 as the expected value just to fill the column; it is not
        // read for them.
        if (ok) {
            QCOMPARE(StrToInt(text.toStdString()), expected);
        } else {
            KIVO_EXPECT_ERROR(StrToInt(text.toStdString()), "'" + text + "' is not a valid integer value");
        }
    }

    void strToFloat_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<Extended>("expected");
        QTest::newRow("integer") << "26" << "." << true << Extended(26);
        QTest::newRow("blanks around") << " 3332 " << "." << true << Extended(3332);
        QTest::newRow("point") << "2.5" << "." << true << Extended(2.5);
        QTest::newRow("comma locale") << "2,5" << "," << true << Extended(2.5);
        QTest::newRow("comma in point locale") << "2,5" << "." << false << Extended(0);
        QTest::newRow("point in comma locale") << "2.5" << "," << false << Extended(0);
        QTest::newRow("two separators") << "1.2.3" << "." << false << Extended(0);
        QTest::newRow("exponent") << "1e3" << "." << true << Extended(1000);
        QTest::newRow("negative exponent") << "25E-1" << "." << true << Extended(2.5);
        QTest::newRow("bare exponent") << "1e" << "." << false << Extended(0);
        QTest::newRow("leading separator") << "-.5" << "." << true << Extended(-0.5);
        QTest::newRow("trailing separator") << "5." << "." << true << Extended(5);
        QTest::newRow("separator only") << "." << "." << false << Extended(0);
        QTest::newRow("empty") << "" << "." << false << Extended(0);
        QTest::newRow("grouping") << "1,000" << "." << false << Extended(0);
        QTest::newRow("word") << "abc" << "." << false << Extended(0);
        // Trim strips tabs, but StrToFloat does not count them as blanks, so the two cannot stand
        // in for each other.
        QTest::newRow("tab is not a blank") << "\t5" << "." << false << Extended(0);
        // The ends of the range differ: an exponent too large is an error, while one too small
        // quietly gives zero.
        QTest::newRow("too large") << "1e99999" << "." << false << Extended(0);
        QTest::newRow("too small is zero") << "1e-99999" << "." << true << Extended(0);
        // The expected value is the long double literal and the comparison is exact, so where
        // Extended is wider than double, parsing by way of a double would fail this row.
        QTest::newRow("extended precision") << "0.3" << "." << true << Extended(0.3L);
        // clang-format on
    }

    void strToFloat()
    {
        QFETCH(QString, text);
        QFETCH(QString, sep);
        QFETCH(bool, ok);
        QFETCH(Extended, expected);
        // The QByteArray behind this pointer lives only until the end of the statement, while fs
        // is used after it, so the settings must hold the separator's text themselves.
        const FormatSettings fs = settings(sep.toLatin1().constData());
        if (ok) {
            QVERIFY(StrToFloat(text.toStdString(), fs) == expected);
        } else {
            // The text as a sentence shows it: a tab escaped.
            KIVO_EXPECT_ERROR(StrToFloat(text.toStdString(), fs),
                              "'" + QString::fromStdString(ShownText(text.toStdString())) +
                                  "' is not a valid floating point value");
        }
    }

    void trim()
    {
        QCOMPARE(q(Trim("\t x y \r\n")), QString("x y"));
        // Control characters go as blanks do. The characters are listed singly because in a string
        // literal the escape \x01 would swallow the a, b and c after it as hex digits.
        QCOMPARE(q(Trim(std::string{'\x01', 'a', 'b', 'c', '\x20'})), QString("abc"));
        QCOMPARE(q(Trim("   ")), QString());
    }

    void strToTime_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<int>("ms"); // -1: not a valid time
        QTest::newRow("seconds") << "0:0:1" << ":" << 1000;
        QTest::newRow("hours only") << "1" << ":" << 3600000;
        QTest::newRow("hours minutes") << "1:30" << ":" << 5400000;
        QTest::newRow("blanks around") << " 0:0:5 " << ":" << 5000;
        QTest::newRow("zero") << "0:0:0" << ":" << 0;
        QTest::newRow("largest") << "23:59:59" << ":" << 86399000;
        QTest::newRow("24 hours") << "24:0:0" << ":" << -1;
        QTest::newRow("60 minutes") << "0:60:0" << ":" << -1;
        QTest::newRow("60 seconds") << "0:0:60" << ":" << -1;
        QTest::newRow("empty") << "" << ":" << -1;
        QTest::newRow("empty part") << "0::1" << ":" << -1;
        QTest::newRow("four parts") << "1:2:3:4" << ":" << -1;
        QTest::newRow("other separator") << "0.0.1" << "." << 1000;
        QTest::newRow("wrong separator") << "0.0.1" << ":" << -1;
        // clang-format on
    }

    void strToTime()
    {
        QFETCH(QString, text);
        QFETCH(QString, sep);
        QFETCH(int, ms);
        if (ms >= 0) {
            // StrToTime gives a fraction of a day: 1:30 is 0.0625, times 86400000 is 5400000 ms.
            // Most times, such as one second, have no exact binary fraction, so the product is
            // rounded before comparing.
            QCOMPARE(qRound64(StrToTime(text.toStdString(), sep.toStdString()) * 86400000.0), qint64(ms));
        } else {
            KIVO_EXPECT_ERROR(StrToTime(text.toStdString(), sep.toStdString()), "'" + text + "' is not a valid time");
        }
    }

    void dateTimeTexts_data()
    {
        // clang-format off
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("expected");
        QTest::newRow("long time") << "hh:nn:ss" << 9 << "09:05:07";
        QTest::newRow("start stamp") << "dd. mmmm yyyy hh:nn:ss" << 23 << "03. March 2027 23:05:07";
        // The same letter means two things: after an hour, mm is the minutes, 05; without one
        // before it, as in the start stamp, mmmm is the month's name.
        QTest::newRow("m after h is minutes") << "h:mm" << 9 << "9:05";
        // On the 12-hour clock hour 0 is written 12 AM, and 13 in the next row is 1 PM.
        QTest::newRow("midnight, 12-hour") << "h:nn:ss AMPM" << 0 << "12:05:07 AM";
        QTest::newRow("afternoon, 12-hour") << "h:nn:ss AMPM" << 13 << "1:05:07 PM";
        QTest::newRow("quoted text") << "'at' hh:nn" << 9 << "at 09:05";
        QTest::newRow("short date") << "d.m.yy" << 9 << "3.3.27";
        // clang-format on
    }

    void dateTimeTexts()
    {
        QFETCH(QString, pattern);
        QFETCH(int, hour);
        FormatSettings fs;
        const CivilTime t{2027, 3, 3, hour, 5, 7, 250};
        QTEST(q(FormatDateTime(pattern.toStdString(), t, fs)), "expected");
        fs.TimeSeparator = ".";
        // The separator is changed only after the pattern check, which relies on the default one.
        // TimeToStr pads the hour to two digits, so hour 9 reads 09.05.07 even where the row's
        // pattern gives a single 9.
        QCOMPARE(q(TimeToStr(t, fs)), QString("%1.05.07").arg(hour, 2, 10, QChar('0')));
    }

    void checkedArithmetic()
    {
        // A zero divisor has two outcomes: a nonzero dividend reports a division by zero, and 0 /
        // 0, which has no value at all, an invalid operation.
        KIVO_EXPECT_ERROR(checkedDivide(1, 0), "Floating point division by zero");
        KIVO_EXPECT_ERROR(checkedDivide(0, 0), "Invalid floating point operation");
        // 1e400 is finite in an extended value but beyond a double's largest, about 1.8e308, so it
        // is the narrowing that overflows. In the next line the product itself leaves the extended
        // range.
        KIVO_EXPECT_ERROR(toDouble(1e400L), "Floating point overflow");
        KIVO_EXPECT_ERROR(checked(1e4000L * 1e4000L), "Floating point overflow");
        QCOMPARE(toDouble(2.5L), 2.5);
    }

    // The CSV's exact columns: our writer must give the library's digits.
    void generalDigits_data()
    {
        // clang-format off
        QTest::addColumn<Extended>("value");
        QTest::addColumn<int>("precision");
        // Ties go to even here, unlike in FormatFixed: 0.125 at two digits is 0.12, not 0.13.
        QTest::newRow("tie to even, down") << Extended(2.5) << 1;
        QTest::newRow("tie to even, up") << Extended(3.5) << 1;
        QTest::newRow("tie to even in a fraction") << Extended(0.125) << 2;
        QTest::newRow("carry into a new place") << Extended(9.9999) << 3;
        // Rounding to five digits carries 99999.5 to 100000, whose exponent 5 is no longer below
        // the precision, so the text is 1e+05. The form must be chosen from the rounded value.
        QTest::newRow("carry to scientific") << Extended(99999.5) << 5;
        // The general format stays fixed down to an exponent of -4, as here; the next row, at -5,
        // turns scientific.
        QTest::newRow("small, fixed") << Extended(0.0001234) << 21;
        QTest::newRow("small, scientific") << Extended(0.00001234) << 21;
        QTest::newRow("large, scientific") << Extended(123456789012345678.0L) << 17;
        QTest::newRow("whole digits = precision") << Extended(12345) << 5;
        QTest::newRow("integer") << Extended(4096) << 21;
        QTest::newRow("negative") << Extended(-0.3L) << 21;
        QTest::newRow("ratio") << Extended(1) / 3 << 21;
        QTest::newRow("a double at 17") << Extended(17.11934156378601) << 17;
        QTest::newRow("19 zeros first") << Extended(3.0000000000000000001e-20L) << 21;
        QTest::newRow("2^-64, the last exact") << std::ldexp(Extended(0.999999999999999999L), -63) << 21;
        QTest::newRow("tiny, left to the library") << Extended(1e-30L) << 21;
        QTest::newRow("huge, left to the library") << Extended(1e30L) << 21;
        QTest::newRow("zero") << Extended(0) << 21;
        QTest::newRow("minus zero") << -Extended(0) << 21;
        QTest::newRow("infinity") << Extended(INFINITY) << 21;
        // clang-format on
    }
    void generalDigits()
    {
        QFETCH(Extended, value);
        QFETCH(int, precision);
        char ours[64], theirs[64];
        const std::string a(ours, WriteGeneral(ours, value, precision));
        // to_chars writes no terminating NUL, so the string ends at the returned pointer. At 21
        // digits a sign, a point and a four-digit exponent still fit easily in 64 characters.
        const std::string b(theirs,
                            std::to_chars(theirs, theirs + 64, value, std::chars_format::general, precision).ptr);
        QCOMPARE(QString::fromStdString(a), QString::fromStdString(b));
    }

    // A million values of the kinds the CSV holds: levels, ratios, Tlow,
    // frequencies and temperatures, with whole and fractional bits; now and
    // then a precision too short for them all.
    void generalDigitsRandom()
    {
        // A constant seed repeats the same values from run to run, so a failure can be reproduced.
        std::mt19937_64 rng(20261216);
        // Down past 2^-64, where the first 19 digits are zeros, and up past 2^64.
        std::uniform_int_distribution<int> scale(-72, 68);
        char ours[64], theirs[64];
        for (int i = 0; i < 1'000'000; ++i) {
            // Divides by 2^64 for a fraction from 0 up to 1, which ldexp then moves across the
            // whole scale. Values with i % 3 == 2 stay as they are; the other two kinds replace
            // them below.
            const Extended mant = static_cast<Extended>(rng()) / 18446744073709551616.0L;
            Extended v = std::ldexp(mant, scale(rng));
            if (i % 3 == 0)
                v = static_cast<Extended>(static_cast<std::uint32_t>(rng() % 2048 * 255)) / 2048; // an Avg
            if (i % 3 == 1) // few bits after the point, whole parts of every size
                v = std::ldexp(static_cast<Extended>(rng() >> (rng() % 64)), -static_cast<int>(rng() % 24));
            if (i % 5 == 0)
                v = -v;
            // Every seventh value gets a precision from 1 to 21; the others alternate, 21 for odd
            // i and 17 for even, so i = 8 is written at 17 and i = 9 at 21.
            const int precision = i % 7 == 0 ? 1 + static_cast<int>(rng() % 21) : i % 2 ? 21 : 17;
            const std::string a(ours, WriteGeneral(ours, v, precision));
            const std::string b(theirs,
                                std::to_chars(theirs, theirs + 64, v, std::chars_format::general, precision).ptr);
            if (a != b)
                QFAIL(qPrintable(QString::fromStdString(a + " != " + b)));
            // The fixed-point texts start from 15 digits as %.14Le gives them.
            char digits[15];
            int exp10 = 0;
            // Values for which SignificantDigits returns false are left out of this comparison.
            // The digits carry no sign, hence the fabs on the library's side.
            if (SignificantDigits(v, 15, digits, exp10)) {
                const std::string e(
                    theirs, std::to_chars(theirs, theirs + 64, std::fabs(v), std::chars_format::scientific, 14).ptr);
                // Brings 1.23456789012345e+02 to the form 123456789012345e2: the first digit, the
                // 14 after the point, then the exponent from position 17, past the e. stoi drops
                // its plus sign and leading zeros.
                const std::string want =
                    e.substr(0, 1) + e.substr(2, 14) + "e" + std::to_string(std::stoi(e.substr(17)));
                const std::string got = std::string(digits, 15) + "e" + std::to_string(exp10);
                if (got != want)
                    QFAIL(qPrintable(QString::fromStdString(got + " != " + want)));
            }
        }
    }

    void roundHalfEven_data()
    {
        // clang-format off
        QTest::addColumn<Extended>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("2.5") << Extended(2.5) << qint64(2);
        QTest::newRow("3.5") << Extended(3.5) << qint64(4);
        QTest::newRow("-0.5") << Extended(-0.5) << qint64(0);
        QTest::newRow("-1.5") << Extended(-1.5) << qint64(-2);
        QTest::newRow("40.5") << Extended(40.5) << qint64(40);
        QTest::newRow("41.5") << Extended(41.5) << qint64(42);
        QTest::newRow("17.119") << Extended(17.11934156378601) << qint64(17);
        QTest::newRow("near 2^63") << Extended(-9223372036854775808.0L) << std::numeric_limits<qint64>::min();
        // 2^62 - 0.5 needs 63 bits, more than a double's 53, so this row and the next test the
        // extended path alone.
        QTest::newRow("odd + 0.5 near 2^62") << Extended(4611686018427387903.5L) << qint64(4611686018427387904);
        QTest::newRow("even + 0.5 near 2^62") << Extended(4611686018427387902.5L) << qint64(4611686018427387902);
        // clang-format on
    }

    void roundHalfEven()
    {
        QFETCH(Extended, value);
        QFETCH(qint64, expected);
        // The namespace is spelled out because this slot has the same name and would hide the
        // function.
        QCOMPARE(qint64(kivo::roundHalfEven(value)), expected);
        // The double overload is tried only where the value survives the narrowing; 2^62 - 0.5
        // would become 2^62, another number with another answer.
        if (static_cast<Extended>(static_cast<double>(value)) == value)
            QCOMPARE(qint64(kivo::roundHalfEven(static_cast<double>(value))), expected);
    }

    // The double's own road agrees with the extended one: halves, values an
    // ulp beside a half, negatives and the edge of its range at 2^52.
    void roundHalfEvenOfDoubles()
    {
        std::mt19937_64 rng(7);
        std::uniform_int_distribution<std::int64_t> whole(-(std::int64_t{1} << 53), std::int64_t{1} << 53);
        for (int i = 0; i < 1000000; ++i) {
            // The random shift spreads the sizes from 2^53 down to single digits; without it
            // nearly all values would be too large to hold a fraction.
            const std::int64_t w = whole(rng) >> (rng() % 54);
            double v = static_cast<double>(w) + (rng() % 2 ? 0.5 : static_cast<double>(rng() % 1000) / 1000);
            if (rng() % 3 == 0)
                v = std::nextafter(v, rng() % 2 ? 1e300 : -1e300);
            // Every double converts to Extended exactly, so both overloads get the same number and
            // any difference lies in the rounding.
            if (kivo::roundHalfEven(v) != kivo::roundHalfEven(static_cast<Extended>(v)))
                QFAIL(qPrintable(QString::number(v, 'g', 17)));
        }
        // 2^52 - 0.5 is the largest double with a fraction; from 2^52 on they are all whole
        // numbers and must come back unchanged.
        for (const double v : {0x1p52 - 0.5, -0x1p52 + 0.5, 0x1p52, -0x1p52, 0x1p52 + 1, -0.0})
            QCOMPARE(kivo::roundHalfEven(v), kivo::roundHalfEven(static_cast<Extended>(v)));
        KIVO_EXPECT_ERROR(kivo::roundHalfEven(std::nan("")), "Invalid floating point operation");
        KIVO_EXPECT_ERROR(kivo::roundHalfEven(1e19), "Invalid floating point operation");
    }

    void roundOutOfRange()
    {
        KIVO_EXPECT_ERROR(kivo::roundHalfEven(1e19L), "Invalid floating point operation");
        // 2^63 is the first value too large for the result, while -2^63 still fits and is accepted
        // in the table above.
        KIVO_EXPECT_ERROR(kivo::roundHalfEven(9223372036854775808.0L), "Invalid floating point operation");
    }

    // Text from files as sentences show it: nothing that cuts a sentence,
    // moves a terminal's cursor or runs on for a page.
    void shownText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("0.4229O") << "0.4229O";
        // The length is given because the constructor would otherwise stop at the NUL, and the row
        // would test only 2.5.
        QTest::newRow("a NUL") << QByteArray("2.5\0x", 5) << "2.5\\0x";
        QTest::newRow("line ends and tabs") << QByteArray("a\tb\r\nc") << "a\\tb\\r\\nc";
        QTest::newRow("an escape sequence") << QByteArray("\x1b[2Jgone") << "\\x1B[2Jgone";
        // The literal is split before the C, which would otherwise be read as another hex digit of
        // the \xb0 escape.
        QTest::newRow("UTF-8 kept") << QByteArray("21 \xc2\xb0"
                                                  "C")
                                    << QString::fromUtf8("21 \u00b0C");
        // A lone E9 byte starts a UTF-8 sequence that never follows, so it is shown as an escape
        // instead of being passed on.
        QTest::newRow("no UTF-8") << QByteArray("caf\xe9") << "caf\\xE9";
        QTest::newRow("80 characters") << QByteArray(80, 'x') << QString(80, 'x');
        QTest::newRow("81 characters") << QByteArray(81, 'x') << QString(80, 'x') + QString::fromUtf8("\u2026");
    }
    void shownText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        // The view is built with its size, so a NUL inside the text reaches ShownText instead of
        // ending it.
        QCOMPARE(QString::fromStdString(ShownText(std::string_view(text.constData(), std::size_t(text.size())))),
                 shown);
    }

    void countText()
    {
        QCOMPARE(QString::fromStdString(CountText(1, "sample")), QString("1 sample"));
        // Zero takes the plural; only a count of one goes without the s.
        QCOMPARE(QString::fromStdString(CountText(0, "sample")), QString("0 samples"));
        QCOMPARE(QString::fromStdString(CountText(57, "line")), QString("57 lines"));
    }
};

QTEST_APPLESS_MAIN(TestNumberText)
#include "tst_number_text.moc"
