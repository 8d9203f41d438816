// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the main window ends the program, whatever is still up: an error box
// that repeats at every block, a recorder that runs, an input that is lost.
// Each case is Kivo's window mode in a child process, so a process that lives
// on shows as one.
#include "app/window_mode.h"
#include "capture/input_selection.h"
#include "tests/support/child_process.h"
#include "tests/support/window_parts.h"
#include "ui/main/main_window.h"
#include "ui/recorder/recorder_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace kivo;

namespace {

// The simulated sensor, or one that loses its sound once it runs.
SourceFactory sourceFor(const QString& scenario)
{
    InputChoice simulated;
    simulated.kind = InputChoice::Kind::Simulate;
    const SourceFactory sensor = MakeSourceFactory(simulated);
    if (scenario != "outage")
        return sensor;
    return [sensor] {
        std::unique_ptr<InputSource> s = sensor();
        InputSource* raw = s.get();
        QTimer::singleShot(300, [raw] {
            raw->onData = nullptr; // the sound stops for good, and the window keeps saying so
            if (raw->onLost)
                raw->onLost("the sound server went away");
        });
        return s;
    };
}

bool anyBoxShown(const MainWindow& mainWindow)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    for (QMessageBox* b : mainWindow.findChildren<QMessageBox*>())
        if (b->isVisible())
            return true;
    return false;
}

// A port no one listens on, for the child's own listener.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// What the child's own listener answers to a GET, body only; the listener
// has a thread of its own, so the window's thread may wait for it.
QByteArray fetch(int port, const QByteArray& path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(5000))
        return "no connection";
    socket.write("GET " + path + " HTTP/1.1\r\nHost: kivo\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply.mid(reply.indexOf("\r\n\r\n") + 4);
}

// The web page's figures and log, once the recorder took two samples.
void printWeb(int port)
{
    const QByteArray metrics = fetch(port, "/metrics");
    for (const QByteArray& line : metrics.split('\n'))
        if (line.startsWith("kivo_samples_taken_total") || line.startsWith("kivo_temperature_celsius") ||
            line.startsWith("kivo_signal_valid"))
            std::printf("%s\n", line.constData());
    const QByteArray log = fetch(port, "/api/log");
    std::printf("%slog lines %d\n", log.constData(), int(log.count('\n')));
}

// The child: the scenario set up, then the main window closed.
int runChild(QApplication& app, const QString& scenario)
{
    if (scenario == "box") // every block's temperature overflows: a repeating error box
        QFile("Kivo.txt").open(QIODevice::WriteOnly) &&
            QFile("Kivo.txt").write("1e20\r\n3332\r\n0\r\n2360\r\n64\r\n0\r\nEOF\r\n");
    WindowOptions options;
    options.source = sourceFor(scenario);
    options.start = true;
    const int port = scenario == "web" ? freePort() : 0;
    if (scenario == "web")
        options.web.http = "127.0.0.1:" + std::to_string(port);
    options.ready = [&scenario, port](MainWindow& mainWindow, RecorderWindow& recorderWindow) {
        recorderWindow.setUnsavedQuestion([](const QString&) { return RecorderWindow::Unsaved::Discard; });
        auto* poll = new QTimer(&mainWindow);
        QObject::connect(poll, &QTimer::timeout, &mainWindow, [&mainWindow, &recorderWindow, poll, scenario, port] {
            if ((scenario == "recorder" || scenario == "web") && !recorderWindow.isVisible()) {
                if (auto* record = mainWindow.findChild<QPushButton*>("btnRecord"); record->isEnabled()) {
                    record->click();
                    recorderWindow.findChild<QPushButton*>("btnStart")->click();
                }
                return;
            }
            const bool ready = scenario == "box"      ? anyBoxShown(mainWindow)
                               : scenario == "outage" ? PanelText(&mainWindow, 0) == "Input lost"
                               : scenario == "web"    ? recorderWindow.recorder().samples() >= 2
                                                      : recorderWindow.isVisible();
            if (!ready)
                return;
            poll->stop();
            if (scenario == "web") {
                printWeb(port);
                std::printf("%s\n", qPrintable(mainWindow.findChild<QLabel*>("lblHub")->text()));
            }
            std::printf("closing\n");
            std::fflush(stdout);
            mainWindow.close();
        });
        poll->start(50);
    };
    return RunWindows(app, options);
}

} // namespace

class TestWindowMode : public QObject {
    Q_OBJECT
private slots:
    void closingTheMainWindowEndsKivo_data()
    {
        // clang-format off
        QTest::addColumn<QString>("scenario");
        QTest::newRow("an error box up") << "box";
        QTest::newRow("the recorder running") << "recorder";
        QTest::newRow("during an input outage") << "outage";
        QTest::newRow("serving the page") << "web";
        // clang-format on
    }

    void closingTheMainWindowEndsKivo()
    {
        QFETCH(QString, scenario);
        QTemporaryDir dir;
        QProcess child;
        child.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.path()); // the recorder's journal
        child.setProcessEnvironment(env);
        EndWithTest(child);
        child.start(QCoreApplication::applicationFilePath(), {"--child", scenario});
        const bool ended = child.waitForFinished(20000);
        const QByteArray out = child.readAllStandardOutput();
        if (!ended)
            child.kill();
        QVERIFY2(out.contains("closing"), out.constData());
        if (scenario == "web") { // the recorder's samples on the page; a reading only while valid
            QVERIFY2(out.contains("kivo_samples_taken_total 2\n") && out.contains("log lines 3\n"), out.constData());
            // Said in the window too, which has no terminal.
            QVERIFY2(out.contains("The page is at http://127.0.0.1:"), out.constData());
            QVERIFY2(out.contains("kivo_signal_valid{sensor=\"1\"} 1\n") ==
                         out.contains("kivo_temperature_celsius{sensor=\"1\"}"),
                     out.constData());
        }
        QVERIFY2(ended, "the process lives on after its main window closed");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--child")
        return runChild(app, QString::fromLocal8Bit(argv[2]));
    TestWindowMode test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_mode.moc"
