// SPDX-License-Identifier: GPL-3.0-or-later
// The loss-and-retry rules of a live input, with a set clock: no sound server,
// no sleeps.
#include "capture/input_supervisor.h"

#include <QTest>

#include <string>
#include <vector>

using namespace kivo;

namespace {

struct Recorder : InputSupervisor::Actions {
    std::vector<std::string> log;
    int connects = 0, teardowns = 0;
    void connect() override
    {
        ++connects;
        log.push_back("connect");
    }
    void teardown() override { ++teardowns; }
    void lost(const std::string& reason) override { log.push_back("lost: " + reason); }
    void restored() override { log.push_back("restored"); }
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& l : log)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

// Ticks every 250 ms from `from` to `to`, as the input's timer does.
void ticks(InputSupervisor& s, std::int64_t from, std::int64_t to)
{
    for (std::int64_t t = from; t <= to; t += 250)
        s.tick(t);
}

} // namespace

class TestInputSupervisor : public QObject {
    Q_OBJECT
private slots:
    // A frozen server gives no sign at all: only the missing sound tells.
    void watchdog_data()
    {
        // clang-format off
        QTest::addColumn<bool>("streaming"); // the first connection streams at once
        QTest::addColumn<int>("soundUntil"); // ms of sound after opening; -1: none
        QTest::addColumn<int>("lookAt");     // ms after opening
        QTest::addColumn<QString>("lost");   // the reason, empty when not lost
        QTest::newRow("silent 2.75 s after opening") << true << -1 << 2750 << "";
        QTest::newRow("silent 3 s after opening") << true << -1 << 3000 << "no sound has come for 3 seconds";
        QTest::newRow("sound, then 1.75 s gap") << true << 5000 << 6750 << "";
        QTest::newRow("sound, then 2 s gap") << true << 5000 << 7000 << "no sound has come for 2 seconds";
        QTest::newRow("connecting 2.25 s") << false << -1 << 2250 << "";
        QTest::newRow("connecting 2.5 s") << false << -1 << 2500 << "the sound server does not answer";
        // clang-format on
    }

    void watchdog()
    {
        QFETCH(bool, streaming);
        QFETCH(int, soundUntil);
        QFETCH(int, lookAt);
        QFETCH(QString, lost);
        Recorder r;
        InputSupervisor s(r);
        s.started(0, streaming);
        for (std::int64_t t = 0; t <= lookAt; t += 250) {
            if (t <= soundUntil)
                s.data(t);
            s.tick(t);
        }
        QCOMPARE(s.lost(), !lost.isEmpty());
        QCOMPARE(r.log,
                 lost.isEmpty() ? std::vector<std::string>{} : std::vector<std::string>{"lost: " + lost.toStdString()});
        QCOMPARE(r.teardowns, lost.isEmpty() ? 0 : 1);
    }

    // One report an outage; a new connection every second, every five once
    // the outage is a minute old; back once sound flows, not before.
    void outageAndReturn()
    {
        Recorder r;
        InputSupervisor s(r);
        s.started(0, true);
        s.data(0);
        s.failed(100, "the sound server went away");
        std::int64_t t = 100;
        int connectsInFirstMinute = 0;
        for (; t < 120100; t += 250) {
            const int before = r.connects;
            s.tick(t);
            if (r.connects > before) // the attempt is refused at once
                s.failed(t + 5, "no sound server is running");
            if (t < 60100)
                connectsInFirstMinute = r.connects;
        }
        QCOMPARE(r.count("lost"), 1);
        QCOMPARE(r.log.front(), std::string("lost: the sound server went away"));
        QVERIFY2(connectsInFirstMinute >= 58 && connectsInFirstMinute <= 60,
                 qPrintable(QString::number(connectsInFirstMinute)));
        const int slow = r.connects - connectsInFirstMinute;
        QVERIFY2(slow >= 11 && slow <= 13, qPrintable(QString::number(slow)));

        // The server is back: a connection streams, but only sound ends the outage.
        while (s.state() != InputSupervisor::State::Connecting)
            s.tick(t += 250);
        s.streaming(t);
        QVERIFY(s.lost());
        QCOMPARE(r.count("restored"), 0);
        s.data(t + 50);
        QVERIFY(!s.lost());
        QCOMPARE(r.count("restored"), 1);

        // A second outage is reported again.
        ticks(s, t + 100, t + 2100);
        QCOMPARE(r.count("lost"), 2);
        QCOMPARE(r.log.back(), std::string("lost: no sound has come for 2 seconds"));
    }

    // A frozen server accepts the connection and never answers: each attempt
    // ends at its time limit, and no second report comes.
    void attemptsAreBounded()
    {
        Recorder r;
        InputSupervisor s(r);
        s.started(0, false);
        ticks(s, 0, 20000);
        QCOMPARE(r.count("lost"), 1);
        QCOMPARE(r.log.front(), std::string("lost: the sound server does not answer"));
        // Attempts of 2.5 s, one after the other.
        QVERIFY2(r.connects >= 6 && r.connects <= 8, qPrintable(QString::number(r.connects)));
        QCOMPARE(r.teardowns, r.connects + 1 - (s.state() == InputSupervisor::State::Connecting ? 1 : 0));
    }

    // Stop ends the retries at any moment.
    void stopEndsRetries_data()
    {
        // clang-format off
        QTest::addColumn<int>("stopAt");
        QTest::newRow("while lost") << 1500;
        QTest::newRow("while connecting") << 3100;
        // clang-format on
    }

    void stopEndsRetries()
    {
        QFETCH(int, stopAt);
        Recorder r;
        InputSupervisor s(r);
        s.started(0, true);
        s.failed(0, "the sound server went away");
        ticks(s, 0, stopAt);
        const int connects = r.connects;
        const int teardowns = r.teardowns;
        s.stopped();
        QCOMPARE(r.teardowns, teardowns + 1);
        ticks(s, stopAt, stopAt + 30000);
        s.failed(stopAt + 30000, "late news from a torn-down connection");
        QCOMPARE(r.connects, connects);
        QCOMPARE(r.count("lost"), 1);
        QCOMPARE(s.state(), InputSupervisor::State::Idle);
    }
};

QTEST_APPLESS_MAIN(TestInputSupervisor)
#include "tst_input_supervisor.moc"
