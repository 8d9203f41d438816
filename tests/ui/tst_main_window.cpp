// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/point_taker.h"
#include "platform/number_text.h"
#include "tests/support/fake_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/window_parts.h"
#include "ui/error_display.h"
#include "ui/main/dial_picture.h"
#include "ui/main/main_window.h"
#include "ui/main/signal_page.h"
#include "ui/recorder/recorder_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace kivo;

// The test data column of this type in figures_data() needs a metatype. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Extended)

namespace {

// One report caught by the interceptor set in initTestCase(). It is filled there by position, so
// the order of the fields must match that list: title, text, error, detail.
struct Box {
    QString title, text;
    bool error;
    QString detail;
};

// A block of `n` samples with a rise every `period` samples (high for `high` of them).
std::unique_ptr<WaveBuffer> block(int period, int high, std::uint32_t n = 2048, int offset = 0)
{
    // The buffer is made for 2048 bytes whatever `n` is, so `n` may be less but must not be more.
    // Samples past `n` are not written, and dwBytesRecorded tells the receiver where the block
    // ends.
    auto b = std::make_unique<WaveBuffer>(2048);
    for (std::uint32_t i = 0; i < n; ++i)
        b->data[i] = (int(i) + offset) % period < high ? 220 : 40;
    // With n = 0 this makes the block that holds no samples, as emptyBlockAfterValid() wants it.
    b->header.dwBytesRecorded = n;
    return b;
}

// A block of two levels, `high` of every `period` samples at the upper one.
std::unique_ptr<WaveBuffer> levels(int low, int high, int period, int highCount, std::uint32_t n = 2048)
{
    // There is no offset here: sample 0 is at the upper level, so the first rise comes one whole
    // period in. With a period of 40, the rises stand at 40, 80 and so on to 2040, which makes 51
    // in 2048 samples.
    auto b = std::make_unique<WaveBuffer>(2048);
    for (std::uint32_t i = 0; i < n; ++i)
        b->data[i] = static_cast<std::uint8_t>(int(i) % period < highCount ? high : low);
    b->header.dwBytesRecorded = n;
    return b;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    SystemClock clock;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<RecorderWindow> recorderWindow;
    // Reports that went through ErrorDisplay. The non-modal box of a repeating block error does
    // not come here; visibleBoxes() finds that one.
    QList<Box> boxes;

    // The capture started, as Start does: its blocks come from the fake input.
    void startCapture()
    {
        if (kivo::test::FakeSource::last && kivo::test::FakeSource::last->running)
            return;
        child<QPushButton>(mainWindow.get(), "btnStart")->click();
        QCoreApplication::sendPostedEvents();
    }
    // A block from the input; an empty one is what Stop hands back.
    void deliver(std::unique_ptr<WaveBuffer> b)
    {
        startCapture();
        if (b->header.dwBytesRecorded == 0) {
            child<QPushButton>(mainWindow.get(), "btnStop")->click();
        } else {
            kivo::test::FakeSource::last->feedSamples(b->data.get(), b->header.dwBytesRecorded);
        }
        QCoreApplication::sendPostedEvents();
    }
    // A wave of 64 whole periods a block, from 0 to 255 with 10 of 32 samples
    // high, every block alike. Each block's ratio counts the one before, so a
    // running average of it settles on 702/2047 (the status bar's "0.3429 Tlow").
    static std::unique_ptr<WaveBuffer> steadyBlock() { return levels(0, 255, 32, 10); }
    static constexpr double SettledTlow = 702.0 / 2047;
    // Blocks until the running average holds nothing of its start value: a true reading.
    void settle()
    {
        for (int i = 0; i < 1500; ++i)
            deliver(steadyBlock());
    }
    // The calibration typed so that the settled wave reads `celsius`, and OK.
    void calibrateFor(double celsius) { CalibrateFor(mainWindow.get(), SettledTlow, celsius); }
    // The temperature of the last valid block, as the recorder takes it.
    double shownTemp() const { return recorderWindow->recorder().currentTemp(); }

    // Full blocks of a valid square wave from the open capture's source.
    void feedBlocks(int count)
    {
        for (int i = 0; i < count; ++i) {
            kivo::test::FakeSource::last->feedSquare(2048);
            QCoreApplication::sendPostedEvents();
        }
    }
    QList<QMessageBox*> visibleBoxes() const
    {
        QList<QMessageBox*> out;
        for (QMessageBox* b : mainWindow->findChildren<QMessageBox*>())
            if (b->isVisible())
                out << b;
        return out;
    }
    void activate(QWidget* w)
    {
        QEvent e(QEvent::WindowActivate);
        QCoreApplication::sendEvent(w, &e);
    }

    void makeForms_()
    {
        mainWindow = std::make_unique<MainWindow>(FormatSettings{}, kivo::test::fakeSources());
        recorderWindow = std::make_unique<RecorderWindow>(FormatSettings{}, clock);
        recorderWindow->setUnsavedQuestion([](const QString&) { return RecorderWindow::Unsaved::Discard; });
        mainWindow->setRecorder(recorderWindow.get());
        activate(mainWindow.get()); // the first activation
    }

private slots:
    void initTestCase()
    {
        // The tests name Kivo.txt and Kivo.points.csv without a folder, so the working directory
        // must be the temporary one before the first window is made.
        QVERIFY(QDir::setCurrent(dir.path()));
        // Set once for the whole run. It captures `this`, and the list it appends to is emptied by
        // init() and by tests that count from a later moment.
        ErrorDisplay::interceptor = [this](const QString& title, const QString& text, bool error,
                                           const QString& detail) {
            boxes.append({title, text, error, detail});
        };
    }

    // Everything is put back before makeForms_(), because the window reads Kivo.txt while it
    // starts. The two flags are static: without this, openReportWithoutDevice() would leave the
    // tests after it with no device.
    void init()
    {
        QFile::remove("Kivo.txt");
        boxes.clear();
        kivo::test::FakeSource::present = true;
        kivo::test::FakeSource::startable = true;
        makeForms_();
    }

    void cleanup()
    {
        mainWindow.reset();
        recorderWindow.reset();
        QCoreApplication::sendPostedEvents();
    }

    void startUpWithoutFile()
    {
        QCOMPARE(mainWindow->windowTitle(), QString("Kivo / 44100 Hz 8bit mono"));
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edT1")->text(), QString("26"));
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edPW1")->text(), QString("3332"));
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edT0")->text(), QString("0"));
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edPW0")->text(), QString("2360"));
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edAvg")->text(), QString("64"));
        QVERIFY(!child<QCheckBox>(mainWindow.get(), "ckInv")->isChecked());
        QVERIFY(!child<QPushButton>(mainWindow.get(), "btnRecord")->isEnabled());
        QVERIFY(child<QPushButton>(mainWindow.get(), "btnStart")->isEnabled() &&
                child<QPushButton>(mainWindow.get(), "btnStop")->isEnabled());
        QVERIFY(recorderWindow->isHidden());
        QCOMPARE(PanelText(&*mainWindow, 0), QString("Press Start"));
        QCOMPARE(PanelText(&*mainWindow, 1), QString());
        QCOMPARE(child<QLabel>(mainWindow.get(), "lblMul")->text(), QString("0.027 deltaT / deltaPW"));
        QVERIFY(child<QLabel>(mainWindow.get(), "lblMul")->width() >=
                child<QLabel>(mainWindow.get(), "lblMul")->sizeHint().width()); // the whole text shows
        QCOMPARE(child<QLabel>(mainWindow.get(), "lblT")->text(), QString("Temp C"));
        QCOMPARE(child<TCompass>(mainWindow.get(), "compass")->Heading(), 0);
        QCOMPARE(child<TCompass>(mainWindow.get(), "compass")->NeedleWidth(), 4);
        QCOMPARE(child<TCompass>(mainWindow.get(), "compass")->NeedleColor(), clRed);
        QCOMPARE(child<TCompass>(mainWindow.get(), "compass")->size(), QSize(184, 184));
        QVERIFY(boxes.isEmpty());
    }

    void startUpWithFile()
    {
        WriteFile("Kivo.txt", "30\r\n3000\r\n10\r\n2000\r\n32\r\n1\r\nEOF\r\n");
        cleanup();
        makeForms_();
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edT1")->text(), QString("30"));
        QVERIFY(child<QCheckBox>(mainWindow.get(), "ckInv")->isChecked());
        QCOMPARE(PanelText(&*mainWindow, 1), QString("Kivo.txt ok"));
        QCOMPARE(child<QLabel>(mainWindow.get(), "lblMul")->text(), QString("0.020 deltaT / deltaPW"));
    }

    // A Kivo.txt that is a pipe would hang start-up for ever: the window starts
    // and says why no calibration was read.
    void settingsFileNotPlain()
    {
        cleanup();
        QCOMPARE(::mkfifo("Kivo.txt", 0600), 0);
        makeForms_();
        QFile::remove("Kivo.txt");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("Cannot read Kivo.txt: it is not a plain file."));
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edPW0")->text(), QString("2360"));
    }

