// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/test_support.h"
#include "tests/support/window_parts.h"
#include "ui/error_display.h"
#include "ui/recorder/recorder_chart.h"
#include "ui/recorder/recorder_window.h"
#include "ui/recorder/up_down.h"

#include "ui/recorder/memo.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <random>

using namespace kivo;

namespace {

// A clock the test sets; local time is UTC unless a daylight-saving jump is set.
// Time passing moves the wall clock and the monotonic one alike; a step of the
// wall clock (NTP, by hand) moves the wall clock alone.
class FakeClock : public Clock {
public:
    // Wall clock in milliseconds since the epoch. Tests also write to it directly to step the wall
    // clock while mono stays where it is.
    qint64 now = 0;
    qint64 mono = 0;
    qint64 jumpAt = -1; // from this moment on, local time reads one hour earlier
    std::int64_t nowMs() const override { return now; }
    std::int64_t monotonicMs() const override { return mono; }
    CivilTime local(std::int64_t ms) const override
    {
        // The jump is compared with the unshifted time and changes only the civil fields; nowMs()
        // and monotonicMs() run on. With jumpAt at 10:00:03.700, the moment 10:00:04.200 reads
        // 09:00:04.200. A negative jumpAt means no jump.
        if (jumpAt >= 0 && ms >= jumpAt)
            ms -= 3600000;
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        return {t.date().year(),   t.date().month(),  t.date().day(), t.time().hour(),
                t.time().minute(), t.time().second(), t.time().msec()};
    }
    // Goes through advance() with the difference to the present time, so mono moves by the same
    // amount. On a clock just reset to 0 that leaves both at the same value.
    void set(const char* iso) { advance(QDateTime::fromString(iso, Qt::ISODateWithMs).toMSecsSinceEpoch() - now); }
    void advance(qint64 ms)
    {
        now += ms;
        mono += ms;
    }
};

} // namespace

class TestRecorder : public QObject {
    Q_OBJECT
    FakeClock clock;
    FormatSettings fs;
    std::unique_ptr<RecorderWindow> rec;
    QStringList boxes;
    QTemporaryDir dir;
    QStringList asked; // the questions about samples not saved
    RecorderWindow::Unsaved answer = RecorderWindow::Unsaved::Discard;

    // Ticks once a second (plus `late` ms) until `count` ticks have run.
    void tick(int count, int late = 0)
    {
        for (int i = 0; i < count; ++i) {
            clock.advance(1000 + late);
            rec->sampleTimerTick();
        }
    }
    // Both save dialogs answer with this name; Save's as the plain log.
    void answerSaves(std::function<QString()> name)
    {
        rec->setSaveChoice([name] { return RecorderWindow::SaveChoice{name(), false}; });
        rec->setTimedSaveDialog(name);
    }
    void setInterval(const char* h, const char* m, const char* s)
    {
        child<QLineEdit>(rec.get(), "edHrs")->setText(h);
        child<QLineEdit>(rec.get(), "edMin")->setText(m);
        child<QLineEdit>(rec.get(), "edSec")->setText(s);
    }

private slots:
    void initTestCase()
    {
        // Keeps the zone of the machine out of code that asks the system for local time. FakeClock
        // converts in UTC by itself and does not need it.
        qputenv("TZ", "UTC");
        // Installed once for all tests. It keeps only the text of an error and drops the other
        // arguments, so tests compare wording alone.
        ErrorDisplay::interceptor = [this](const QString&, const QString& text, bool, const QString&) {
            boxes << text;
        };
    }

    void init()
    {
        clock = FakeClock{};
        clock.set("2026-12-16T10:00:00.200Z");
        fs = FormatSettings{};
        boxes.clear();
        rec = std::make_unique<RecorderWindow>(fs, clock);
        asked.clear();
        answer = RecorderWindow::Unsaved::Discard;
        rec->setUnsavedQuestion([this](const QString& question) {
            asked << question;
            return answer;
        });
    }

    // Runs after a failed check too, so a window with a running timer or an open message box does
    // not reach into the next test.
    void cleanup() { rec.reset(); }

    void design()
    {
        QCOMPARE(rec->windowTitle(), QString("Recorder"));
        QCOMPARE(child<QLineEdit>(rec.get(), "edYmax")->text(), QString("40"));
        QCOMPARE(child<QLineEdit>(rec.get(), "edYmin")->text(), QString("0"));
        QCOMPARE(child<QLineEdit>(rec.get(), "edHrs")->text() + child<QLineEdit>(rec.get(), "edMin")->text() +
                     child<QLineEdit>(rec.get(), "edSec")->text(),
                 QString("001"));
        QVERIFY(!child<QTimer>(rec.get(), "sampleTimer")->isActive());
        QCOMPARE(child<QTimer>(rec.get(), "sampleTimer")->interval(), 1000);
        QCOMPARE(ChartOf(&*rec).rangeMax(ChartAxis::Bottom), 10.0);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(PanelText(&*rec, i), QString());
    }

