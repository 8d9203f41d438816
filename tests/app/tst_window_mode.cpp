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
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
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

bool anyBoxShown(const MainWindow& form1)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    for (QMessageBox* b : form1.findChildren<QMessageBox*>())
        if (b->isVisible())
            return true;
    return false;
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
    options.ready = [&scenario](MainWindow& form1, RecorderWindow& form2) {
        form2.setUnsavedQuestion([](const QString&) { return RecorderWindow::Unsaved::Discard; });
        auto* poll = new QTimer(&form1);
        QObject::connect(poll, &QTimer::timeout, &form1, [&form1, &form2, poll, scenario] {
            if (scenario == "recorder" && !form2.isVisible()) {
                if (auto* record = form1.findChild<QPushButton*>("btnRecord"); record->isEnabled()) {
                    record->click();
                    form2.findChild<QPushButton*>("btnStart")->click();
                }
                return;
            }
            const bool ready = scenario == "box"      ? anyBoxShown(form1)
                               : scenario == "outage" ? PanelText(&form1, 0) == "Input lost"
                                                      : form2.isVisible();
            if (!ready)
                return;
            poll->stop();
            std::printf("closing\n");
            std::fflush(stdout);
            form1.close();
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
