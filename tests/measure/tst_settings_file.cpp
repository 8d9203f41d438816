// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/settings_file.h"
#include "platform/exceptions.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kivo;

namespace {
// The five texts in the order of the file's first five lines, so a page can be compared with a
// file's content in one go. Invert, line six, is left out and checked separately.
QStringList texts(const CalibrationTexts& p)
{
    return {q(p.T1), q(p.PW1), q(p.T0), q(p.PW0), q(p.Avg)};
}
// What a fresh page holds before any file is read. The tests count on its numbers: 26 - 0 gives
// DeltaT 26, 3332 - 2360 gives DeltaPW 972, and 26 / 972 is shown as 0.027.
const QStringList Design{"26", "3332", "0", "2360", "64"};
} // namespace

// Runs loading, applying and saving of the calibration against a real Kivo.txt in a temporary
// folder. The code under test opens the file by its bare name, so the working directory decides
// which file is meant.
class TestSettingsFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Put back at the end, because Windows can't delete the temporary folder while it is the
    // working directory.
    QString previous;
    FormatSettings fs;

private slots:
    void initTestCase()
    {
        previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(previous); }
    // Qt Test calls this before each test function and each data row, so a test that writes no
    // file starts without one.
    void init() { QFile::remove("Kivo.txt"); }

    void noFileAppliesDesign()
    {
        CalibrationTexts page;
        TCalibration cal;
        TMeasureState st;
        // The last argument tells whether a capture is running; false lets the running average
        // restart.
        ActivateCalibration(page, cal, st, fs, false);
        QCOMPARE(cal.DeltaT, 26.0);
        QCOMPARE(cal.DeltaPW, 972.0);
        QCOMPARE(int(cal.AvgCount), 64);
        QCOMPARE(q(page.SlopeCaption), QString("0.027 deltaT / deltaPW"));
        QCOMPARE(q(page.SettingsStatus), QString());
        QVERIFY(st.Tlow == InitialTlow && st.BlockRatio == InitialTlow);
    }

    // Either decimal separator in the file reads (a Kivo.txt from a machine
    // with another language); a number typed in reads by the user's own alone.
    void otherSeparatorOnlyFromTheFile_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("other");
        QTest::newRow("de_DE, a point") << ","
                                        << "3332.5";
        QTest::newRow("en_US, a comma") << "."
                                        << "3332,5";
    }

    void otherSeparatorOnlyFromTheFile()
    {
        QFETCH(QString, separator);
        QFETCH(QString, other);
        FormatSettings local;
        local.DecimalSeparator = separator.toStdString();
        // Only line two carries the foreign separator. It reads as 3332.5, and 3332.5 - 2360 gives
        // the DeltaPW of 972.5 checked below.
        WriteFile("Kivo.txt", "26\r\n" + other.toLatin1() + "\r\n0\r\n2360\r\n64\r\n0\r\nEOF\r\n");
        CalibrationTexts page;
        TCalibration cal;
        TMeasureState st;
        ActivateCalibration(page, cal, st, local, false);
        QCOMPARE(cal.DeltaPW, 972.5);
        // Typed away and back, the field holds the file's text again.
        page.setText(CalField::PW1, "x");
        // The "x" in between makes this a real edit: the field has to recognise the file's text by
        // comparing it, not by never having been touched.
        page.setText(CalField::PW1, other.toStdString());
        QVERIFY(page.holdsFileText(CalField::PW1));
        // A temperature typed with the other separator: the conversion error.
        page.setText(CalField::T1, "26" + std::string(other.contains('.') ? "." : ",") + "5");
        // Caught by hand because the message is compared too, and it must quote the text as typed.
        // QFAIL returns from the test if nothing is thrown.
        try {
            ApplyCalibration(page, cal, local);
            QFAIL("a typed number with the other separator was taken");
        } catch (const EConvertError& e) {
            QCOMPARE(QString(e.what()), "'" + q(page.T1) + "' is not a valid floating point value");
        }
        // The lower reading at every block, typed: the same.
        page.setText(CalField::PW0, other.toStdString());
        // The same text counts as the file's in PW1 but not in PW0, whose line in the file was
        // 2360: the leniency belongs to a field and its own line.
        QVERIFY(!page.holdsFileText(CalField::PW0));
        QVERIFY_THROWS_EXCEPTION(EConvertError, PageNumber(page, CalField::PW0, local));
    }

    // Line six means invert only if its first character is 1, so " 1", "01" and "true" all read as
    // false. What follows line six, and which line ends are used, makes no difference.
    void load_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("invert");
        const QByteArray body = "30\r\n3000\r\n10\r\n2000\r\n32\r\n";
        QTest::newRow("CR LF") << body + "1\r\nEOF\r\n" << true;
        QTest::newRow("LF") << QByteArray(body + "1\r\nEOF\r\n").replace("\r\n", "\n") << true;
        QTest::newRow("CR") << QByteArray(body + "1\r\nEOF\r\n").replace("\r\n", "\r") << true;
        QTest::newRow("no end after EOF") << body + "1\r\nEOF" << true;
        QTest::newRow("six lines, no end") << body + "1" << true;
        QTest::newRow("other line 7") << body + "1\r\nwhatever\r\nmore\r\n" << true;
        QTest::newRow("zero") << body + "0\r\nEOF\r\n" << false;
        QTest::newRow("empty line 6") << body + "\r\nEOF\r\n" << false;
        QTest::newRow("blank then 1") << body + " 1\r\nEOF\r\n" << false;
        QTest::newRow("01") << body + "01\r\nEOF\r\n" << false;
        QTest::newRow("true") << body + "true\r\nEOF\r\n" << false;
        // The length is given because a QByteArray built from a plain literal would stop at the
        // NUL.
        QTest::newRow("NUL after line 6") << body + QByteArray("1\0\r\nEOF\r\n", 8) << true;
        // clang-format on
    }

    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, invert);
        WriteFile("Kivo.txt", file);
        CalibrationTexts page;
        // Starts at the opposite value, so a load that left Invert alone would fail in every row.
        page.Invert = !invert; // the file decides
        TCalibration cal;
        TMeasureState st;
        ActivateCalibration(page, cal, st, fs, false);
        QCOMPARE(texts(page), (QStringList{"30", "3000", "10", "2000", "32"}));
        QCOMPARE(page.Invert, invert);
        QCOMPARE(q(page.SettingsStatus), QString("Kivo.txt ok"));
        // (30 - 10) / (3000 - 2000) = 0.02.
        QCOMPARE(cal.Slope, 0.02);
        QCOMPARE(int(cal.AvgCount), 32);
    }

    void shortFile_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        // The zero-based index of the first line that isn't there, which equals the number of
        // lines present. Five lines fail at index 5, the invert line.
        QTest::addColumn<int>("missing");
        // Texts are taken line by line until the error, so "one line" replaces T1 with 30 and
        // leaves the other four at the design.
        QTest::addColumn<QStringList>("after");
        QTest::newRow("empty") << QByteArray() << 0 << Design;
        QTest::newRow("one line") << QByteArray("30\r\n") << 1 << QStringList{"30", "3332", "0", "2360", "64"};
        QTest::newRow("five lines") << QByteArray("30\n3000\n10\n2000\n32") << 5
                                    << QStringList{"30", "3000", "10", "2000", "32"};
        // clang-format on
    }

    void shortFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, missing);
        WriteFile("Kivo.txt", file);
        CalibrationTexts page;
        // Values no load would produce, to show that the error comes before the calibration and
        // the measuring state are touched.
        TCalibration cal{7, 1, 2, 0.5};
        TMeasureState st{0.1L, 0.2L, 3};
        KIVO_EXPECT_ERROR(ActivateCalibration(page, cal, st, fs, false),
                          QString("List index out of bounds (%1)").arg(missing));
        QTEST(texts(page), "after");
        QCOMPARE(q(page.SettingsStatus), QString());
        // The caption of a page whose slope hasn't been computed yet.
        QCOMPARE(q(page.SlopeCaption), QString("dy/dx"));
        QCOMPARE(cal.Slope, 0.5);
        QVERIFY(st.Tlow == 0.2L && st.BlockRatio == 0.1L);
    }

    void badNumberInFile()
    {
        WriteFile("Kivo.txt", "26\r\n3332\r\n0\r\n2360\r\nsixty\r\n0\r\nEOF\r\n");
        CalibrationTexts page;
        TCalibration cal;
        TMeasureState st{0.1L, 0.2L, 3};
        // Here the failure comes late: the texts are in, the status is set and the slope caption
        // is computed before the average is converted. The measuring state, reset after that,
        // keeps its values.
        KIVO_EXPECT_ERROR(ActivateCalibration(page, cal, st, fs, false), "'sixty' is not a valid integer value");
        QCOMPARE(q(page.Avg), QString("sixty"));
        QCOMPARE(q(page.SettingsStatus), QString("Kivo.txt ok"));
        QCOMPARE(q(page.SlopeCaption), QString("0.027 deltaT / deltaPW"));
        QVERIFY(st.Tlow == 0.2L);
    }

    void folderNamedLikeTheFileIsNoFile()
    {
        QVERIFY(QDir().mkdir("Kivo.txt"));
        CalibrationTexts page;
        TCalibration cal;
        TMeasureState st;
        ActivateCalibration(page, cal, st, fs, false);
        QCOMPARE(q(page.SettingsStatus), QString());
        // QFile::remove in init() doesn't delete folders, so one left here would stand in the way
        // of later tests writing the file.
        QVERIFY(QDir().rmdir("Kivo.txt"));
    }

    void saveDesignIs31Bytes()
    {
        CalibrationTexts page;
        TCalibration cal;
        SaveCalibration(page, cal, fs);
        const QByteArray file = ReadFile("Kivo.txt");
        QCOMPARE(file, QByteArray("26\r\n3332\r\n0\r\n2360\r\n64\r\n0\r\nEOF\r\n"));
        // Line ends included: 4 + 6 + 3 + 6 + 4 + 3 + 5.
        QCOMPARE(file.size(), 31);
    }

    void saveCorrectsAverage_data()
    {
        // clang-format off
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("1") << "1" << "2";
        QTest::newRow("0") << "0" << "2";
        // The rows fit a lower limit of 2 applied to the low 16 bits: 65536 leaves 0 and is
        // corrected, 65538 leaves 2 and stays as typed.
        QTest::newRow("65536") << "65536" << "2";
        QTest::newRow("65538 kept") << "65538" << "65538";
        // clang-format on
    }

    void saveCorrectsAverage()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        CalibrationTexts page;
        page.Avg = typed.toStdString();
        page.Invert = true;
        page.T1 = " 26"; // texts are stored verbatim
        TCalibration cal;
        SaveCalibration(page, cal, fs);
        QCOMPARE(q(page.Avg), stored);
        QCOMPARE(ReadFile("Kivo.txt"), (" 26\r\n3332\r\n0\r\n2360\r\n" + stored + "\r\n1\r\nEOF\r\n").toLatin1());
    }

    // Unlike saving, loading corrects only the count in use: the field goes on showing the file's
    // 1 while the average runs over 2.
    void loadLeavesTypedAverage()
    {
        WriteFile("Kivo.txt", "26\r\n3332\r\n0\r\n2360\r\n1\r\n0\r\nEOF\r\n");
        CalibrationTexts page;
        TCalibration cal;
        TMeasureState st;
        ActivateCalibration(page, cal, st, fs, false);
        QCOMPARE(q(page.Avg), QString("1"));
        QCOMPARE(int(cal.AvgCount), 2);
    }

    void unsaveableCalibrationIsNotWritten()
    {
        WriteFile("Kivo.txt", "old");
        CalibrationTexts page;
        // Equal pulse widths make DeltaPW zero. The slope is computed before the file is opened
        // for writing, so the old content survives.
        page.PW1 = page.PW0;
        TCalibration cal;
        KIVO_EXPECT_ERROR(SaveCalibration(page, cal, fs), "Floating point division by zero");
        QCOMPARE(ReadFile("Kivo.txt"), QByteArray("old"));
    }

    void failedWriteKeepsOldFile()
    {
        WriteFile("Kivo.txt", "30\r\n3000\r\n10\r\n2000\r\n32\r\n1\r\nEOF\r\n");
        // Read-only, so that opening for writing fails after the calibration itself has been
        // accepted.
        QFile::setPermissions("Kivo.txt", QFile::ReadOwner);
        CalibrationTexts page;
        page.Avg = "1";
        TCalibration cal;
        KIVO_EXPECT_ERROR(SaveCalibration(page, cal, fs), "Cannot create file Kivo.txt");
        // The correction from 1 to 2 is made before the write and isn't undone when the write
        // fails, in the field as well as in the calibration.
        QCOMPARE(q(page.Avg), QString("2"));
        QCOMPARE(int(cal.AvgCount), 2);
        QCOMPARE(ReadFile("Kivo.txt"), QByteArray("30\r\n3000\r\n10\r\n2000\r\n32\r\n1\r\nEOF\r\n"));
        // Windows refuses to delete a read-only file, so init() and the temporary folder's cleanup
        // need the permission back.
        QFile::setPermissions("Kivo.txt", QFile::ReadOwner | QFile::WriteOwner);
    }

    // Coming back to the main window reloads the file; during a capture the
    // running average goes on instead of restarting at 0.3.
    void activationDuringCapture_data()
    {
        // clang-format off
        QTest::addColumn<bool>("capturing");
        QTest::newRow("idle restarts") << false;
        QTest::newRow("capturing keeps Tlow") << true;
        // clang-format on
    }

    void activationDuringCapture()
    {
        QFETCH(bool, capturing);
        WriteFile("Kivo.txt", "30\r\n3000\r\n10\r\n2000\r\n32\r\n0\r\nEOF\r\n");
        CalibrationTexts page;
        page.T1 = "99"; // typed, not saved
        TCalibration cal;
        // BlockRatio 0.21 and Tlow 0.22 differ from each other and from the start value, so a
        // reset or a swap would show. The L suffix keeps the exact comparison in long double.
        TMeasureState st{0.21L, 0.22L, 3};
        ActivateCalibration(page, cal, st, fs, capturing);
        QCOMPARE(q(page.T1), QString("30"));
        // The file's texts and slope are taken in both rows; only the measuring state depends on
        // the capture.
        QCOMPARE(cal.Slope, 0.02);
        if (capturing)
            QVERIFY(st.Tlow == 0.22L && st.BlockRatio == 0.21L);
        else
            QVERIFY(st.Tlow == InitialTlow && st.BlockRatio == InitialTlow);
    }

    // With no file, activation applies what the page holds instead of returning to the design: 30
    // - 0 gives DeltaT 30.
    void typedTextStaysWithoutFile()
    {
        CalibrationTexts page;
        page.T1 = "30";
        TCalibration cal;
        TMeasureState st;
        ActivateCalibration(page, cal, st, fs, false);
        QCOMPARE(q(page.T1), QString("30"));
        QCOMPARE(cal.DeltaT, 30.0);
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
