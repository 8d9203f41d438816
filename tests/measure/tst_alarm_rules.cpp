// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/alarm_rules.h"

#include <limits>

#include <QStringList>
#include <QTest>

using namespace kivo;

// The alarm rules on a clock the test sets: limits, hysteresis, delay, quiet.
class TestAlarmRules : public QObject {
    Q_OBJECT
private slots:
    void rules_data()
    {
        // Limits: low 5, high 30, hysteresis 0.5, delay 10 s, quiet 60 s.
        // Steps: "s=C" a true reading at second s, "s" time passing to second s.
        // Events: "high+ s" an alarm starts at second s, "high- s" it ends.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("events");
        // clang-format off
        QTest::newRow("inside") << "0=20 5=25 20=29.9" << "";
        QTest::newRow("above for the delay") << "0=31 5=31 10=31 11=31" << "high+ 10";
        QTest::newRow("above, then back too soon") << "0=31 5=29 12=29" << "";
        QTest::newRow("the delay passes without a reading") << "0=31 12" << "high+ 12";
        QTest::newRow("ends only past the hysteresis") << "0=31 10=31 11=29.8 12=29.5" << "high+ 10 high- 12";
        QTest::newRow("flickering around the limit rings once") << "0=30.1 2=29.9 4=30.1 6=29.9 8=30.1 10=30.1 12=29.9 14=30.1 16=29.9"
                                                                << "high+ 10";
        QTest::newRow("flicker inside the band keeps it pending") << "0=30.1 2=29.9 10=29.9 11=30.2" << "high+ 11";
        QTest::newRow("below") << "0=4 10=4 20=5.6" << "low+ 10 low- 20";
        QTest::newRow("below, up within the hysteresis") << "0=4 10=4 20=5.4" << "low+ 10";
        QTest::newRow("no reading for a minute") << "0=20 59 60 61 70=21" << "quiet+ 60 quiet- 70";
        QTest::newRow("quiet counts from the last reading") << "0=20 50=20 100 110" << "quiet+ 110";
        QTest::newRow("quiet while too high: both") << "0=31 10=31 70 75=29" << "high+ 10 quiet+ 70 quiet- 75 high- 75";
        // clang-format on
    }

    void rules()
    {
        QFETCH(QString, steps);
        AlarmSettings s;
        s.low = 5;
        s.high = 30;
        AlarmRules rules(s);
        rules.restart(0);
        QStringList events;
        for (const QString& step : steps.split(' ', Qt::SkipEmptyParts)) {
            const QStringList parts = step.split('=');
            const std::int64_t ms = parts[0].toLongLong() * 1000;
            std::vector<AlarmEvent> out;
            if (parts.size() == 2)
                rules.reading(parts[1].toDouble(), ms, out);
            rules.tick(ms, out);
            for (const AlarmEvent& e : out)
                events << QString("%1%2 %3")
                              .arg(e.kind == AlarmKind::Low    ? "low"
                                   : e.kind == AlarmKind::High ? "high"
                                                               : "quiet")
                              .arg(e.started ? "+" : "-")
                              .arg(ms / 1000);
        }
        QTEST(events.join(' '), "events");
    }

    // No hysteresis and no delay asked for: a reading wavering at the limit
    // ten times a second rings once, not at every crossing.
    void floorsKeepAWaveringReadingToOneAlarm()
    {
        AlarmSettings s;
        s.high = 30;
        s.hysteresis = 0;
        s.delayMs = 0;
        for (const bool configured : {false, true}) {
            AlarmRules rules(s);
            std::vector<AlarmEvent> out;
            if (configured)
                rules.configure(s, 0, out);
            for (int i = 0; i < 100; ++i) {
                rules.reading(i % 2 ? 29.97 : 30.03, i * 100, out);
                rules.tick(i * 100, out);
            }
            QCOMPARE(out.size(), std::size_t(1));
            QVERIFY(out[0].started);
            QCOMPARE(rules.settings().hysteresis, MinAlarmHysteresis);
        }
    }