    // The design's figures on every valid block: caption, reading, needle and
    // CurrentTemp are Temp, settled or not; only the marks say which.
    void validBlock_data()
    {
        QTest::addColumn<bool>("settled");
        QTest::newRow("settled") << true;
        QTest::newRow("right after Start") << false;
    }

    void validBlock()
    {
        QFETCH(bool, settled);
        if (settled)
            settle();
        else
            startCapture();
        deliver(block(40, 12));
        const double temp = shownTemp();
        QVERIFY(temp != 0);
        QCOMPARE(mainWindow->windowTitle(), q(FormatFixed(temp, 1, {})) + " C");
        auto* lblT = child<QLabel>(mainWindow.get(), "lblT");
        QCOMPARE(lblT->text(), q(FormatFixed(temp, 1, {})) + " C");
        QCOMPARE(child<QLabel>(mainWindow.get(), "tempLabel")->text(), q(FormatFixed(temp, 2, {})) + " C");
        QCOMPARE(recorderWindow->recorder().currentTemp(), temp);
        QVERIFY(child<QPushButton>(mainWindow.get(), "btnRecord")->isEnabled());
        QCOMPARE(PanelText(&*mainWindow, 2), QString("40 In Min"));
        QCOMPARE(PanelText(&*mainWindow, 3), QString("220 In Max"));
        QCOMPARE(child<QLabel>(mainWindow.get(), "meanLabel")->text(), QString("130 mean"));
        QCOMPARE(child<TCompass>(mainWindow.get(), "compass")->Heading(), DialHeading(temp));
        QCOMPARE(PanelText(&*mainWindow, 4), settled ? QString("live") : QString("settling"));
        QCOMPARE(lblT->palette().color(QPalette::WindowText) == QColor(Qt::black), settled);
    }

    // The needle stops at the end of the scale for a reading beyond it, and
    // follows the heading of the reading on it; the reading itself is shown as it is.
    void needleStopsAtTheScalesEnds_data()
    {
        QTest::addColumn<double>("celsius");
        QTest::addColumn<int>("heading");
        QTest::addColumn<QString>("shown");
        QTest::newRow("on the scale") << 40.0 << 0 << "40.0 C";
        QTest::newRow("its top") << 80.0 << 120 << "80.0 C";
        QTest::newRow("beyond the top") << 95.0 << 120 << "95.0 C";
        QTest::newRow("below the bottom") << -12.3 << -120 << "-12.3 C";
        QTest::newRow("far beyond") << 2.0e9 << 120 << "2000000000.0 C";
    }
    void needleStopsAtTheScalesEnds()
    {
        QFETCH(double, celsius);
        QFETCH(int, heading);
        QFETCH(QString, shown);
        settle();
        calibrateFor(celsius);
        deliver(steadyBlock());
        QCOMPARE(child<TCompass>(mainWindow.get(), "compass")->Heading(), heading);
        QCOMPARE(child<QLabel>(mainWindow.get(), "lblT")->text(), shown);
    }

    // Record is enabled by the first valid block after Start, while the
    // average still settles: a recorder started then logs what the dial
    // shows, never a 0.0 that nobody measured.
    void recorderStartedAtOnceLogsNoZero()
    {
        child<QPushButton>(mainWindow.get(), "btnStart")->click();
        QCoreApplication::sendPostedEvents();
        feedBlocks(1);
        QCOMPARE(PanelText(&*mainWindow, 4), QString("settling"));
        QVERIFY(mainWindow->windowTitle().endsWith(" C"));
        auto* record = child<QPushButton>(mainWindow.get(), "btnRecord");
        QVERIFY(record->isEnabled());
        record->click();
        child<QLineEdit>(recorderWindow.get(), "edSec")->setText("0"); // a sample at every tick
        recorderWindow->btnStartClick();
        for (int i = 0; i < 12; ++i) {
            if (i > 0)
                feedBlocks(2);
            recorderWindow->sampleTimerTick();
        }
        const QStringList memo = LogLines(&*recorderWindow);
        QCOMPARE(memo.size(), 12);
        for (const QString& line : memo)
            QVERIFY2(!line.endsWith(";0.0"), qPrintable(line));
        QCOMPARE(memo.last(), QString("11;") + q(FormatFixed(recorderWindow->recorder().currentTemp(), 1, {})));
        // Not yet settled: the log with times says so.
        QVERIFY(!recorderWindow->series().back().valid);
        child<QPushButton>(mainWindow.get(), "btnStop")->click();
        QCoreApplication::sendPostedEvents();
    }

