// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the system's sound input against a real sound server that
// the test script started: the server is killed and comes back, freezes, or is
// not there at Start. The window never stops answering, reports each outage
// once and captures again by itself.
#include "capture/system_input.h"
#include "tests/support/test_support.h"
#include "tests/support/window_parts.h"
#include "ui/error_display.h"
#include "ui/main/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace kivo;

namespace {

// How long the event loop may go without running: a tenth of a second, and
// ten times that under ThreadSanitizer, which runs everything several times
// slower and is there for the races, not for the timing.
#if defined(__SANITIZE_THREAD__)
constexpr qint64 LongestStallMs = 1000;
#else
constexpr qint64 LongestStallMs = 100;
#endif

// The longest time the event loop went without running a 10 ms timer.
class LoopWatch {
public:
    LoopWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { worst_ = std::max(worst_, clock_.restart()); });
    }
    void start()
    {
        worst_ = 0;
        clock_.start();
        timer_.start();
    }
    qint64 worst() const { return worst_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 worst_ = 0;
};

// Captures through Qt Multimedia (KIVO_SOUND=qt from the script). Its PulseAudio
// back end finds the server only when first used and once more, 3 s after a
// loss: on that path the server comes back sooner and is there from the start.
bool QtSound()
{
    return qgetenv("KIVO_SOUND") == "qt";
}

} // namespace

class TestAudioCapture : public QObject {
    Q_OBJECT
    pid_t server = 0;
    std::unique_ptr<MainWindow> form;
    QStringList boxes;

    QString panel0() const { return PanelText(&*form, 0); }
    bool capturing() const { return panel0().endsWith(" Tlow"); }
    QList<QMessageBox*> lossBoxes() const
    {
        QList<QMessageBox*> out;
        for (QMessageBox* b : form->findChildren<QMessageBox*>())
            if (b->isVisible() && b->text().startsWith("Sound input lost"))
                out << b;
        return out;
    }

    // The server on the same socket again; the event loop runs meanwhile.
    bool restartServer()
    {
        QProcess p;
        p.start(qEnvironmentVariable("KIVO_PULSE_SCRIPT"), {"restart"});
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000) || p.exitCode() != 0)
            return false;
        const auto m =
            QRegularExpression("KIVO_PULSE_PID=(\\d+)").match(QString::fromLocal8Bit(p.readAllStandardOutput()));
        server = m.hasMatch() ? pid_t(m.captured(1).toInt()) : 0;
        return server > 0;
    }

    void startCapture()
    {
        child<QPushButton>(form.get(), "btnStart")->click();
        QTRY_VERIFY_WITH_TIMEOUT(capturing(), 15000);
    }