    void newLimitsEndRunningAlarms()
    {
        AlarmSettings s;
        s.high = 30;
        AlarmRules rules(s);
        std::vector<AlarmEvent> out;
        rules.reading(31, 0, out);
        rules.tick(10000, out);
        QVERIFY(rules.active(AlarmKind::High));
        out.clear();
        s.high = 35;
        rules.configure(s, 11000, out);
        QCOMPARE(out.size(), std::size_t(1));
        QVERIFY(!out[0].started);
        for (const AlarmKind kind : {AlarmKind::Low, AlarmKind::High, AlarmKind::Quiet})
            QVERIFY(!rules.active(kind));
    }

    // The user changes the rules while alarms ring: only a rule that changed
    // ends its alarm; the others ring on, without a word.
    void aChangeEndsOnlyWhatChanged_data()
    {
        QTest::addColumn<int>("change"); // 0 nothing, 1 the low limit, 2 the high, 3 the delay, 4 the quiet time
        QTest::addColumn<bool>("lowOn");
        QTest::addColumn<bool>("quietOn");
        QTest::newRow("nothing changed") << 0 << true << true;
        QTest::newRow("the high limit") << 2 << true << true;
        QTest::newRow("the low limit") << 1 << false << true;
        QTest::newRow("the delay") << 3 << false << true;
        QTest::newRow("the quiet time") << 4 << true << false;
    }
    void aChangeEndsOnlyWhatChanged()
    {
        QFETCH(int, change);
        QFETCH(bool, lowOn);
        QFETCH(bool, quietOn);
        AlarmSettings s;
        s.low = 10;
        s.high = 30;
        s.quietMs = 20000;
        AlarmRules rules(s);
        std::vector<AlarmEvent> out;
        rules.reading(5, 0, out);
        rules.tick(10000, out);
        rules.tick(30000, out);
        QVERIFY(rules.active(AlarmKind::Low) && rules.active(AlarmKind::Quiet));
        out.clear();
        if (change == 1)
            s.low = 8;
        if (change == 2)
            s.high = 35;
        if (change == 3)
            s.delayMs = 20000;
        if (change == 4)
            s.quietMs = 40000;
        rules.change(s, 31000, out);
        QCOMPARE(rules.active(AlarmKind::Low), lowOn);
        QCOMPARE(rules.active(AlarmKind::Quiet), quietOn);
        QCOMPARE(int(out.size()), int(!lowOn) + int(!quietOn));
        for (const AlarmEvent& e : out)
            QVERIFY(!e.started);
        // An unchanged quiet rule goes on counting from the last reading.
        rules.tick(32000, out);
        QCOMPARE(rules.active(AlarmKind::Quiet), quietOn);
    }

    // Times beyond any use are held at a week, not wrapped round.
    void hugeTimesAreHeld()
    {
        AlarmSettings s;
        s.delayMs = std::numeric_limits<std::int64_t>::max();
        s.quietMs = std::numeric_limits<std::int64_t>::max();
        const AlarmRules rules(s);
        QCOMPARE(rules.settings().delayMs, MaxAlarmTimeMs);
        QCOMPARE(rules.settings().quietMs, MaxAlarmTimeMs);
    }

    // What the window's caption, --record and the hub are told: the limit first, every alarm in the dial's words.
    void watchSaysTheStateInWords()
    {
        AlarmSettings s;
        s.high = 30;
        AlarmWatch watch;
        watch.configure(s, 0);
        QCOMPARE(watch.state(), std::string("none"));
        QCOMPARE(watch.activeWords(), std::string());
        watch.reading(31, 0);
        watch.tick(10000);
        watch.tick(61000); // quiet as well
        QCOMPARE(watch.state(), std::string("too high"));
        QCOMPARE(watch.activeWords(), std::string("too high, no reading"));
        QCOMPARE(watch.take().size(), std::size_t(2));
        QVERIFY(!watch.eventsWaiting()); // told once
    }
};

QTEST_APPLESS_MAIN(TestAlarmRules)
#include "tst_alarm_rules.moc"