    // Tab goes through each page in the design's order.
    void tabOrder_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::newRow("Temperature") << QStringList{"btnStart", "btnStop", "btnRecord"};
        QTest::newRow("Calibration") << QStringList{"edT1", "edT0", "edPW1", "edPW0", "btnOK", "ckInv", "edAvg"};
    }

    // Two sensors on the two channels: each its own reading and calibration;
    // the second calibrated on the Calibration page changes nothing of the first.
    void twoSensors()
    {
        mainWindow.reset();
        recorderWindow.reset();
        mainWindow = std::make_unique<MainWindow>(FormatSettings{}, kivo::test::fakeSources());
        recorderWindow = std::make_unique<RecorderWindow>(FormatSettings{}, clock);
        mainWindow->setSensors(2);
        recorderWindow->setSensors(2);
        mainWindow->setRecorder(recorderWindow.get());
        activate(mainWindow.get());
        startCapture();
        // The left channel the steady wave, the right one high longer: a warmer sensor.
        const auto left = steadyBlock(), right = levels(0, 255, 32, 16);
        std::vector<std::uint8_t> frames(2 * 2048);
        for (int i = 0; i < 2048; ++i) {
            frames[2 * i] = left->data[i];
            frames[2 * i + 1] = right->data[i];
        }
        for (int i = 0; i < 1500; ++i) {
            kivo::test::FakeSource::last->feedSamples(frames.data(), frames.size());
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(PanelText(&*mainWindow, 0), QString("0.3429 Tlow")); // the first's, as with one sensor
        const QString second = child<QLabel>(mainWindow.get(), "sensor2Reading")->text();
        QVERIFY2(second.endsWith(", live"), qPrintable(second));
        QVERIFY(child<QLabel>(mainWindow.get(), "sensor1Reading")->text().endsWith(", live"));

        // The page shows the second's figures and texts once chosen; OK saves them to its own file.
        auto* chooser = child<QComboBox>(mainWindow.get(), "calibrationSensor");
        chooser->setCurrentIndex(1);
        kivo::test::FakeSource::last->feedSamples(frames.data(), frames.size()); // the page's figures follow it
        QCoreApplication::sendPostedEvents();
        const QString tlow = child<QLabel>(mainWindow.get(), "tlowLabel")->text();
        CalibrateFor(mainWindow.get(), tlow.section(' ', 0, 0).toDouble() / 10000, 30);
        QVERIFY(QFile::exists("Kivo.sensor2.txt"));
        QVERIFY(!QFile::exists("Kivo.txt"));
        for (int i = 0; i < 3; ++i) {
            kivo::test::FakeSource::last->feedSamples(frames.data(), frames.size());
            QCoreApplication::sendPostedEvents();
        }
        QVERIFY2(child<QLabel>(mainWindow.get(), "sensor2Reading")->text().startsWith("30.0 C"),
                 qPrintable(child<QLabel>(mainWindow.get(), "sensor2Reading")->text()));
        QVERIFY(std::abs(recorderWindow->recorder().currentTemp(2) - 30) < 0.1);
        QVERIFY(recorderWindow->recorder().live(2));
        // The Points page works on the same sensor: a point taken goes to the second's file.
        QCOMPARE(child<QComboBox>(mainWindow.get(), "pointsSensor")->currentIndex(), 1);
        child<QLineEdit>(mainWindow.get(), "edRef")->setText("30");
        child<QPushButton>(mainWindow.get(), "btnTake")->click();
        for (int i = 0; i < 2000 && child<QTableWidget>(mainWindow.get(), "tblPoints")->rowCount() < 1; ++i) {
            kivo::test::FakeSource::last->feedSamples(frames.data(), frames.size());
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(child<QTableWidget>(mainWindow.get(), "tblPoints")->rowCount(), 1);
        QVERIFY(QFile::exists("Kivo.sensor2.points.csv") && !QFile::exists("Kivo.points.csv"));
        // Back to the first: its texts as they were, its reading untouched, its own (no) points.
        child<QComboBox>(mainWindow.get(), "pointsSensor")->setCurrentIndex(0);
        QCOMPARE(chooser->currentIndex(), 0);
        QCOMPARE(child<QTableWidget>(mainWindow.get(), "tblPoints")->rowCount(), 0);
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edT1")->text(), QString("26"));
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edPW1")->text(), QString("3332"));
        QCOMPARE(child<QLabel>(mainWindow.get(), "sensor1Reading")->text(),
                 QString::number(recorderWindow->recorder().currentTemp(), 'f', 1) + " C, live");
        QVERIFY(ChartOf(recorderWindow.get()).hasSecondSeries());
        // The dial, the reading and the status bar show the sensor chosen under the buttons.
        child<QAbstractButton>(mainWindow.get(), "sensor2Dial")->click();
        kivo::test::FakeSource::last->feedSamples(frames.data(), frames.size());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(child<QLabel>(mainWindow.get(), "lblT")->text(), QString("30.0 C"));
        QCOMPARE(PanelText(&*mainWindow, 0),
                 QString::number(tlow.section(' ', 0, 0).toDouble() / 10000, 'f', 4) + " Tlow");
        child<QAbstractButton>(mainWindow.get(), "sensor1Dial")->click();
        kivo::test::FakeSource::last->feedSamples(frames.data(), frames.size());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(PanelText(&*mainWindow, 0), QString("0.3429 Tlow"));
    }

    void tabOrder()
    {
        QFETCH(QStringList, order);
        child<QPushButton>(mainWindow.get(), "btnRecord")->setEnabled(true); // or Tab passes it by
        for (int i = 0; i + 1 < order.size(); ++i) {
            QWidget* from = child<QWidget>(mainWindow.get(), qPrintable(order[i]));
            QWidget* next = from->nextInFocusChain();
            while (next->focusPolicy() == Qt::NoFocus || next->parentWidget() != from->parentWidget())
                next = next->nextInFocusChain();
            QCOMPARE(next->objectName(), order[i + 1]);
        }
    }

    // A number typed into an edit reads by the user's decimal separator alone.
    void typedNumberWithTheOtherSeparator()
    {
        FormatSettings german;
        german.DecimalSeparator.assign(1, ',');
        mainWindow = std::make_unique<MainWindow>(german, kivo::test::fakeSources());
        mainWindow->setRecorder(recorderWindow.get());
        activate(mainWindow.get());
        boxes.clear();
        child<QLineEdit>(mainWindow.get(), "edPW1")->setText("3.332");
        child<QPushButton>(mainWindow.get(), "btnOK")->click();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QString("'3.332' is not a valid floating point value."));
        child<QLineEdit>(mainWindow.get(), "edPW1")->setText("3332,5");
        child<QPushButton>(mainWindow.get(), "btnOK")->click();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(child<QLabel>(mainWindow.get(), "lblMul")->text(), QString("0,027 deltaT / deltaPW")); // 26 / 972,5
    }

    // The rows stand on either side of the 100 Hz limit. One rise in a block of 2048 samples at
    // 44100 Hz is worth 21.5 Hz, so five rises are the fewest that pass.
    void frequencyAndValidity_data()
    {
        // clang-format off
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("hz");
        QTest::addColumn<bool>("valid");
        // Offset 200 starts the block in the low half, so the rises are at 200, 600, 1000, 1400
        // and 1800: 5 x 44100 / 2048 = 107.7 Hz.
        QTest::newRow("5 rises") << 400 << 200 << "108 Hz" << true;
        // Rises at 256, 768, 1280 and 1792: 4 x 44100 / 2048 = 86.1 Hz, just one rise short.
        QTest::newRow("4 rises") << 512 << 256 << "86 Hz" << false;
        // clang-format on
    }

    void frequencyAndValidity()
    {
        QFETCH(int, period);
        QFETCH(int, offset);
        QFETCH(bool, valid);
        child<QPushButton>(mainWindow.get(), "btnRecord")->setEnabled(true);
        recorderWindow->show();
        deliver(block(period, period / 2, 2048, offset));
        QTEST(PanelText(&*mainWindow, 1), "hz");
        QCOMPARE(child<QPushButton>(mainWindow.get(), "btnRecord")->isEnabled(), valid);
        QCOMPARE(recorderWindow->isVisible(), valid);
        if (!valid) { // the first block: the design caption and no temperature yet
            QCOMPARE(mainWindow->windowTitle(), QString("Kivo / 44100 Hz 8bit mono"));
            QCOMPARE(child<QLabel>(mainWindow.get(), "lblT")->text(), QString("0.0 C"));
            QCOMPARE(child<QLabel>(mainWindow.get(), "tempLabel")->text(), QString("0.00 C"));
        }
    }

    void emptyBlockAfterValid()
    {
        settle();
        deliver(block(40, 12));
        const double temp = shownTemp();
        const QString caption = mainWindow->windowTitle();
        const QString tlow = PanelText(&*mainWindow, 0);
        recorderWindow->show();
        deliver(block(40, 12, 0));
        QCOMPARE(PanelText(&*mainWindow, 0), tlow);
        QCOMPARE(PanelText(&*mainWindow, 1), QString("0 Hz"));
        QCOMPARE(PanelText(&*mainWindow, 2), QString("255 In Min"));
        QCOMPARE(PanelText(&*mainWindow, 3), QString("0 In Max"));
        QCOMPARE(child<QLabel>(mainWindow.get(), "avgLabel")->text(), QString("0 avg"));
        QCOMPARE(child<QLabel>(mainWindow.get(), "meanLabel")->text(), QString("127 mean"));
        QCOMPARE(mainWindow->windowTitle(), caption);
        QVERIFY(!child<QPushButton>(mainWindow.get(), "btnRecord")->isEnabled());
        QVERIFY(recorderWindow->isHidden());
        QCOMPARE(recorderWindow->recorder().currentTemp(), temp);
    }

    void figures_data()
    {
        // clang-format off
        QTest::addColumn<double>("temp"); // typed into the calibration; NaN: the calibration without a Kivo.txt
        QTest::addColumn<QString>("lblT");
        QTest::addColumn<QString>("label1");
        QTest::newRow("-0.04") << -0.04 << "0.0 C" << "-0.04 C";
        QTest::newRow("-0.06") << -0.06 << "-0.1 C" << "-0.06 C";
        // The calibration without a Kivo.txt at the settled Tlow: (7020000 / 2047 - 2360) * 26 / 972.
        QTest::newRow("design") << qQNaN() << "28.6 C" << "28.61 C";
        // clang-format on
    }

    void figures()
    {
        QFETCH(double, temp);
        settle();
        if (!qIsNaN(temp))
            calibrateFor(temp);
        deliver(steadyBlock());
        QTEST(child<QLabel>(mainWindow.get(), "lblT")->text(), "lblT");
        QTEST(child<QLabel>(mainWindow.get(), "tempLabel")->text(), "label1");
        QCOMPARE(PanelText(&*mainWindow, 0), QString("0.3429 Tlow"));
        QCOMPARE(child<QLabel>(mainWindow.get(), "tlowLabel")->text(), QString("3429 Tlow"));
        QCOMPARE(child<QLabel>(mainWindow.get(), "avgLabel")->text(), QString("80 avg"));
        QCOMPARE(PanelText(&*mainWindow, 1), QString("1357 Hz"));
        QCOMPARE(PanelText(&*mainWindow, 2), QString("0 In Min"));
        QCOMPARE(PanelText(&*mainWindow, 3), QString("255 In Max"));
        QCOMPARE(child<QLabel>(mainWindow.get(), "meanLabel")->text(), QString("127 mean"));
    }

    // What the Signal page tells the user wiring the sensor.
    void signalPage_data()
    {
        // These five columns are the arguments of levels(); the sixth lists the start of five
        // labels in the order of `names` in signalPage().
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("highCount");
        QTest::addColumn<int>("n");
        // The expected shares fit a count that leaves out the first sample, which is high in these
        // waves. For 12 of every 40: 51 x 12 + 8 = 620 high samples, less one is 619, and 619 /
        // 2047 = 30.2 %.
        QTest::addColumn<QStringList>("texts"); // In Min, In Max, frequency, high part, validity (its start)
        // clang-format off
        QTest::newRow("a good wave") << 40 << 220 << 40 << 12 << 2048
            << QStringList{"In Min 40", "In Max 220", "1098 Hz", "High share 30.2 %", "Valid signal"};
        // The levels 0 and 255 are the ends of what 8 bits can hold, so both labels add "clipped".
        // The signal still counts as valid.
        QTest::newRow("clipped at both ends") << 0 << 255 << 40 << 20 << 2048
            << QStringList{"In Min 0 clipped", "In Max 255 clipped", "1098 Hz", "High share 50.2 %", "Valid signal"};
        // The rises are at 1000 and 2000, and 2 x 44100 / 2048 = 43 Hz. Levels are good here, so
        // the verdict has to name the frequency.
        QTest::newRow("too slow") << 40 << 220 << 1000 << 500 << 2048
            << QStringList{"In Min 40", "In Max 220", "43 Hz", "High share 51.1 %", "Not valid: frequency too low, 43 Hz: it must be above 100 Hz"};
        // High and low are the same level, so there is no rise and the frequency is 0 Hz too. The
        // verdict must name the flat signal as the cause, not the low frequency that follows from
        // it.
        QTest::newRow("flat") << 128 << 128 << 40 << 12 << 2048
            << QStringList{"In Min 128", "In Max 128", "0 Hz", "High share 0.0 %", "Not valid: flat signal at level 128: is the sensor connected"};
        QTest::newRow("a few levels") << 126 << 130 << 40 << 12 << 2048
            << QStringList{"In Min 126", "In Max 130", "1098 Hz", "High share 30.2 %", "Valid, but weak: levels 126 to 130 only"};
        QTest::newRow("weak") << 120 << 140 << 40 << 12 << 2048
            << QStringList{"In Min 120", "In Max 140", "1098 Hz", "High share 30.2 %", "Valid, but weak: levels 120 to 140 only"};
        // n = 0 gives a block without samples; the other numbers have no effect. Levels and share
        // then read as a dash, since a 0 would look like a measured value.
        QTest::newRow("empty, after Stop") << 0 << 0 << 1 << 0 << 0
            << QStringList{"In Min -", "In Max -", "0 Hz", "High share -", "Not valid: no samples: the capture has stopped"};
        // clang-format on
    }

    void signalPage()
    {
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(int, period);
        QFETCH(int, highCount);
        QFETCH(int, n);
        QFETCH(QStringList, texts);
        mainWindow->show();
        settle(); // behind the Temperature page: the Signal page shows the next block at once
        child<QTabWidget>(mainWindow.get(), "pages")->setCurrentWidget(child<QWidget>(mainWindow.get(), "signalPage"));
        deliver(levels(low, high, period, highCount, static_cast<std::uint32_t>(n)));
        const char* names[] = {"lblInMin", "lblInMax", "lblFreq", "lblHigh", "lblValid"};
        for (int i = 0; i < 5; ++i)
            QVERIFY2(child<QLabel>(mainWindow.get(), names[i])->text().startsWith(texts[i]),
                     qPrintable(child<QLabel>(mainWindow.get(), names[i])->text()));
        // Clipping and a block that is not valid stand out.
        const QColor red(0xc0, 0, 0);
        QCOMPARE(child<QLabel>(mainWindow.get(), "lblInMin")->palette().color(QPalette::WindowText) == red,
                 texts[0].endsWith("clipped"));
        QCOMPARE(child<QLabel>(mainWindow.get(), "lblValid")->palette().color(QPalette::WindowText) == red,
                 texts[4].startsWith("Not valid"));
    }

    void signalPageOnlyWhenShownAndAtMostTenTimesASecond()
    {
        auto* page = child<SignalPage>(mainWindow.get(), "signalPage");
        std::int64_t now = 0;
        page->setClock([&] { return now; });
        // What the user sees of the page's work: its frequency changes. Ten
        // periods in turn, so two updates a few blocks apart never show the same.
        auto* frequency = child<QLabel>(page, "lblFreq");
        int shown = 0;
        const auto deliverSome = [&](int count, std::int64_t stepMs) {
            for (int i = 0; i < count; ++i, now += stepMs) {
                const QString before = frequency->text();
                deliver(block(40 + i % 10, 12));
                shown += frequency->text() != before;
            }
        };
        mainWindow->show();
        // Hidden behind the Temperature page: no work at all.
        deliverSome(50, 46);
        QCOMPARE(shown, 0);
        // Shown: the next block at once, then at most one every MinUpdateMs.
        child<QTabWidget>(mainWindow.get(), "pages")->setCurrentWidget(child<QWidget>(mainWindow.get(), "signalPage"));
        deliverSome(100, 46); // 4.6 s of blocks, 21.7 a second
        constexpr auto Least = 4600 / (SignalPage::MinUpdateMs + 46), Most = 4600 / SignalPage::MinUpdateMs + 1;
        QVERIFY2(shown >= Least && shown <= Most, qPrintable(QString::number(shown)));
        // The main window minimised: the page is not visible either.
        const int before = shown;
        mainWindow->hide();
        deliverSome(20, 200);
        QCOMPARE(shown, before);
    }

    // The longest verdict (settling, and a shorter phase too short) leaves
    // the plot and the figures their places in the window: the text once
    // pushed the figures over the bottom of the wave.
    void signalPageFitsItsLongestVerdict()
    {
        auto* page = child<SignalPage>(mainWindow.get(), "signalPage");
        std::int64_t now = 0;
        page->setClock([&] { return now += 1000; });
        mainWindow->show();
        child<QTabWidget>(mainWindow.get(), "pages")->setCurrentWidget(page);
        std::vector<std::uint8_t> data(2048, 40);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = i % 42 < 36 ? 200 : 40;
        BlockOutcome o;
        o.Samples = 2048;
        o.Data = data.data();
        o.Stats.InMin = 40;
        o.Stats.InMax = 200;
        o.Stats.Avg = 177;
        o.Valid = true;
        o.Fault = BlockFault::None;
        o.SettleBlocks = 80;
        o.Edges = EdgeTiming{5.8, 0.9, 20};
        page->offer(o);
        QApplication::processEvents();
        auto* valid = child<QLabel>(page, "lblValid");
        QVERIFY2(valid->text().contains("settling") && valid->text().contains("shorter phase"),
                 qPrintable(valid->text()));
        const QRect plot = child<QWidget>(page, "pbSignal")->geometry();
        for (const char* name : {"lblInMin", "lblInMax", "lblAvg", "lblFreq", "lblHigh", "lblEdges", "lblValid"}) {
            const QRect r = child<QWidget>(page, name)->geometry();
            QVERIFY2(r.top() > plot.bottom(), name);
            QVERIFY2(r.bottom() < page->height(), name);
        }
        QVERIFY(plot.height() >= 80);
    }

    // The wave is written into the plot as pixels: one row across the frame
    // at a flat block's level (on the frame's edges too, where a red clip line
    // lies under it), a single sample across it all, nothing for an empty
    // block; small and large plots alike, within the picture (the sanitizer
    // build checks).
    void signalPlotDrawsTheWaveAtItsLevel_data()
    {
        // Eighteen rows: two sizes, three levels and three lengths. Levels 0 and 255 fall on the
        // frame's edges, and a length of 1 has no second sample to draw a line to.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("samples");
        for (const QSize size : {QSize(120, 150), QSize(700, 420)})
            for (const int level : {0, 128, 255})
                for (const int samples : {2048, 1, 0})
                    QTest::addRow("%dx%d, level %d, %d samples", size.width(), size.height(), level, samples)
                        << size << level << samples;
    }

    void signalPlotDrawsTheWaveAtItsLevel()
    {
        QFETCH(QSize, size);
        QFETCH(int, level);
        QFETCH(int, samples);
        SignalPage page(FormatSettings{});
        std::int64_t now = 0;
        page.setClock([&] { return now += 1000; });
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        std::vector<std::uint8_t> data(static_cast<std::size_t>(samples), static_cast<std::uint8_t>(level));
        BlockOutcome o;
        o.Samples = static_cast<std::uint32_t>(samples);
        o.Data = data.data();
        o.Stats.InMin = o.Stats.InMax = static_cast<std::uint8_t>(level);
        o.Stats.Avg = level < 128 ? 200 : 50; // its dashed line elsewhere
        page.offer(o);
        const QImage shot = page.findChild<QWidget*>("pbSignal")->grab().toImage();
        QMap<int, int> rows; // row: pixels of the wave's colour
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == QColor(0, 70, 160))
                    ++rows[y];
        if (samples == 0) {
            QVERIFY(rows.isEmpty());
            return;
        }
        // The frame: 26 pixels in from the left for the figures, 6 elsewhere.
        QCOMPARE(rows.size(), 1);
        const double top = 6, bottom = shot.height() - 6;
        QVERIFY2(qAbs(rows.firstKey() - (bottom - level / 255.0 * (bottom - top))) <= 1,
                 qPrintable(QString::number(rows.firstKey())));
        QVERIFY2(rows.first() >= shot.width() - 26 - 6 - 1, qPrintable(QString::number(rows.first())));
    }

    // Points taken on the Points page: a file that has too few is shown and
    // left out; the point taken makes three, and they convert at once.
    void pointsPageTakesAPoint()
    {
        // The square wave fed below: a share of 12/40 at 1102.5 Hz.
        auto tlowOf = [](double share, double hz) { return (share + hz / SampleRate) * 2048 / 2047; };
        QFile file("Kivo.points.csv");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("model,ntc-r1\ntemperature_C,Tlow,Frequency\n0,%1,572.5\n80,%2,1443.1\n")
                       .arg(tlowOf(0.1865, 572.5), 0, 'f', 8)
                       .arg(tlowOf(0.4701, 1443.1), 0, 'f', 8)
                       .toUtf8());
        file.close();
        makeForms_();
        auto* fit = child<QLabel>(mainWindow.get(), "lblFit");
        QVERIFY(!fit->text().startsWith("In use"));
        QVERIFY2(child<QLabel>(mainWindow.get(), "lblFit")
                     ->text()
                     .contains("line 4: ntc-r1 needs at least 3 points; there are 2"),
                 qPrintable(child<QLabel>(mainWindow.get(), "lblFit")->text()));
        QCOMPARE(child<QTableWidget>(mainWindow.get(), "tblPoints")->rowCount(), 2);

        child<QLineEdit>(mainWindow.get(), "edRef")->setText("18.5");
        child<QPushButton>(mainWindow.get(), "btnTake")->click();
        QVERIFY(child<QLabel>(mainWindow.get(), "lblProgress")->text().startsWith("Press Start first"));
        child<QPushButton>(mainWindow.get(), "btnStart")->click();
        QCoreApplication::sendPostedEvents();
        child<QPushButton>(mainWindow.get(), "btnTake")->click();
        QVERIFY(child<QLabel>(mainWindow.get(), "lblProgress")->text().startsWith("Waiting for a settled reading"));
        int blocks = 0;
        while (child<QTableWidget>(mainWindow.get(), "tblPoints")->rowCount() < 3 && blocks < 2000) {
            feedBlocks(1);
            ++blocks;
        }
        QCOMPARE(child<QTableWidget>(mainWindow.get(), "tblPoints")->rowCount(), 3);
        // A settled reading, then the hold: not before, and not much after.
        QVERIFY2(blocks > PointHoldSeconds * SampleRate / 2048 && blocks < 1000, qPrintable(QString::number(blocks)));
        QVERIFY(child<QLabel>(mainWindow.get(), "lblFit")->text().startsWith("In use: ntc-r1 through 3 points"));
        QVERIFY(QFile::exists("Kivo.points.csv"));
        feedBlocks(3);
        QVERIFY2(qAbs(shownTemp() - 18.5) < 0.05, qPrintable(QString::number(shownTemp())));
        QCOMPARE(child<QLabel>(mainWindow.get(), "lblT")->text(), QString("18.5 C"));
        // Every point removed: the two-point line again, and no file.
        for (int i = 0; i < 3; ++i) {
            child<QTableWidget>(mainWindow.get(), "tblPoints")->selectRow(0);
            child<QPushButton>(mainWindow.get(), "btnRemove")->click();
        }
        QVERIFY2(fit->text().startsWith("No points"), qPrintable(fit->text()));
        QVERIFY(!QFile::exists("Kivo.points.csv"));
        child<QPushButton>(mainWindow.get(), "btnStop")->click();
    }

    // A point the file cannot take is refused and the calibration in use
    // stays; ntc-b asks for its B, and a B typed makes it the model.
    void pointsPageRefusesAPointAndTakesAB()
    {
        auto tlowOf = [](double share, double hz) { return (share + hz / SampleRate) * 2048 / 2047; };
        const QByteArray text = QStringLiteral("model,ntc-r1\ntemperature_C,Tlow,Frequency\n0,%1,572.5\n40,%2,1213.2\n"
                                               "80,%3,1443.1\n")
                                    .arg(tlowOf(0.1865, 572.5), 0, 'f', 8)
                                    .arg(tlowOf(0.3952, 1213.2), 0, 'f', 8)
                                    .arg(tlowOf(0.4701, 1443.1), 0, 'f', 8)
                                    .toUtf8();
        const auto fileText = [] {
            QFile f("Kivo.points.csv");
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        {
            QFile file("Kivo.points.csv");
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        }
        makeForms_();
        auto* fit = child<QLabel>(mainWindow.get(), "lblFit");
        QVERIFY2(fit->text().startsWith("In use: ntc-r1 through 3 points"), qPrintable(fit->text()));
        // The wave fed has a share of 0.3: no reading of 60 degrees.
        child<QLineEdit>(mainWindow.get(), "edRef")->setText("60");
        child<QPushButton>(mainWindow.get(), "btnStart")->click();
        QCoreApplication::sendPostedEvents();
        child<QPushButton>(mainWindow.get(), "btnTake")->click();
        auto* progress = child<QLabel>(mainWindow.get(), "lblProgress");
        for (int blocks = 0; !progress->text().startsWith("The point is refused") && blocks < 2000; ++blocks)
            feedBlocks(1);
        QVERIFY2(progress->text().startsWith("The point is refused: at 60 \u00b0C Tlow"), qPrintable(progress->text()));
        QCOMPARE(fileText(), text);
        QVERIFY2(fit->text().startsWith("In use: ntc-r1 through 3 points"), qPrintable(fit->text()));
        QCOMPARE(child<QTableWidget>(mainWindow.get(), "tblPoints")->rowCount(), 3);
        child<QPushButton>(mainWindow.get(), "btnStop")->click();

        auto* model = child<QComboBox>(mainWindow.get(), "cbModel");
        auto* beta = child<QLineEdit>(mainWindow.get(), "edBeta");
        QVERIFY(beta->isHidden());
        model->setCurrentIndex(2);
        emit model->activated(2);
        QVERIFY(!beta->isHidden());
        QVERIFY2(progress->text().startsWith("Type the thermistor's B constant first"), qPrintable(progress->text()));
        QCOMPARE(fileText(), text);
        beta->setFocus();
        QTest::keyClicks(beta, "3950");
        QTest::keyClick(beta, Qt::Key_Return);
        QVERIFY2(fileText().startsWith("model,ntc-b,circuit=r1,B=3950\r\n"), fileText().constData());
        QVERIFY2(child<QLabel>(mainWindow.get(), "lblFit")->text().startsWith("In use: ntc-b through 3 points"),
                 qPrintable(child<QLabel>(mainWindow.get(), "lblFit")->text()));
        // Passing through the field again changes nothing.
        const QByteArray now = fileText();
        beta->setFocus();
        child<QLineEdit>(mainWindow.get(), "edRef")->setFocus();
        QCOMPARE(fileText(), now);
        QVERIFY(QFile::remove("Kivo.points.csv"));
    }

    // The reading's white box is as wide as its text, "Temp C" before Start
    // and after a wide reading too, and stays centred under the hub.
    void readingBoxFollowsItsText()
    {
        auto* lblT = child<QLabel>(mainWindow.get(), "lblT");
        auto fits = [&] {
            return lblT->width() > lblT->sizeHint().width() && lblT->height() >= lblT->sizeHint().height() &&
                   std::abs(lblT->geometry().center().x() - dial::ReadingCentreX) <= 1 && lblT->frameWidth() > 0;
        };
        QVERIFY(fits());
        settle();
        int widths[3] = {};
        const double temps[3] = {5.0, -12.3, 5.0};
        for (int i = 0; i < 3; ++i) {
            calibrateFor(temps[i]);
            deliver(steadyBlock());
            QVERIFY2(fits(), qPrintable(lblT->text()));
            widths[i] = lblT->width();
        }
        QVERIFY(widths[1] > widths[0]);
        QCOMPARE(widths[2], widths[0]);
    }

    // Both pages are painted in the form's colour, as the status bar is.
    void pagesInTheFormsColour()
    {
        mainWindow->show();
        for (QWidget* page : {child<QWidget>(mainWindow.get(), "temperaturePage"),
                              child<QWidget>(mainWindow.get(), "calibrationPage")}) {
            child<QTabWidget>(mainWindow.get(), "pages")->setCurrentWidget(page);
            const QImage shot = page->grab().toImage();
            QCOMPARE(shot.pixelColor(2, shot.height() - 3), mainWindow->palette().color(QPalette::Window));
        }
    }

    void closeEventEnablesStartAndHidesRecorder()
    {
        startCapture();
        QVERIFY(!child<QPushButton>(mainWindow.get(), "btnStart")->isEnabled());
        recorderWindow->show();
        child<QPushButton>(mainWindow.get(), "btnStop")->click(); // the device closes
        QCoreApplication::sendPostedEvents();
        QVERIFY(child<QPushButton>(mainWindow.get(), "btnStart")->isEnabled());
        QVERIFY(recorderWindow->isHidden());
    }

    void recordShowsRecorder()
    {
        deliver(block(40, 12));
        QVERIFY(recorderWindow->isHidden());
        child<QPushButton>(mainWindow.get(), "btnRecord")->click();
        QVERIFY(recorderWindow->isVisible());
    }

    void okWritesFile()
    {
        child<QLineEdit>(mainWindow.get(), "edT1")->setText("30");
        child<QLineEdit>(mainWindow.get(), "edAvg")->setText("1");
        child<QCheckBox>(mainWindow.get(), "ckInv")->setChecked(true);
        child<QPushButton>(mainWindow.get(), "btnOK")->click();
        QFile f("Kivo.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("30\r\n3332\r\n0\r\n2360\r\n2\r\n1\r\nEOF\r\n"));
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edAvg")->text(), QString("2"));
        QVERIFY(boxes.isEmpty());
    }

    // The title is the program's base name without folder or extension, in lower case with a
    // capital first letter; an underscore stays. An empty path falls back to Kivo.
    void applicationTitle_data()
    {
        // clang-format off
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("title");
        QTest::newRow("installed") << "/usr/bin/kivo" << "Kivo";
        QTest::newRow("upper case, extension") << "C:/Program Files/Kivo/KIVO.EXE" << "Kivo";
        QTest::newRow("mixed") << "/opt/kIvO" << "Kivo";
        QTest::newRow("underscore") << "/tmp/my_kivo.bin" << "My_kivo";
        QTest::newRow("none") << "" << "Kivo";
        // clang-format on
    }

    void applicationTitle()
    {
        QFETCH(QString, program);
        QTEST(ErrorDisplay::titleFor(program), "title");
    }

    // A full stop is added after a letter, and after a question mark too, giving "Why?.". A text
    // that ends in a full stop, a closing bracket or a CR is left as it is; the report in
    // openReportWithoutDevice() ends in a CR.
    void boxText_data()
    {
        // clang-format off
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Cannot create file Kivo.txt" << "Cannot create file Kivo.txt.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("bracket") << "List index out of bounds (5)" << "List index out of bounds (5)";
        QTest::newRow("CR") << "StartError :5\r" << "StartError :5\r";
        QTest::newRow("question") << "Why?" << "Why?.";
        // clang-format on
    }

    void boxText()
    {
        QFETCH(QString, message);
        QTEST(ErrorDisplay::boxText(message), "shown");
    }

    // A bad PW0 text fails every block, 21 times a second: one box that blocks
    // nothing and leaves the focus in the edit, so the user can mend the text,
    // and Stop still works.
    void repeatingBlockErrorNeverLocksTheWindow()
    {
        mainWindow->show();
        QVERIFY(QTest::qWaitForWindowActive(mainWindow.get()));
        child<QPushButton>(mainWindow.get(), "btnStart")->click();
        QCoreApplication::sendPostedEvents();
        settle();
        feedBlocks(5);
        const QString caption = mainWindow->windowTitle();
        QCOMPARE(PanelText(&*mainWindow, 4), QString("live"));
        QSignalSpy readings(mainWindow.get(), &MainWindow::temperatureMeasured),
            lost(mainWindow.get(), &MainWindow::signalLost);
        child<QTabWidget>(mainWindow.get(), "pages")
            ->setCurrentWidget(child<QWidget>(mainWindow.get(), "calibrationPage"));
        child<QLineEdit>(mainWindow.get(), "edPW0")->setFocus();
        child<QLineEdit>(mainWindow.get(), "edPW0")->clear();
        feedBlocks(200);
        QList<QMessageBox*> shown = visibleBoxes();
        QCOMPARE(shown.size(), 1);
        QMessageBox* box = shown[0];
        QCOMPARE(box->text(), QString("'' is not a valid floating point value."));
        QCOMPARE(box->windowTitle(), ErrorDisplay::applicationTitle());
        QVERIFY(!box->isModal());
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(mainWindow.get(), "edPW0"));
        QVERIFY(boxes.isEmpty()); // no modal box at all
        QCOMPARE(mainWindow->windowTitle(), caption);
        QCOMPARE(PanelText(&*mainWindow, 4), QString("error")); // the box may be closed: the reading is not live
        QCOMPARE(readings.size(), 0);                           // and the recorder logs no valid sample
        QVERIFY(lost.size() >= 200);

        // Another error text: the same box, its text replaced.
        QTest::keyClicks(child<QLineEdit>(mainWindow.get(), "edPW0"), "x");
        feedBlocks(20);
        QCOMPARE(visibleBoxes(), QList<QMessageBox*>{box});
        QCOMPARE(box->text(), QString("'x' is not a valid floating point value."));

        // Mended: the next block is valid again.
        QTest::keyClick(child<QLineEdit>(mainWindow.get(), "edPW0"), Qt::Key_Backspace);
        QTest::keyClicks(child<QLineEdit>(mainWindow.get(), "edPW0"), "2360");
        feedBlocks(1);
        QCOMPARE(mainWindow->windowTitle(), q(FormatFixed(shownTemp(), 1, {})) + " C");
        QCOMPARE(PanelText(&*mainWindow, 4), QString("live"));
        QVERIFY(child<QPushButton>(mainWindow.get(), "btnRecord")->isEnabled());

        // The user closed the box; the error returns and repeats: one box again.
        box->close();
        child<QLineEdit>(mainWindow.get(), "edPW0")->setText("y");
        feedBlocks(50);
        QCOMPARE(visibleBoxes().size(), 1);

        // Stop works while the error repeats.
        child<QPushButton>(mainWindow.get(), "btnStop")->click();
        QCoreApplication::sendPostedEvents();
        QVERIFY(child<QPushButton>(mainWindow.get(), "btnStart")->isEnabled());
        QVERIFY(!kivo::test::FakeSource::last || !kivo::test::FakeSource::last->running);
        QVERIFY(boxes.isEmpty());

        // Closing the window takes the box with it, so the program can end.
        QCOMPARE(visibleBoxes().size(), 1);
        QVERIFY(mainWindow->close());
        QVERIFY(visibleBoxes().isEmpty());
    }

    // A 20 KB line in Kivo.txt once gave a box 3880 pixels high.
    void longErrorFitsTheScreen_data()
    {
        // clang-format off
        QTest::addColumn<QString>("message");
        // Twenty thousand letters with no place to break a line: the case that tests the width.
        QTest::newRow("one long word") << "'" + QString(20000, 'x') + "' is not a valid floating point value";
        // 21000 characters that wrap freely, which tests the height; the next row does so with 500
        // line breaks.
        QTest::newRow("many words") << "'" + QString("ab ").repeated(7000) + "' is not a valid floating point value";
        QTest::newRow("many lines") << QString("line\n").repeated(500) + "is not a valid floating point value";
        // clang-format on
    }

    void longErrorFitsTheScreen()
    {
        QFETCH(QString, message);
        RepeatingErrorBox errors(mainWindow.get());
        errors.report(message);
        QMessageBox* box = errors.box();
        QVERIFY(box);
        const QSize screen = box->screen()->availableGeometry().size();
        QVERIFY2(box->sizeHint().height() <= screen.height() && box->sizeHint().width() <= screen.width(),
                 qPrintable(QString("%1 x %2").arg(box->sizeHint().width()).arg(box->sizeHint().height())));
        QVERIFY(box->text().endsWith("is not a valid floating point value."));
        QVERIFY(box->text().size() < 1000);
    }

    void openReportWithoutDevice()
    {
        kivo::test::FakeSource::present = false;
        child<QPushButton>(mainWindow.get(), "btnStart")->click();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("WaveInOpen :2\rWaveInPrepareHeader :5\rWaveInAddBuffer :5\rStartError :5\r"));
        QCOMPARE(boxes[0].detail, QString("no fake.")); // the reason in words beside the numbers
        QVERIFY(!boxes[0].error);
        QVERIFY(child<QPushButton>(mainWindow.get(), "btnStart")->isEnabled());
    }

    // A lost input in the window's words, and its return, at once.
    void inputLostAndBack()
    {
        child<QPushButton>(mainWindow.get(), "btnStart")->click();
        QCoreApplication::sendPostedEvents();
        feedBlocks(3);
        kivo::test::FakeSource::last->loseSound("the sound server went away");
        QCoreApplication::sendPostedEvents();
        QCOMPARE(PanelText(&*mainWindow, 0), QString("Input lost"));
        QCOMPARE(PanelText(&*mainWindow, 4), QString("lost"));
        QCOMPARE(visibleBoxes().size(), 1);
        QCOMPARE(
            visibleBoxes()[0]->text(),
            QString("Sound input lost: the sound server went away. Kivo tries again by itself; Stop ends the tries."));
        kivo::test::FakeSource::last->restore();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(PanelText(&*mainWindow, 0), QString("Input back"));
        QCOMPARE(visibleBoxes().size(), 1);
        QCOMPARE(visibleBoxes()[0]->text(), QString("The sound input is back; Kivo captures again."));
        feedBlocks(1);
        QVERIFY(PanelText(&*mainWindow, 0).endsWith(" Tlow"));
    }

    // Back from the recorder: the file is read again; the running average
    // restarts only when no capture runs.
    void activationFromRecorder_data()
    {
        // clang-format off
        QTest::addColumn<bool>("capturing");
        QTest::newRow("idle") << false;
        QTest::newRow("capturing") << true;
        // clang-format on
    }

    void activationFromRecorder()
    {
        QFETCH(bool, capturing);
        WriteFile("Kivo.txt", "30\r\n3000\r\n10\r\n2000\r\n32\r\n0\r\nEOF\r\n");
        if (capturing)
            settle();
        child<QLineEdit>(mainWindow.get(), "edT1")->setText("99");
        child<QLabel>(mainWindow.get(), "frequencyPanel")->clear();

        activate(mainWindow.get()); // from another program: nothing happens
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edT1")->text(), QString("99"));

        activate(recorderWindow.get());
        activate(mainWindow.get());
        QCOMPARE(child<QLineEdit>(mainWindow.get(), "edT1")->text(), QString("30"));
        QCOMPARE(PanelText(&*mainWindow, 1), QString("Kivo.txt ok"));
        // While capturing, the running average goes on from where it was.
        if (capturing) {
            deliver(steadyBlock());
            QCOMPARE(PanelText(&*mainWindow, 0), QString("0.3429 Tlow"));
        }
        child<QPushButton>(mainWindow.get(), "btnStop")->click();
        QCoreApplication::sendPostedEvents();
    }

    // Closing Kivo with samples not saved asks first; Cancel keeps it open.
    void closingAsksForUnsavedSamples_data()
    {
        // clang-format off
        QTest::addColumn<int>("reply"); // RecorderWindow::Unsaved
        QTest::addColumn<bool>("closes");
        QTest::newRow("cancel") << int(RecorderWindow::Unsaved::Cancel) << false;
        QTest::newRow("discard") << int(RecorderWindow::Unsaved::Discard) << true;
        // clang-format on
    }

    void closingAsksForUnsavedSamples()
    {
        QFETCH(int, reply);
        QFETCH(bool, closes);
        QStringList asked;
        recorderWindow->setUnsavedQuestion([&](const QString& q) {
            asked << q;
            return RecorderWindow::Unsaved(reply);
        });
        QVERIFY(mainWindow->close()); // nothing recorded: no question
        QVERIFY(asked.isEmpty());
        mainWindow->show();
        child<QLineEdit>(recorderWindow.get(), "edSec")->setText("0"); // a sample at every tick
        child<QPushButton>(recorderWindow.get(), "btnStart")->click();
        recorderWindow->sampleTimerTick();
        QCOMPARE(mainWindow->close(), closes);
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].startsWith("Closing Kivo ends the recorder's log, which holds 1 sample not saved yet"),
                 qPrintable(asked[0]));
        QCOMPARE(mainWindow->isVisible(), !closes);
    }

    void closingStopsCapture()
    {
        child<QPushButton>(mainWindow.get(), "btnStart")->click();
        QCoreApplication::sendPostedEvents();
        QVERIFY(kivo::test::FakeSource::last && kivo::test::FakeSource::last->running); // the sound card records
        QVERIFY(mainWindow->close());
        QVERIFY(!kivo::test::FakeSource::last || !kivo::test::FakeSource::last->running);
    }
};

// Makes the QApplication and runs the slots. The class has Q_OBJECT in a source file, so the
// generated moc code is included after it, where the class is already complete.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