private slots:
    void initTestCase()
    {
        server = pid_t(qEnvironmentVariableIntValue("KIVO_PULSE_PID"));
        if (server <= 0)
            QSKIP("needs the private sound server of tests/capture/live_audio.sh");
        ErrorDisplay::interceptor = [this](const QString&, const QString& text, bool, const QString& detail) {
            boxes << text + "|" + detail;
        };
    }

    void init()
    {
        boxes.clear();
        form = std::make_unique<MainWindow>(FormatSettings{}, [] { return MakeSystemInput(""); });
    }

    void cleanup()
    {
        if (server > 0) // 0 would signal the test's whole process group
            ::kill(server, SIGCONT);
        form.reset();
        QCoreApplication::sendPostedEvents();
    }

    void serverGoesAndComesBack_data()
    {
        // clang-format off
        QTest::addColumn<int>("outageMs");
        QTest::addColumn<bool>("slowRetries");
        const int outage = QtSound() ? 2000 : 5000;
        QTest::newRow("short") << outage << false;
        // An outage long enough for the slow retries, with their timing shortened.
        QTest::newRow("into the slow retries") << outage + (QtSound() ? 0 : 1000) << true;
        // clang-format on
    }

    void serverGoesAndComesBack()
    {
        QFETCH(int, outageMs);
        QFETCH(bool, slowRetries);
        if (slowRetries) {
            InputTiming timing;
            timing.slowRetryAfterMs = QtSound() ? 1000 : 2000;
            timing.slowRetryMs = QtSound() ? 700 : 1500;
            form = std::make_unique<MainWindow>(FormatSettings{}, [timing] { return MakeSystemInput("", 1, timing); });
        }
        startCapture();
        LoopWatch watch;
        watch.start();
        QCOMPARE(::kill(server, SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(panel0(), QString("Input lost"), 3000);
        QCOMPARE(lossBoxes().size(), 1);
        QTest::qWait(outageMs);
        QCOMPARE(lossBoxes().size(), 1); // reported once, however many attempts failed
        QMessageBox* box = lossBoxes().value(0);
        QVERIFY(restartServer());
        QTRY_VERIFY_WITH_TIMEOUT(capturing(), 15000);
        QCOMPARE(box->text(), QString("The sound input is back; Kivo captures again.")); // the open box tells
        QVERIFY2(watch.worst() < LongestStallMs, qPrintable(QString::number(watch.worst())));
        QVERIFY(boxes.isEmpty());
        child<QPushButton>(form.get(), "btnStop")->click();
        QTRY_VERIFY(child<QPushButton>(form.get(), "btnStart")->isEnabled());
    }

    // A frozen server gives no sign; the window must not wait for it.
    void frozenServer_data()
    {
        // clang-format off
        QTest::addColumn<bool>("atStart");
        QTest::newRow("during a capture") << false;
        QTest::newRow("at Start") << true;
        // clang-format on
    }

    void frozenServer()
    {
        QFETCH(bool, atStart);
        if (!atStart)
            startCapture();
        LoopWatch watch;
        watch.start();
        QElapsedTimer lossTime;
        QCOMPARE(::kill(server, SIGSTOP), 0);
        lossTime.start();
        if (atStart)
            child<QPushButton>(form.get(), "btnStart")->click();
        QTRY_COMPARE_WITH_TIMEOUT(panel0(), QString("Input lost"), 4000);
        QVERIFY2(lossTime.elapsed() <= 3000, qPrintable(QString::number(lossTime.elapsed())));
        QCOMPARE(lossBoxes().size(), 1);
        QMessageBox* box = lossBoxes()[0];
        QTest::qWait(3000);
        QCOMPARE(::kill(server, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(capturing(), 15000);
        QVERIFY2(watch.worst() < LongestStallMs, qPrintable(QString::number(watch.worst())));
        QCOMPARE(form->findChildren<QMessageBox*>(), QList<QMessageBox*>{box}); // one box throughout
        QCOMPARE(box->text(), QString("The sound input is back; Kivo captures again."));
        QVERIFY(boxes.isEmpty());
        child<QPushButton>(form.get(), "btnStop")->click();
        QTRY_VERIFY(child<QPushButton>(form.get(), "btnStart")->isEnabled());
    }

    // Kivo was there first: Start reports why; once the server is up, Start captures.
    void startBeforeServer()
    {
        if (QtSound())
            QSKIP("Qt Multimedia's PulseAudio back end never finds a server that was not there");
        QCOMPARE(::kill(server, SIGKILL), 0);
        QTRY_VERIFY(::kill(server, 0) != 0);
        child<QPushButton>(form.get(), "btnStart")->click();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith("WaveInOpen :2\r"), qPrintable(boxes[0]));
        QVERIFY2(boxes[0].endsWith("|no sound server is running."), qPrintable(boxes[0]));
        QVERIFY(restartServer());
        startCapture();
        child<QPushButton>(form.get(), "btnStop")->click();
        QTRY_VERIFY(child<QPushButton>(form.get(), "btnStart")->isEnabled());
    }
};

// As kivo's own main: the application goes first, then the process ends past
// the sound back end's exit handlers.
int main(int argc, char* argv[])
{
    int code = 0;
    {
        QApplication app(argc, argv);
        TestAudioCapture test;
        code = QTest::qExec(&test, argc, argv);
    }
    return EndAfterSound(code);
}
#include "tst_audio_capture.moc"