    void showReset()
    {
        rec->show();
        QCOMPARE(PanelText(&*rec, 0), QString("Start 10:00:00"));
        QCOMPARE(PanelText(&*rec, 1), QString("10:00:00"));
        QCOMPARE(PanelText(&*rec, 2), QString("QM V 0.96"));
        QCOMPARE(ChartOf(&*rec).rangeMax(ChartAxis::Bottom), 100);
        QCOMPARE(ChartOf(&*rec).rangeMin(ChartAxis::Bottom), 0.0);
        QCOMPARE(ChartOf(&*rec).rangeMax(ChartAxis::Bottom), 100.0);
        QCOMPARE(ChartOf(&*rec).rangeMin(ChartAxis::Left), 0.0);
        QCOMPARE(ChartOf(&*rec).rangeMax(ChartAxis::Left), 40.0);

        // Shown again while visible (Record pressed twice): no show reset.
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(7);
        rec->show();
        rec->raise();
        QCOMPARE(rec->recorder().nextNumber(), 7);
        QCOMPARE(PanelText(&*rec, 0), QString("Start 10:00:00"));
    }

    void badLimitAtShowIsReported()
    {
        child<QLineEdit>(rec.get(), "edYmin")->setText("abc");
        rec->show();
        QVERIFY(rec->isVisible());
        QCOMPARE(boxes, QStringList{"'abc' is not a valid integer value."});
        QCOMPARE(ChartOf(&*rec).rangeMax(ChartAxis::Bottom), 10.0); // the axes were not touched
    }

