// The sound card path against a real sound server that the test script
// started (and whose process id it passes): capture, then the server vanishes.
#include "audio_input_source.h"
#include "fake_capture.h"
#include "test_support.h"

#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace kivo;
using namespace kivo::test;

class TestAudioCapture : public QObject {
    Q_OBJECT
private slots:
    void serverVanishesDuringCapture()
    {
        const qint64 pid = qEnvironmentVariableIntValue("KIVO_PULSE_PID");
        if (pid <= 0)
            QSKIP("needs the private sound server of tests/capture/live_audio.sh");
        setWaveInSource([] { return std::make_unique<AudioInputSource>(""); });
        FakeWindow w;
        w.capture.btnStartClick();
        QTRY_VERIFY_WITH_TIMEOUT(w.blocks.size() >= 10, 20000); // a quiet server takes a while to deliver
        QCOMPARE(w.log.front(), std::string("open"));

        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!w.log.empty() && w.log.back() == "close", 20000);
        const auto failures = std::count_if(w.log.begin(), w.log.end(),
                                            [](const std::string& s) { return s.rfind("failed: ", 0) == 0; });
        QCOMPARE(int(failures), 1);
        QVERIFY(!w.capture.Running);
        QVERIFY(w.startEnabled);
        QVERIFY(w.errors.empty());

        // Start again: with the server gone this either captures or reports, never hangs.
        w.log.clear();
        w.capture.btnStartClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.log.empty(), 10000);
        QVERIFY2(w.log.front() == "report" || w.log.front() == "open", w.log.front().c_str());
        w.capture.btnStopClick();
        QTest::qWait(200);
        setWaveInSource({});
    }
};

// As kivo does: Qt Multimedia's exit handlers can abort in the sound server's
// client library, so the test ends without them once its result is out.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestAudioCapture test;
    const int result = QTest::qExec(&test, argc, argv);
    std::fflush(nullptr);
    std::_Exit(result);
}
#include "tst_audio_capture.moc"
