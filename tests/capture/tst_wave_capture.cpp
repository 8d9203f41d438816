// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fake_capture.h"
#include "tests/support/test_support.h"

#include <QTest>

#include <algorithm>

using namespace kivo;
using namespace kivo::test;

namespace {
int count(const std::vector<std::string>& log, const std::string& what)
{
    return int(std::count(log.begin(), log.end(), what));
}
QStringList toList(const std::vector<std::string>& v)
{
    QStringList out;
    for (const auto& s : v)
        out << q(s);
    return out;
}
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}
} // namespace

class TestWaveCapture : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        FakeSource::present = true;
        FakeSource::startable = true;
        FakeSource::created = 0;
    }

    void openRefusals_data()
    {
        // clang-format off
        QTest::addColumn<int>("device");
        QTest::addColumn<bool>("goodFormat");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("result");
        QTest::newRow("device 1") << 1 << true << true << 2;
        QTest::newRow("bad format") << 0 << false << true << 32;
        QTest::newRow("no input") << 0 << true << false << 2;
        QTest::newRow("device 0") << 0 << true << true << 0;
        // clang-format on
    }

    void openRefusals()
    {
        QFETCH(int, device);
        QFETCH(bool, goodFormat);
        QFETCH(bool, present);
        FakeSource::present = present;
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 44100, 44100, 1, 8, 0};
        if (!goodFormat)
            f.wBitsPerSample = 16;
        HWAVEIN h = 0;
        QObject target;
        WaveIn layer;
        const MMRESULT r = layer.waveInOpen(&h, std::uint32_t(device), &f, &target, fakeSources());
        QTEST(int(r), "result");
        if (r == 0) {
            QVERIFY(layer.waveInIsOpen(h));
            QCOMPARE(int(layer.waveInClose(h)), 0);
            QCOMPARE(int(layer.waveInClose(h)), int(MMSYSERR_INVALHANDLE));
        }
        settle();
    }

    // Blocks come back in the order queued; Stop hands back the partly filled
    // buffer, then the empty ones, then the close event; nothing is re-queued.
    void captureRoad()
    {
        FakeWindow w;
        const std::uint64_t lostBefore = w.capture.samplesLost();
        w.capture.start();
        QVERIFY(w.capture.running());
        QVERIFY(w.startEnabled); // until the open event arrives
        settle();
        QCOMPARE(toList(w.log), QStringList{"open"});
        QVERIFY(!w.startEnabled);
        FakeSource* src = FakeSource::last;
        QVERIFY(src && src->running);

        // More than eight buffers' worth: only re-queueing keeps the device fed.
        for (int i = 0; i < 20; ++i) {
            src->feedSquare(2048);
            settle();
        }
        src->feedSquare(1000);
        settle();
        QCOMPARE(w.capture.samplesLost(), lostBefore);
        QCOMPARE(int(w.blocks.size()), 20);
        QVERIFY(std::all_of(w.blocks.begin(), w.blocks.end(), [](auto n) { return n == 2048; }));
        QCOMPARE(count(w.log, "valid"), 20);
        QCOMPARE(w.heading, DialHeading(w.m.state().Temp));

        w.capture.stop();
        QVERIFY(!w.capture.running());
        settle();
        QCOMPARE(int(w.blocks.size()), 28);
        QCOMPARE(w.blocks[20], 1000u);
        QVERIFY(std::all_of(w.blocks.begin() + 21, w.blocks.end(), [](auto n) { return n == 0; }));
        QCOMPARE(w.log.back(), std::string("close"));
        QCOMPARE(count(w.log, "invalid"), 7);
        QVERIFY(w.startEnabled);
        QVERIFY(!w.capture.deviceOpen());

        // A second Stop repeats the calls on the closed handle; nothing shows.
        const auto before = w.log;
        w.capture.stop();
        settle();
        QCOMPARE(toList(w.log), toList(before));
        QVERIFY(w.report.empty());
    }

    void stopBeforeStartDoesNothing()
    {
        FakeWindow w;
        w.capture.stop();
        settle();
        QVERIFY(w.log.empty());
        QVERIFY(!w.capture.handle());
        QCOMPARE(FakeSource::created, 0);
    }

    void noInputDeviceReportsAndCanRetry()
    {
        FakeSource::present = false;
        FakeWindow w;
        w.capture.start();
        settle();
        QCOMPARE(q(w.report), QString("WaveInOpen :2\rWaveInPrepareHeader :5\rWaveInAddBuffer :5\rStartError :5\r"));
        QCOMPARE(toList(w.log), QStringList{"report"});
        QVERIFY(w.startEnabled);

        FakeSource::present = true;
        w.capture.start();
        settle();
        QCOMPARE(w.log.back(), std::string("open"));
        w.capture.stop();
        settle();
    }

    void startFailureIsReported()
    {
        FakeSource::startable = false;
        FakeWindow w;
        w.capture.start();
        settle();
        QCOMPARE(q(w.report), QString("WaveInOpen :0\rWaveInPrepareHeader :0\rWaveInAddBuffer :0\rStartError :1\r"));
        w.capture.stop();
        settle();
        QCOMPARE(w.log.back(), std::string("close"));
    }

    void secondStartDoesNotOpenASecondDevice()
    {
        FakeWindow w;
        w.capture.start();
        w.capture.start(); // before the open event: Start is still enabled
        settle();
        QCOMPARE(FakeSource::created, 1);
        QCOMPARE(count(w.log, "open"), 1);
        w.capture.stop();
        settle();
        QCOMPARE(count(w.log, "close"), 1);
    }

    // A bad PW0 text fails every valid block, yet capture goes on.
    void failingBlocksKeepBuffersCirculating()
    {
        FakeWindow w;
        w.capture.start();
        settle();
        w.page.PW0 = "x";
        for (int i = 0; i < 30; ++i) {
            FakeSource::last->feedSquare(2048);
            settle();
        }
        QCOMPARE(int(w.errors.size()), 30);
        QCOMPARE(q(w.errors.front()), QString("'x' is not a valid floating point value"));
        QVERIFY(w.blocks.empty()); // no display for a block that failed
        w.page.PW0 = "2360";
        FakeSource::last->feedSquare(2048);
        settle();
        QCOMPARE(int(w.blocks.size()), 1);
        w.capture.stop();
        settle();
    }

    void breakdownEndsCaptureOnce()
    {
        FakeWindow w;
        w.capture.start();
        settle();
        FakeSource::last->feedSquare(3000);
        FakeSource::last->breakDown("The sound input failed.");
        FakeSource::last->breakDown("again");
        settle();
        QCOMPARE(count(w.log, "failed: The sound input failed."), 1);
        QCOMPARE(count(w.log, "failed: again"), 0);
        QCOMPARE(w.log.back(), std::string("close"));
        QVERIFY(!w.capture.running());
        QCOMPARE(int(w.blocks.size()), 9); // one full, the partial, seven empty
        QCOMPARE(w.blocks[1], 952u);

        w.capture.start();
        settle();
        QCOMPARE(w.log.back(), std::string("open"));
        w.capture.stop();
        settle();
    }

    // Stop and Start before the event loop runs: the first device's returned
    // buffers and its close belong to no capture that runs. They are neither
    // shown as blocks of the new one nor queued into it, and its close does
    // not enable Start.
    void quickStopAndStart_data()
    {
        // clang-format off
        QTest::addColumn<bool>("stopAgain");
        QTest::addColumn<int>("blocks");      // shown after the Start
        QTest::addColumn<bool>("startEnabled");
        QTest::newRow("Stop, Start") << false << 0 << false;
        QTest::newRow("Stop, Start, Stop") << true << 8 << true; // the new device's own eight
        // clang-format on
    }

    void quickStopAndStart()
    {
        QFETCH(bool, stopAgain);
        FakeWindow w;
        w.capture.start();
        settle();
        FakeSource::last->feedSquare(1000);
        w.capture.stop();
        w.capture.start();
        if (stopAgain)
            w.capture.stop();
        settle();
        QTEST(int(w.blocks.size()), "blocks");
        QTEST(w.startEnabled, "startEnabled");
        if (stopAgain)
            return;
        // The new device holds its own eight buffers, no more: eight blocks of
        // signal fill them, the ninth finds none free once they are all out.
        const std::uint64_t lost = w.capture.samplesLost();
        for (int i = 0; i < 8; ++i)
            FakeSource::last->feedSquare(2048);
        QCOMPARE(w.capture.samplesLost(), lost);
        FakeSource::last->feedSquare(2048);
        QCOMPARE(w.capture.samplesLost(), lost + 2048);
        settle();
        QCOMPARE(int(w.blocks.size()), 8);
        w.capture.stop();
        settle();
    }

    void destroyingTheWindowClosesTheDevice()
    {
        {
            FakeWindow w;
            w.capture.start();
            QVERIFY(w.capture.deviceOpen());
            QVERIFY(FakeSource::last && FakeSource::last->running);
        }
        QVERIFY(!FakeSource::last); // the device and its input are gone with the window
        settle();                   // events for the gone window are dropped with their buffers
    }
};

QTEST_GUILESS_MAIN(TestWaveCapture)
#include "tst_wave_capture.moc"