    // A sensor beyond the scale is not lost from sight: its samples are marked
    // at the edge and counted in the status bar, and Ctrl+L (or the chart's
    // menu) fits the scale to the log.
    void samplesBeyondTheScaleShowAndFit()
    {
        rec->show();
        child<QPushButton>(rec.get(), "btnStart")->click(); // the scale 0 to 40
        const double temps[] = {60.2, 61.7, 20.0, -3.4};
        for (int i = 0; i < 4; ++i) {
            rec->setCurrentTemp(temps[i]);
            clock.set(qPrintable(QString("2026-12-16T10:00:0%1.200Z").arg(i + 1)));
            rec->sampleTimerTick();
        }
        QCOMPARE(ChartOf(&*rec).pointCount(), 4);
        QCOMPARE(ChartOf(&*rec).pointsAbove(), 2);
        QCOMPARE(ChartOf(&*rec).pointsBelow(), 1);
        QCOMPARE(child<QLabel>(rec.get(), "beyondPanel")->text(), QString("2 above the scale, 1 below it"));
        QVERIFY(ChartOf(&*rec).menuTexts().contains("Fit the scale to the log"));
        rec->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rec.get()));
        QTest::keyClick(rec.get(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(child<QLineEdit>(rec.get(), "edYmin")->text(), QString("-5"));
        QCOMPARE(child<QLineEdit>(rec.get(), "edYmax")->text(), QString("63"));
        QCOMPARE(ChartOf(&*rec).rangeMin(ChartAxis::Left), -5.0);
        QCOMPARE(ChartOf(&*rec).rangeMax(ChartAxis::Left), 63.0);
        QCOMPARE(ChartOf(&*rec).pointsAbove() + ChartOf(&*rec).pointsBelow(), 0);
        QCOMPARE(child<QLabel>(rec.get(), "beyondPanel")->text(), QString());
        // The fitted scale is the user's: the next Start keeps it.
        child<QPushButton>(rec.get(), "btnStart")->click();
        child<QPushButton>(rec.get(), "btnStart")->click();
        QCOMPARE(ChartOf(&*rec).rangeMax(ChartAxis::Left), 63.0);
    }

    // Start at 10:00:00.200 with 0:0:1: the first sample is due at 10:00:01.200
    // and comes at the first tick at or after it.
    void firstSampleAtOrAfterDue()
    {
        rec->show();
        child<QPushButton>(rec.get(), "btnStart")->click();
        QVERIFY(child<QTimer>(rec.get(), "sampleTimer")->isActive());
        QCOMPARE(child<QPushButton>(rec.get(), "btnStart")->text().remove('&'), QString("Stop"));
        QCOMPARE(rec->windowTitle(), QString("Start 16. December 2026 10:00:00"));
        QCOMPARE(PanelText(&*rec, 0), QString("Start 10:00:00"));
        QCOMPARE(PanelText(&*rec, 1), QString("Next 10:00:01"));
        clock.set("2026-12-16T10:00:01.199Z");
        rec->sampleTimerTick();
        QCOMPARE(rec->recorder().nextNumber(), 0);
        QCOMPARE(PanelText(&*rec, 2), QString("Time 10:00:01"));
        QCOMPARE(PanelText(&*rec, 3), QString("Count 0"));
        rec->setCurrentTemp(21.46);
        clock.set("2026-12-16T10:00:01.200Z");
        rec->sampleTimerTick();
        QCOMPARE(rec->recorder().nextNumber(), 1);
        QCOMPARE(LogLines(&*rec), QStringList{"0;21.5"});
        QCOMPARE(PanelText(&*rec, 1), QString("Next 10:00:02"));
        QCOMPARE(child<QLabel>(rec.get(), "lblT1")->text(), QString("21.5 C"));
        QCOMPARE(ChartOf(&*rec).pointCount(), 1);
        // The next due time counts from the sampling tick: 10:00:02.200.
        clock.set("2026-12-16T10:00:02.150Z");
        rec->sampleTimerTick();
        QCOMPARE(rec->recorder().nextNumber(), 1);
    }

    void zeroIntervalSamplesEveryTick()
    {
        setInterval("0", "0", "0");
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(5);
        QCOMPARE(rec->recorder().nextNumber(), 5);
    }

    void badIntervalFields_data()
    {
        // clang-format off
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QString>("said");
        QTest::newRow("24 hours") << "24" << "0" << "1" << "'24:0:1' is not a valid time.";
        QTest::newRow("60 minutes") << "0" << "60" << "1" << "'0:60:1' is not a valid time.";
        QTest::newRow("empty field") << "0" << "" << "1" << "'0::1' is not a valid time.";
        QTest::newRow("not a number") << "0" << "x" << "1" << "'0:x:1' is not a valid time.";
        // clang-format on
    }

    void badIntervalFields()
    {
        QFETCH(QString, hours);
        QFETCH(QString, minutes);
        QFETCH(QString, seconds);
        QFETCH(QString, said);
        rec->show();
        child<TMemo>(rec.get(), "logMemo")->setPlainText("typed\n");
        ChartOf(&*rec).AddPoint(3, 4);
        const QString next = PanelText(&*rec, 1);
        const QString title = rec->windowTitle();
        setInterval(qPrintable(hours), qPrintable(minutes), qPrintable(seconds));
        child<QPushButton>(rec.get(), "btnStart")->click();
        // Said, and nothing changed: no Stop over a recorder that never records.
        QCOMPARE(boxes, QStringList{said});
        QVERIFY(!child<QTimer>(rec.get(), "sampleTimer")->isActive());
        QCOMPARE(child<QPushButton>(rec.get(), "btnStart")->text().remove('&'), QString("Start"));
        QCOMPARE(rec->windowTitle(), title);
        QCOMPARE(LogLines(&*rec), QStringList{"typed"});
        QCOMPARE(ChartOf(&*rec).pointCount(), 1);
        QCOMPARE(PanelText(&*rec, 1), next);
        QCOMPARE(next, QString("10:00:00"));
        // A second press tries again.
        setInterval("0", "0", "1");
        child<QPushButton>(rec.get(), "btnStart")->click();
        QVERIFY(child<QTimer>(rec.get(), "sampleTimer")->isActive());
    }

    void badLimitAtStartIsSaid()
    {
        child<TMemo>(rec.get(), "logMemo")->setPlainText("kept");
        child<QLineEdit>(rec.get(), "edYmax")->setText("forty");
        child<QPushButton>(rec.get(), "btnStart")->click();
        QVERIFY(!child<QTimer>(rec.get(), "sampleTimer")->isActive());
        QCOMPARE(child<QPushButton>(rec.get(), "btnStart")->text().remove('&'), QString("Start"));
        QCOMPARE(LogLines(&*rec), QStringList{"kept"});
        QCOMPARE(boxes, QStringList{"'forty' is not a valid integer value."});
    }

    void blanksAroundFields()
    {
        setInterval(" 0 ", "0", " 2\t");
        child<QPushButton>(rec.get(), "btnStart")->click();
        QVERIFY(child<QTimer>(rec.get(), "sampleTimer")->isActive());
        QCOMPARE(rec->recorder().intervalMs(), 2000);
        tick(4);
        QCOMPARE(rec->recorder().nextNumber(), 2);
    }

    void acrossMidnight()
    {
        clock.set("2026-12-16T23:59:50.000Z");
        setInterval("0", "0", "5");
        child<QPushButton>(rec.get(), "btnStart")->click();
        QStringList due;
        for (int i = 0; i < 16; ++i) {
            tick(1);
            due << PanelText(&*rec, 1);
        }
        QCOMPARE(rec->recorder().nextNumber(), 3); // at 23:59:55, 00:00:00 and 00:00:05
        QVERIFY(due.contains("Next 00:00:05"));
        QCOMPARE(PanelText(&*rec, 1), QString("Next 00:00:10"));
    }

    // The local clock goes back an hour mid-recording: samples keep coming.
    void daylightSavingJump()
    {
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(3);
        clock.jumpAt = clock.now + 500;
        tick(3);
        QCOMPARE(rec->recorder().nextNumber(), 6);
        QCOMPARE(PanelText(&*rec, 2), QString("Time 09:00:06"));
    }

    // The timer ticks on its 1 s grid from Start, each tick up to 30 ms early
    // or late and every 37th 300 ms late. Every asked sample is taken, also
    // after the machine stalled or the wall clock was stepped; a stall is not
    // made up in a burst.
    void everyAskedSampleIsTaken_data()
    {
        // clang-format off
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("stallMs");   // before tick 100
        QTest::addColumn<int>("wallStepMs"); // at tick 100
        // Many ticks, so that samples lost now and then through early or late ticks add up and
        // show: the total may differ from 10000 by one at most.
        QTest::newRow("jitter") << 10000 << 0 << 0;
        QTest::newRow("5 s stall") << 300 << 5000 << 0;
        QTest::newRow("wall clock back 1 h") << 300 << 0 << -3600000;
        QTest::newRow("wall clock forward 1 h") << 300 << 0 << 3600000;
        // clang-format on
    }

    void everyAskedSampleIsTaken()
    {
        QFETCH(int, ticks);
        QFETCH(int, stallMs);
        QFETCH(int, wallStepMs);
        child<QPushButton>(rec.get(), "btnStart")->click();
        const qint64 origin = clock.mono;
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> jitter(-30, 30);
        int afterStall = -1;
        for (int i = 1; i <= ticks; ++i) {
            const qint64 late = i % 37 == 0 ? 300 : jitter(rng);
            const qint64 stall = i >= 100 ? stallMs : 0;
            clock.advance(origin + i * 1000LL + stall + late - clock.mono);
            if (i == 100) {
                clock.now += wallStepMs;
                afterStall = rec->recorder().nextNumber();
            }
            const int before = rec->recorder().nextNumber();
            rec->sampleTimerTick();
            QVERIFY(rec->recorder().nextNumber() - before <= 1);
            if (rec->recorder().nextNumber() > before) // the next sample is due within the interval, never behind
                QVERIFY(rec->recorder().msUntilDue() >= 0 && rec->recorder().msUntilDue() <= 1000);
        }
        QVERIFY2(qAbs(rec->recorder().nextNumber() - ticks) <= 1,
                 qPrintable(QString::number(rec->recorder().nextNumber())));
        QVERIFY(qAbs(rec->recorder().nextNumber() - afterStall - (ticks - 99)) <= 1);
    }

    // A 12-hour locale's long time form fits its panel, "PM" and all.
    void panelsFitTheLongTimeForm()
    {
        fs.LongTimeFormat = "h:nn:ss AMPM";
        clock.set("2026-12-16T12:58:58.000Z");
        rec = std::make_unique<RecorderWindow>(fs, clock);
        rec->show();
        child<QPushButton>(rec.get(), "btnStart")->click();
        QCOMPARE(PanelText(&*rec, 0), QString("Start 12:58:58 PM"));
        for (QLabel* panel : rec->findChildren<QLabel*>(QRegularExpression("^Panel\\d$")))
            QVERIFY2(panel->width() >= panel->sizeHint().width(), qPrintable(panel->text()));
    }

    void localeTimeSeparator()
    {
        fs.TimeSeparator = ".";
        rec = std::make_unique<RecorderWindow>(fs, clock);
        child<QPushButton>(rec.get(), "btnStart")->click();
        QVERIFY(child<QTimer>(rec.get(), "sampleTimer")->isActive());
        QCOMPARE(PanelText(&*rec, 0), QString("Start 10.00.00"));
        QCOMPARE(rec->windowTitle(), QString("Start 16. December 2026 10.00.00"));
        tick(2);
        QCOMPARE(rec->recorder().nextNumber(), 2);
    }

    void stopThenStart()
    {
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(3);
        child<QPushButton>(rec.get(), "btnStart")->click();
        QVERIFY(!child<QTimer>(rec.get(), "sampleTimer")->isActive());
        QCOMPARE(child<QPushButton>(rec.get(), "btnStart")->text().remove('&'), QString("Start"));
        QCOMPARE(rec->windowTitle(), QString("Stop 10:00:03"));
        QCOMPARE(LogLines(&*rec).size(), 3);
        tick(2); // no timer: nothing more
        child<QPushButton>(rec.get(), "btnStart")->click();
        QCOMPARE(LogLines(&*rec), QStringList{});
        tick(1);
        QCOMPARE(LogLines(&*rec), QStringList{"0;0.0"});
    }

    void hiddenWhileRunningThenShown()
    {
        rec->show();
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(3);
        rec->hide();
        tick(2);
        QCOMPARE(rec->recorder().nextNumber(), 5);
        QVERIFY(child<QTimer>(rec.get(), "sampleTimer")->isActive());
        rec->show();
        QCOMPARE(rec->recorder().nextNumber(), 0);
        QCOMPARE(ChartOf(&*rec).pointCount(), 0);
        rec->sampleTimerTick(); // at once: the reset made it due
        QCOMPARE(LogLines(&*rec), (QStringList{"0;0.0", "1;0.0", "2;0.0", "3;0.0", "4;0.0", "0;0.0"}));
    }

    void negativeTemperature()
    {
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(5);
        rec->setCurrentTemp(-3.2);
        tick(1);
        QCOMPARE(LogLines(&*rec).last(), QString("5;-3.2"));
    }

    void closeStopsAndKeeps()
    {
        rec->show();
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(2);
        const QString caption = rec->windowTitle();
        rec->close();
        QVERIFY(!child<QTimer>(rec.get(), "sampleTimer")->isActive());
        QCOMPARE(child<QPushButton>(rec.get(), "btnStart")->text().remove('&'), QString("Start"));
        QCOMPARE(rec->windowTitle(), caption);
        QCOMPARE(LogLines(&*rec).size(), 2);
        QCOMPARE(ChartOf(&*rec).pointCount(), 2);
    }

    // Shown again, a stopped recorder's chart shows the log it still holds,
    // where the recording had slid it; a running one starts anew (above).
    void shownAgainKeepsTheChart()
    {
        rec->show();
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(130);
        rec->close();
        rec->show();
        QCOMPARE(LogLines(&*rec).size(), 130);
        QCOMPARE(ChartOf(&*rec).pointCount(), 130);
        QCOMPARE(ChartOf(&*rec).rangeMin(ChartAxis::Bottom), 50.0);
        QCOMPARE(ChartOf(&*rec).rangeMax(ChartAxis::Bottom), 150.0);
    }

    // The x window: 0..100 up to the 100th sample, 25..125 after the 101st, 50..150 after the 126th.
    void slidingWindow_data()
    {
        // clang-format off
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("100") << 100 << 0.0 << 100.0;
        // Samples are numbered from 0, so the 101st has number 100 and reaches the right edge; the
        // window then moves on by 25. The 126th, number 125, does the same at 125.
        QTest::newRow("101") << 101 << 25.0 << 125.0;
        QTest::newRow("126") << 126 << 50.0 << 150.0;
        // clang-format on
    }

    void slidingWindow()
    {
        QFETCH(int, samples);
        setInterval("0", "0", "1");
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(samples);
        QTEST(ChartOf(&*rec).rangeMin(ChartAxis::Bottom), "from");
        QTEST(ChartOf(&*rec).rangeMax(ChartAxis::Bottom), "to");
        // Ticks without samples never move it.
        const double to = ChartOf(&*rec).rangeMax(ChartAxis::Bottom);
        for (int i = 0; i < 3; ++i)
            rec->sampleTimerTick(); // the clock stands: no sample is due
        QCOMPARE(ChartOf(&*rec).rangeMax(ChartAxis::Bottom), to);
    }

    // Past the 16-bit counts: the window still follows the newest sample.
    void longRecordingKeepsFollowing()
    {
        setInterval("0", "0", "1");
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(65527);
        QCOMPARE(rec->recorder().nextNumber(), 65527);
        QCOMPARE(ChartOf(&*rec).rangeMax(ChartAxis::Bottom), 65550);
        QCOMPARE(ChartOf(&*rec).rangeMin(ChartAxis::Bottom), 65450.0);
    }

    void yLimits_data()
    {
        // clang-format off
        QTest::addColumn<QString>("ymax");
        QTest::addColumn<QString>("ymin");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("design") << "40" << "0" << 0.0 << 40.0;
        // The fields may be filled in either way round: the smaller number becomes the lower end
        // of the axis.
        QTest::newRow("swapped") << "0" << "40" << 0.0 << 40.0;
        QTest::newRow("below zero") << "10" << "-20" << -20.0 << 10.0;
        QTest::newRow("blanks") << " 30 " << "5" << 5.0 << 30.0;
        // Equal limits would give an axis without height, so the range opens by 1 on both sides:
        // 20 and 20 become 19 to 21.
        QTest::newRow("equal") << "20" << "20" << 19.0 << 21.0;
        // clang-format on
    }

    void yLimits()
    {
        QFETCH(QString, ymax);
        QFETCH(QString, ymin);
        child<QLineEdit>(rec.get(), "edYmax")->setText(ymax);
        child<QLineEdit>(rec.get(), "edYmin")->setText(ymin);
        rec->show();
        QTEST(ChartOf(&*rec).rangeMin(ChartAxis::Left), "low");
        QTEST(ChartOf(&*rec).rangeMax(ChartAxis::Left), "high");
        QVERIFY(boxes.isEmpty());
    }

    void outOfRangeLimitFails()
    {
        // This is 2^32 + 40. Cut to 32 bits it would pass as 40, a plausible limit, so the number
        // must be refused for its size and not wrapped.
        child<QLineEdit>(rec.get(), "edYmax")->setText("4294967336");
        rec->show();
        QCOMPARE(boxes, QStringList{"'4294967336' is not a valid integer value."});
    }

    void save_data()
    {
        // clang-format off
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QByteArray>("file");
        // Each line in the file ends in CR LF, the last one included, while an empty memo gives a
        // file of no bytes. A line break at the end of the memo adds no further empty line, as the
        // third row shows.
        QTest::newRow("empty memo") << "" << QByteArray();
        QTest::newRow("log") << "0;21.5\n1;21.6" << QByteArray("0;21.5\r\n1;21.6\r\n");
        QTest::newRow("typed line too") << "note\n0;21.5\n" << QByteArray("note\r\n0;21.5\r\n");
        // clang-format on
    }

    void save()
    {
        QFETCH(QString, memo);
        const QString name = dir.filePath("log.txt");
        QFile old(name);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older and longer log that must go away completely\r\n");
        old.close();
        child<TMemo>(rec.get(), "logMemo")->setPlainText(memo);
        answerSaves([&] { return name; });
        child<QPushButton>(rec.get(), "btnSv")->click();
        QVERIFY(old.open(QIODevice::ReadOnly));
        QTEST(old.readAll(), "file");
        QVERIFY(boxes.isEmpty());
    }

    // Save as a spreadsheet: the samples taken, in a workbook (a zip file);
    // one that cannot be written is said and the samples stay unsaved.
    void saveAsSpreadsheet()
    {
        auto* start = child<QPushButton>(rec.get(), "btnStart");
        start->click();
        tick(3);
        start->click();
        rec->setSaveChoice([&] {
            return RecorderWindow::SaveChoice{dir.filePath("no/such/folder/x.xlsx"), true, true};
        });
        child<QPushButton>(rec.get(), "btnSv")->click();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(rec->hasUnsavedSamples());
        rec->setSaveChoice([&] { return RecorderWindow::SaveChoice{dir.filePath("rec.xlsx"), true, true}; });
        child<QPushButton>(rec.get(), "btnSv")->click();
        QVERIFY(ReadFile(dir.filePath("rec.xlsx")).startsWith("PK\x03\x04"));
        QVERIFY(!rec->hasUnsavedSamples());
        QVERIFY(!QFile::exists(dir.filePath("rec.xlsx.part")));
    }

    // The real Save dialog: a name typed without an ending is the name the
    // plain log gets; the log with times, when chosen, gets ".csv".
    void saveDialogKeepsTheNameTyped_data()
    {
        QTest::addColumn<bool>("withTimes");
        QTest::addColumn<QString>("saved");
        QTest::newRow("plain log") << false << "mylog";
        QTest::newRow("log with times") << true << "mylog.csv";
    }

    void saveDialogKeepsTheNameTyped()
    {
        QFETCH(bool, withTimes);
        child<TMemo>(rec.get(), "logMemo")->setPlainText("0;21.5");
        QTimer::singleShot(0, rec.get(), [&] {
            auto* dialog = rec->findChild<QFileDialog*>();
            QVERIFY(dialog);
            dialog->setDirectory(dir.path());
            if (withTimes) { // as the user's pick in the type list tells it
                dialog->selectNameFilter(dialog->nameFilters().value(1));
                emit dialog->filterSelected(dialog->nameFilters().value(1));
            }
            dialog->selectFile(QStringLiteral("mylog"));
            static_cast<QDialog*>(dialog)->accept(); // as the Save button does
        });
        child<QPushButton>(rec.get(), "btnSv")->click();
        QTEST(QDir(dir.path()).entryList({"mylog*"}).join(' '), "saved");
        QFile::remove(dir.filePath("mylog"));
        QFile::remove(dir.filePath("mylog.csv"));
    }

    void saveFailsAndCancel()
    {
        child<TMemo>(rec.get(), "logMemo")->setPlainText("0;1.0");
        const QString name = dir.filePath("no/such/folder/log.txt");
        answerSaves([&] { return name; });
        child<QPushButton>(rec.get(), "btnSv")->click();
        QCOMPARE(boxes, QStringList{"Cannot create file " + name + "."});
        QCOMPARE(LogLines(&*rec), QStringList{"0;1.0"});
        answerSaves([] { return QString(); });
        child<QPushButton>(rec.get(), "btnSv")->click();
        QCOMPARE(boxes.size(), 1);
    }

    // The log with times says when each sample was taken and whether its
    // temperature was live; the journal holds the same as it goes.
    void logWithTimesAndJournal()
    {
        const std::string journal = dir.filePath("run.journal").toStdString();
        rec->setJournalPath(journal);
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(1); // before any valid block: no temperature
        rec->setCurrentTemp(21.456);
        rec->setReading(21.456);
        tick(1);
        rec->setSignalLost(); // the sensor unplugged: the old value, flagged
        tick(1);
        rec->setCurrentTemp(22.0);
        rec->setReading(22.0);
        tick(1);
        tick(1); // a frozen input: no reading since the last sample
        QCOMPARE(LogLines(&*rec), (QStringList{"0;0.0", "1;21.5", "2;21.5", "3;22.0", "4;22.0"})); // as ever
        const QByteArray expected = "time,sample,temperature_C,valid\n"
                                    "2026-12-16T10:00:01.200+00:00,0,,0\n"
                                    "2026-12-16T10:00:02.200+00:00,1,21.46,1\n"
                                    "2026-12-16T10:00:03.200+00:00,2,21.46,0\n"
                                    "2026-12-16T10:00:04.200+00:00,3,22.00,1\n"
                                    "2026-12-16T10:00:05.200+00:00,4,22.00,0\n";
        QVERIFY(ChartOf(&*rec).menuTexts().contains("Save log with times…"));
        const QString name = dir.filePath("timed.csv");
        answerSaves([&] { return name; });
        rec->saveTimedLog();
        QFile saved(name);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), expected);
        // The same log from Save, with "CSV with times" chosen as its type.
        const QString fromSave = dir.filePath("from-save.csv");
        rec->setSaveChoice([&] { return RecorderWindow::SaveChoice{fromSave, true}; });
        child<QPushButton>(rec.get(), "btnSv")->click();
        QFile savedToo(fromSave);
        QVERIFY(savedToo.open(QIODevice::ReadOnly));
        QCOMPARE(savedToo.readAll(), expected);
        // The chart as a picture, with its title and time span.
        QCOMPARE(rec->chartTitle(), QString("Kivo recorder: 5 samples, 2026-12-16 10:00:01 to 10:00:05"));
        for (const QString ending : {"png", "svg"}) {
            const QString picture = dir.filePath("chart." + ending);
            ChartOf(&*rec).savePicture(picture);
            QFile f(picture);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray data = f.readAll();
            if (ending == "png")
                QVERIFY(QImage::fromData(data, "PNG").width() >= 640);
            else
                QVERIFY(data.contains("Kivo recorder: 5 samples") && data.contains("<svg"));
        }

        const auto journaled = RecorderJournal::ReadAll(journal);
        QVERIFY(journaled);
        QCOMPARE(journaled->size(), size_t(5));
        QCOMPARE(journaled->at(1).logLine, std::string("1;21.5"));
        QCOMPARE(TimedLogLine(journaled->at(2).sample), std::string("2026-12-16T10:00:03.200+00:00,2,21.46,0"));
        // Stop keeps it; the next Start replaces it; a normal end removes it.
        child<QPushButton>(rec.get(), "btnStart")->click();
        QCOMPARE(RecorderJournal::ReadAll(journal)->size(), size_t(5));
        child<QPushButton>(rec.get(), "btnStart")->click();
        QCOMPARE(RecorderJournal::ReadAll(journal)->size(), size_t(0));
        QVERIFY(rec->series().empty());
        rec->endJournal();
        QVERIFY(!QFile::exists(dir.filePath("run.journal")));
    }

    // Start empties the log: samples not saved yet are not thrown away without a question.
    void startAsksBeforeEmptyingTheLog_data()
    {
        // clang-format off
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("savedBefore");
        QTest::addColumn<int>("reply");      // RecorderWindow::Unsaved
        QTest::addColumn<QString>("saveAs"); // the save dialog's answer
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("started");   // the new recording runs, its log empty
        const int save = int(RecorderWindow::Unsaved::Save), discard = int(RecorderWindow::Unsaved::Discard),
                  cancel = int(RecorderWindow::Unsaved::Cancel);
        QTest::newRow("nothing taken") << 0 << false << cancel << "" << false << true;
        QTest::newRow("saved already") << 3 << true << cancel << "" << false << true;
        QTest::newRow("cancel") << 3 << false << cancel << "" << true << false;
        QTest::newRow("discard") << 3 << false << discard << "" << true << true;
        QTest::newRow("save") << 3 << false << save << "kept.csv" << true << true;
        QTest::newRow("save, its dialog cancelled") << 3 << false << save << "" << true << false;
        // clang-format on
    }

    void startAsksBeforeEmptyingTheLog()
    {
        QFETCH(int, samples);
        QFETCH(bool, savedBefore);
        QFETCH(QString, saveAs);
        QFETCH(bool, started);
        QFETCH(int, reply);
        answer = RecorderWindow::Unsaved(reply);
        auto* start = child<QPushButton>(rec.get(), "btnStart");
        start->click();
        tick(samples);
        start->click(); // Stop
        answerSaves([&] { return saveAs.isEmpty() ? QString() : dir.filePath(saveAs); });
        if (savedBefore) {
            answerSaves([&] { return dir.filePath("plain.txt"); });
            rec->btnSvClick();
        }
        start->click(); // Start again
        QTEST(!asked.isEmpty(), "asked");
        QVERIFY(asked.isEmpty() || asked.first().contains("holds 3 samples not saved yet"));
        QCOMPARE(LogLines(&*rec).isEmpty(), started);
        QCOMPARE(start->text().remove('&'), started ? QString("Stop") : QString("Start"));
        if (!saveAs.isEmpty())
            QCOMPARE(ReadFile(dir.filePath(saveAs)).count('\n'), 1 + samples);
    }

    // The recorder goes on while its question is up: the count in the
    // question follows, so the user discards what it says.
    void questionFollowsTheCount()
    {
        rec = std::make_unique<RecorderWindow>(fs, clock); // the real question box
        auto* start = child<QPushButton>(rec.get(), "btnStart");
        start->click();
        tick(3);
        QStringList seenTexts;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenTexts << box->text();
            tick(2);
            seenTexts << box->text();
            box->button(QMessageBox::Cancel)->click();
        });
        QVERIFY(!rec->mayDiscardLog("Closing empties"));
        QCOMPARE(seenTexts.size(), 2);
        QVERIFY2(seenTexts[0].contains("holds 3 samples"), qPrintable(seenTexts[0]));
        QVERIFY2(seenTexts[1].contains("holds 5 samples"), qPrintable(seenTexts[1]));
    }

    // Save's dialog starts where the last save went, with its type, while
    // Kivo runs; the real dialog, answered as a user would.
    void saveDialogRemembersFolderAndType()
    {
        rec = std::make_unique<RecorderWindow>(fs, clock); // the real dialogs
        rec->setJournalPath({});
        auto* start = child<QPushButton>(rec.get(), "btnStart");
        start->click();
        tick(2);
        start->click();
        QVERIFY(QDir(dir.path()).mkpath("elsewhere"));
        const QString target = dir.filePath("elsewhere/first.csv");
        QString startedIn, typeShown;
        QTimer::singleShot(0, this, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            d->selectNameFilter("CSV with times (*.csv)");
            d->selectFile(target);
            QMetaObject::invokeMethod(d, "accept"); // its Save button
        });
        rec->btnSvClick();
        QVERIFY(QFile::exists(target));
        QTimer::singleShot(0, this, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            startedIn = d->directory().absolutePath();
            typeShown = d->selectedNameFilter();
            d->reject();
        });
        rec->btnSvClick();
        QCOMPARE(startedIn, QDir(dir.filePath("elsewhere")).absolutePath());
        QCOMPARE(typeShown, QString("CSV with times (*.csv)"));
    }

    void journalThatCannotBeWritten()
    {
        rec->setJournalPath(dir.filePath("no/such/folder/run.journal").toStdString());
        child<QPushButton>(rec.get(), "btnStart")->click();
        tick(2);
        // Said once, beside the window; the recording goes on.
        QCOMPARE(rec->recorder().nextNumber(), 2);
        QVERIFY(boxes.isEmpty());
        const auto shown = rec->findChildren<QMessageBox*>();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first()->text().startsWith("The recorder's journal cannot be written"),
                 qPrintable(shown.first()->text()));
    }

    void upDown()
    {
        child<TUpDown>(rec.get(), "hoursUpDown")->click(true);
        QCOMPARE(child<QLineEdit>(rec.get(), "edHrs")->text(), QString("1"));
        child<QLineEdit>(rec.get(), "edHrs")->setText("23");
        child<TUpDown>(rec.get(), "hoursUpDown")->click(true);
        QCOMPARE(child<QLineEdit>(rec.get(), "edHrs")->text(), QString("23")); // no wrap-around
        child<QLineEdit>(rec.get(), "edSec")->setText("abc");
        child<TUpDown>(rec.get(), "secondsUpDown")->click(false);
        QCOMPARE(child<QLineEdit>(rec.get(), "edSec")->text(), QString("1"));
        child<QLineEdit>(rec.get(), "edMin")->setText(" 75"); // typed text stays free until a click
        QCOMPARE(child<QLineEdit>(rec.get(), "edMin")->text(), QString(" 75"));
    }

    // The log stays an editable text: notes typed into it are saved with it.
    void memoEditing()
    {
        TMemo m;
        m.show();
        m.setFocus();
        QTest::keyClicks(&m, "note");
        QTest::keyClick(&m, Qt::Key_Return);
        m.Add("0;21.5"); // takes the empty line the caret left
        QCOMPARE(m.toPlainText(), QString("note\n0;21.5"));
        // The caret goes to the start of the text and then to the end of its first line. Backspace
        // takes the "e" off "note", and Delete removes the line break behind it.
        QTest::keyClick(&m, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&m, Qt::Key_End);
        QTest::keyClick(&m, Qt::Key_Backspace);
        QTest::keyClick(&m, Qt::Key_Delete); // joins the next line
        QCOMPARE(m.toPlainText(), QString("not0;21.5"));
        QTest::keyClick(&m, Qt::Key_Return);
        // Return has split the text after "not" again. Shift+End selects "0;21.5" on the new line,
        // and the typed "x" replaces it.
        QTest::keyClick(&m, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClicks(&m, "x");
        QCOMPARE(m.toPlainText(), QString("not\nx"));
        QTest::keyClick(&m, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&m, Qt::Key_Delete);
        // A memo emptied by hand has no lines, not one empty line, so the next Add() gives the
        // first line and no blank one before it.
        QCOMPARE(m.Lines(), std::vector<std::string>{});
        m.Add("1;2.0");
        QCOMPARE(m.Lines(), std::vector<std::string>{"1;2.0"});
        m.Clear();
        QVERIFY(m.Lines().empty());
    }

    void chartLabels_data()
    {
        // clang-format off
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("label");
        QTest::newRow("whole") << 10.0 << "." << "10";
        QTest::newRow("zero") << 0.0 << "." << "0";
        QTest::newRow("one decimal") << 2.5 << "." << "2.5";
        // At most two decimals are shown, and zeros at the end are dropped: 1.234 becomes 1.23,
        // while 2.5 does not become 2.50.
        QTest::newRow("two decimals") << 1.234 << "." << "1.23";
        QTest::newRow("comma") << 2.5 << "," << "2,5";
        QTest::newRow("negative") << -12.75 << "." << "-12.75";
        // Rounded to two decimals this is minus zero. The label must read "0", without the sign.
        QTest::newRow("tiny negative") << -0.001 << "." << "0";
        QTest::newRow("fraction") << 0.25 << "." << "0.25";
        // clang-format on
    }

    void chartLabels()
    {
        QFETCH(double, value);
        QFETCH(QString, sep);
        QTEST(ChartLabel(value, sep), "label");
    }
};

// Supplies main() with the QApplication that widgets need and runs the slots above. The include
// after it brings in the meta-object code, needed here because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_MAIN(TestRecorder)
#include "tst_recorder.moc"
