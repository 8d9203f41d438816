// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/locale_format.h"
#include "tests/support/test_support.h"

#include <QTest>

using namespace kivo;

// Checks that the format settings built from a Qt locale carry its decimal separator, long time
// format and month names, one table row per locale, with a colon as time separator throughout.
class TestLocaleFormat : public QObject {
    Q_OBJECT
private slots:
    void fromLocale_data()
    {
        // clang-format off
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("longTime");
        QTest::addColumn<QString>("march");
        QTest::newRow("German") << "de_DE" << "," << "hh:nn:ss" << "März";
        QTest::newRow("US English") << "en_US" << "." << "h:nn:ss AMPM" << "March";
        QTest::newRow("C") << "C" << "." << "hh:nn:ss" << "March";
        // clang-format on
    }

    // Runs once per row; QTEST looks its expected value up by column name, and month index 2 is
    // March because the names count from 0.
    void fromLocale()
    {
        QFETCH(QString, locale);
        const FormatSettings fs = FormatSettingsFor(QLocale(locale));
        QTEST(QString::fromLocal8Bit(fs.DecimalSeparator.c_str()), "decimal");
        QTEST(q(fs.LongTimeFormat), "longTime");
        QTEST(QString::fromLocal8Bit(fs.LongMonthNames[2].c_str()), "march");
        QCOMPARE(q(fs.TimeSeparator), QString(":"));
    }
};

// Needs no display: this main creates a QCoreApplication.
QTEST_GUILESS_MAIN(TestLocaleFormat)
#include "tst_locale_format.moc"
