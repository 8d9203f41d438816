// SPDX-License-Identifier: GPL-3.0-or-later
// kivo --record as a user runs it: the lines it leaves on the disk, however it
// ends, and the one sentence it says when it cannot run.
#include "measure/timed_log.h"
#include "measure/timed_log_file.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The log's samples; fails the test on a line that is not whole.
QList<kivo::TimedSample> samplesIn(const QString& path)
{
    QList<kivo::TimedSample> out;
    const QByteArray text = ReadFile(path);
    if (!text.endsWith('\n')) {
        qWarning("the log does not end with a whole line");
        return {};
    }
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    if (lines.value(0) != "time,sample,temperature_C,valid" &&
        lines.value(0) != "time,sample,temperature_C,valid,temperature_2_C,valid_2") {
        qWarning("no header");
        return {};
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        kivo::TimedSample s;
        if (!kivo::ParseTimedLogLine(lines[i].toStdString(), s)) {
            qWarning("not a log line: %s", lines[i].constData());
            return {};
        }
        out << s;
    }
    return out;
}

std::unique_ptr<QProcess> startKivo(const QStringList& args, const QString& dir,
                                    const QList<std::pair<QString, QString>>& extraEnv = {})
{
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : extraEnv)
        env.insert(name, value);
    // It runs where there is no display at all.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    p->setProcessEnvironment(env);
    StartKivo(*p, KIVO_BINARY, args);
    p->waitForStarted();
    return p;
}

// Waits until the log holds `samples` samples.
bool waitForSamples(const QString& path, int samples, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (ReadFile(path).count('\n') >= samples + 1)
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

class TestRecord : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("before"); // the --out file's text; "-": none
        QTest::addColumn<QString>("says");
        const QByteArray none = "-";
        const QStringList rec = {"--record", "simulate:21.5", "--every"};
        // clang-format off
        QTest::newRow("bad interval") << rec + QStringList{"0:0:0", "--out", "log.csv"} << none << "'0:0:0' is not a valid time between samples";
        QTest::newRow("unwritable --out") << rec + QStringList{"1", "--out", "no/such/folder/log.csv"} << none << "cannot write to 'no/such/folder/log.csv'";
        QTest::newRow("--out is a folder") << rec + QStringList{"1", "--out", "."} << none << "'.' is not a plain file; --out names a file for the log";
        QTest::newRow("missing sound file") << QStringList{"--record", "gone.wav", "--every", "1", "--out", "log.csv"} << none << "'gone.wav' does not exist";
        QTest::newRow("someone else's file") << rec + QStringList{"1", "--out", "log.csv"} << QByteArray("name,age\nbob,3\n") << "'log.csv' is not a log of kivo --record";
        QTest::newRow("a FIFO") << rec + QStringList{"1", "--out", "log.csv"} << QByteArray("fifo") << "'log.csv' is not a plain file";
        QTest::newRow("another run writes it") << rec + QStringList{"1", "--out", "log.csv"} << QByteArray("locked")
                                               << "'log.csv' is being written by another kivo --record";
        QTest::newRow("no date field") << rec + QStringList{"1", "--out", "log-%s.csv"} << none << "'%s' in the --out name 'log-%s.csv' is no date field";
        // Qt's own options go to the window's application object, which takes them out before the line is read.
        QTest::newRow("Qt's options, then a wrong one") << QStringList{"-platform", "offscreen", "-style", "Fusion", "-reverse", "--fast"} << none << "unknown option '--fast'";
        QTest::newRow("an option of another mode") << QStringList{"--record", "simulate", "--every", "1", "--start"} << none << "--start goes with the window";
        QTest::newRow("bad broker, to standard output") << rec + QStringList{"1", "--mqtt", "http://hub"} << none << "'http://hub' is not a broker's address";
        QTest::newRow("the broker's own topic") << rec + QStringList{"1", "--mqtt", "mqtt://localhost", "--mqtt-topic", "$SYS/kivo"} << none << "'$SYS/kivo' cannot be a topic";
        QTest::newRow("a limit that never rings") << rec + QStringList{"1", "--alarm-above", "nan"} << none << "--alarm-above needs a temperature";
        QTest::newRow("an endless limit") << rec + QStringList{"1", "--alarm-below", "-inf"} << none << "--alarm-below needs a temperature";
        QTest::newRow("a missing alarm program") << rec + QStringList{"1", "--on-alarm", "no-such-program-here", "--out", "log.csv"} << none << "the alarm program 'no-such-program-here' is not there";
        QTest::newRow("an alarm program that cannot run") << rec + QStringList{"1", "--on-alarm", "./short.txt", "--out", "log.csv"} << none << "the alarm program './short.txt' cannot be run";
        QTest::newRow("settings: a folder") << rec + QStringList{"1", "--settings", "."} << none << "'.' is a folder; --settings names the calibration file";
        QTest::newRow("settings: one line") << rec + QStringList{"1", "--settings", "short.txt", "--out", "log.csv"} << none << "%1/short.txt, line 2: the file ends there";
        QTest::newRow("settings: fails at the first block") << rec + QStringList{"1", "--settings", "huge.txt"} << none << "the calibration of %1/huge.txt fails on this signal: Floating point overflow";
        QTest::newRow("settings: a negative average") << rec + QStringList{"1", "--settings", "negative.txt", "--out", "log.csv"} << none << "%1/negative.txt, line 5: '-5' is not a running average";
        // clang-format on
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, before);
        QFETCH(QString, says);
        says = says.contains("%1") ? says.arg(dir.path()) : says;
        WriteFile(dir.filePath("short.txt"), "26\r\n");
        WriteFile(dir.filePath("huge.txt"), "1e300\r\n2360.0000001\r\n0\r\n2360\r\n4\r\n0\r\nEOF\r\n");
        WriteFile(dir.filePath("negative.txt"), "26\r\n3332\r\n0\r\n2360\r\n-5\r\n0\r\nEOF\r\n");
        const QString out = dir.filePath("log.csv");
        QFile::remove(out);
        std::unique_ptr<kivo::TimedLogFile> writer; // another run, holding the log
        if (before == "fifo")
            QCOMPARE(::mkfifo(out.toLocal8Bit().constData(), 0600), 0);
        else if (before == "locked")
            QVERIFY((writer = std::make_unique<kivo::TimedLogFile>(out.toStdString()))->open({}));
        else if (before != "-")
            WriteFile(out, before);
        auto p = startKivo(args, dir.path());
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 2);
        const QString err = QString::fromLocal8Bit(p->readAllStandardError());
        // One sentence of Kivo's (the window's platform may add a word of Qt's before it).
        // Which calibration it uses may be said first.
        QStringList lines = err.trimmed().split('\n');
        if (lines.size() > 1 && lines.first().startsWith("kivo: the calibration of ") && lines.first().endsWith('.'))
            lines.removeFirst();
        QVERIFY2(lines.last().startsWith("kivo: " + says) && lines.join('\n').count("kivo:") == 1, qPrintable(err));
        QCOMPARE(p->readAllStandardOutput(), QByteArray());
        // Nothing half-written: no file where there was none, the user's file as it was.
        if (before == "fifo" || before == "locked") {
            QVERIFY(QFileInfo(out).size() <= 32); // the FIFO, or the other run's header alone
            QFile::remove(out);
            return;
        }
        QCOMPARE(ReadFile(out), before == "-" ? QByteArray("<missing>") : before);
    }

    void windowWithoutDisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("no display at all") << QString();
        QTest::newRow("a display that is not there") << ":999";
    }

    void windowWithoutDisplay()
    {
        QFETCH(QString, display);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        StartKivo(p, KIVO_BINARY, {"--input", "simulate"});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit); // no abort
        QCOMPARE(p.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("kivo: the window needs a display") && err.contains("kivo --record") &&
                     err.contains("kivo --analyse"),
                 qPrintable(err));
    }

    // The runs take real seconds; they run side by side, with a short running
    // average in their own settings file, which settles in about a second
    // (the design's takes some 21 s).
    void runs()
    {
        WriteFile(dir.filePath("fast.txt"), "26\r\n3332\r\n0\r\n2360\r\n4\r\n0\r\nEOF\r\n");
        const QString calibration = QString("kivo: the calibration of %1.\n").arg(dir.filePath("fast.txt"));
        const QStringList every = {"--record", "simulate:21.5", "--every", "0:0:1", "--settings", "fast.txt"};
        const QString timed = dir.filePath("timed.csv"), killed = dir.filePath("killed.csv"),
                      stopped = dir.filePath("stopped.csv");
        auto forRun = startKivo(every + QStringList{"--for", "0:0:12", "--out", timed}, dir.path());
        auto killRun = startKivo(every + QStringList{"--out", killed}, dir.path());
        auto termRun = startKivo(every + QStringList{"--out", stopped}, dir.path());
        auto stdoutRun = startKivo(every + QStringList{"--for", "0:0:2"}, dir.path());
        // An alarm: the reading stays above the limit for the delay.
        const QString script = dir.filePath("on-alarm.sh"), args = dir.filePath("alarm-args.txt");
        // It talks on standard output and reads standard input, and looks for the broker's password.
        WriteFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + args.toLocal8Bit() + "\"\necho >> \"" +
                              args.toLocal8Bit() + "\"\necho noise from the alarm program\nread line\nenv > \"" +
                              dir.filePath("alarm-env.txt").toLocal8Bit() + "\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto alarmRun = startKivo({"--record", "simulate:35", "--every", "0:0:1", "--for", "0:0:13", "--settings",
                                   "fast.txt", "--alarm-above", "30", "--on-alarm", script},
                                  dir.path(), {{"KIVO_MQTT_USER", "user"}, {"KIVO_MQTT_PASSWORD", "secret"}});

        // SIGKILL five seconds into the recording: the lines taken are all there, whole.
        QVERIFY(waitForSamples(killed, 5, 60000));
        QVERIFY(SignalChild(*killRun, SIGKILL));
        QVERIFY(killRun->waitForFinished(5000));
        const QList<kivo::TimedSample> afterKill = samplesIn(killed);
        QVERIFY2(std::abs(afterKill.size() - 5) <= 1, qPrintable(QString::number(afterKill.size())));

        // The log removed under the run: it goes on in a new file, with its
        // header, the numbers going on, and says so once.
        QVERIFY(waitForSamples(stopped, 2, 10000));
        QVERIFY(QFile::remove(stopped));
        QVERIFY(waitForSamples(stopped, 1, 5000));
        // SIGTERM: a clean end, exit code 0, every line whole.
        QVERIFY(SignalChild(*termRun, SIGTERM));
        QVERIFY(termRun->waitForFinished(5000));
        QCOMPARE(termRun->exitStatus(), QProcess::NormalExit);
        QCOMPARE(termRun->exitCode(), 0);
        const QList<kivo::TimedSample> afterRemoval = samplesIn(stopped);
        QVERIFY(!afterRemoval.isEmpty() && afterRemoval.first().number >= 2);
        QCOMPARE(QString::fromLocal8Bit(termRun->readAllStandardError()),
                 calibration +
                     QString("kivo: '%1' was moved or removed; the log goes on in a new '%1'.\n").arg(stopped));

        // Standard output: the header and a line per sample, nothing else.
        QVERIFY(stdoutRun->waitForFinished(60000));
        QCOMPARE(stdoutRun->exitCode(), 0);
        const QList<QByteArray> printed = stdoutRun->readAllStandardOutput().split('\n');
        QCOMPARE(printed.size(), 4); // header, two samples, the end of the last line
        QCOMPARE(printed[0], QByteArray("time,sample,temperature_C,valid"));
        // Not a terminal: no status line, only which calibration it uses.
        QCOMPARE(QString::fromLocal8Bit(stdoutRun->readAllStandardError()), calibration);

        // The alarm: one line when it starts, the program run with the event,
        // the temperature and the time.
        QVERIFY(alarmRun->waitForFinished(60000));
        QCOMPARE(alarmRun->exitCode(), 0);
        const QStringList said =
            QString::fromLocal8Bit(alarmRun->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(said.value(0), QString("kivo: the calibration of %1.").arg(dir.filePath("fast.txt")));
        QVERIFY2(said.size() == 3 && said[1].startsWith("kivo: alarm: too high, 3") &&
                     said[2] == "noise from the alarm program",
                 qPrintable(said.join('\n')));
        // The log on standard output stays a log; the program never saw the password.
        const QList<QByteArray> logged = alarmRun->readAllStandardOutput().split('\n');
        QCOMPARE(logged.value(0), QByteArray("time,sample,temperature_C,valid"));
        for (qsizetype i = 1; i + 1 < logged.size(); ++i) {
            kivo::TimedSample sample;
            QVERIFY2(kivo::ParseTimedLogLine(logged[i].toStdString(), sample), logged[i].constData());
        }
        QVERIFY(logged.size() >= 12);
        const QByteArray env = ReadFile(dir.filePath("alarm-env.txt"));
        QVERIFY(env.contains("KIVO_EVENT=high-start"));
        QVERIFY2(!env.contains("secret") && !env.contains("KIVO_MQTT"), env.constData());
        const QList<QByteArray> ran = ReadFile(args).split('|');
        QVERIFY2(ran.size() == 4 && ran[0] == "high-start" && ran[1].startsWith("3") && ran[2].size() == 29,
                 ReadFile(args).constData());

        // An earlier log is continued: one header, the numbers go on.
        auto again = startKivo(every + QStringList{"--for", "0:0:2", "--out", killed}, dir.path());

        // --for 12 s: 12 lines, one second apart, valid, at the simulated temperature.
        QVERIFY(forRun->waitForFinished(90000));
        QCOMPARE(forRun->exitCode(), 0);
        const QList<kivo::TimedSample> s = samplesIn(timed);
        QVERIFY2(std::abs(s.size() - 12) <= 1, qPrintable(QString::number(s.size())));
        for (qsizetype i = 0; i < s.size(); ++i) {
            QCOMPARE(s[i].number, i);
            QVERIFY(s[i].valid);
            QVERIFY2(std::abs(*s[i].temperature - 21.5) < 0.3, qPrintable(QString::number(*s[i].temperature)));
            if (i > 0) {
                const qint64 step = s[i].utcMs - s[i - 1].utcMs;
                QVERIFY2(std::abs(step - 1000) <= 150, qPrintable(QString::number(step)));
            }
        }
        const qint64 ago = QDateTime::currentMSecsSinceEpoch() - s.last().utcMs;
        QVERIFY2(ago >= 0 && ago < 10000, "the times are the wall clock's");

        QVERIFY(again->waitForFinished(60000));
        QCOMPARE(again->exitCode(), 0);
        const QList<kivo::TimedSample> continued = samplesIn(killed);
        QCOMPARE(continued.size(), afterKill.size() + 2);
        for (qsizetype i = 0; i < continued.size(); ++i)
            QCOMPARE(continued[i].number, i);
    }

    // Two sensors: both in every sample, each with its own calibration file and
    // its own alarms, and a log of one sensor never continued with two.
    void twoSensors()
    {
        const QByteArray fast = "26\r\n3332\r\n0\r\n2360\r\n4\r\n0\r\nEOF\r\n";
        WriteFile(dir.filePath("pair.txt"), fast);
        WriteFile(dir.filePath("pair.sensor2.txt"), fast);
        const QString script = dir.filePath("on-alarm-2.sh"), env = dir.filePath("alarm-2-env.txt");
        WriteFile(script, "#!/bin/sh\nenv > \"" + env.toLocal8Bit() + "\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString log = dir.filePath("two.csv");
        auto run =
            startKivo({"--record", "simulate:21.5,35", "--every", "0:0:1", "--for", "0:0:13", "--settings", "pair.txt",
                       "--out", log, "--alarm-above", "30", "--alarm-above", "2:33", "--on-alarm", script},
                      dir.path());
        QVERIFY(run->waitForFinished(90000));
        QCOMPARE(run->exitCode(), 0);
        const QStringList said = QString::fromLocal8Bit(run->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(said.value(0), QString("kivo: sensor 1: the calibration of %1.").arg(dir.filePath("pair.txt")));
        QCOMPARE(said.value(1),
                 QString("kivo: sensor 2: the calibration of %1.").arg(dir.filePath("pair.sensor2.txt")));
        // Only the second is above its limit.
        QVERIFY2(said.size() == 3 && said[2].startsWith("kivo: alarm: sensor 2 too high, 3"),
                 qPrintable(said.join('\n')));
        const QByteArray ran = ReadFile(env);
        QVERIFY2(ran.contains("KIVO_EVENT=sensor2-high-start") && ran.contains("KIVO_SENSOR=2"), ran.constData());

        QCOMPARE(ReadFile(log).split('\n').value(0),
                 QByteArray("time,sample,temperature_C,valid,temperature_2_C,valid_2"));
        const QList<kivo::TimedSample> s = samplesIn(log);
        QVERIFY2(std::abs(s.size() - 13) <= 1, qPrintable(QString::number(s.size())));
        for (const kivo::TimedSample& sample : s) {
            QVERIFY(sample.valid && sample.second && sample.second->valid);
            QVERIFY2(std::abs(*sample.temperature - 21.5) < 0.3 && std::abs(*sample.second->temperature - 35) < 0.3,
                     qPrintable(QString::fromStdString(kivo::TimedLogLine(sample))));
        }

        // One sensor's log and two sensors' do not mix: the file stays as it was.
        const QByteArray before = ReadFile(log);
        auto one = startKivo({"--record", "simulate:21.5", "--every", "0:0:1", "--out", log}, dir.path());
        QVERIFY(one->waitForFinished(30000));
        QCOMPARE(one->exitCode(), 2);
        QVERIFY(QString::fromLocal8Bit(one->readAllStandardError())
                    .contains(
                        QString("'%1' is a log of two sensors; a log of one sensor needs a file of its own").arg(log)));
        QCOMPARE(ReadFile(log), before);
    }

    // The service manager, played here: a datagram socket as NOTIFY_SOCKET
    // and a two-second watchdog. Ready once the input is open, the watchdog
    // fed every second from the event loop, a status with the samples,
    // stopping at SIGTERM; without the socket the same run says nothing more.
    void serviceManager()
    {
        WriteFile(dir.filePath("fast.txt"), "26\r\n3332\r\n0\r\n2360\r\n4\r\n0\r\nEOF\r\n");
        const QString path = dir.filePath("notify");
        const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        QVERIFY(sock >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
        QCOMPARE(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const QStringList args = {"--record", "simulate:21.5", "--every", "0:0:1", "--settings", "fast.txt"};
        auto k = startKivo(args, dir.path(), {{"NOTIFY_SOCKET", path}, {"WATCHDOG_USEC", "2000000"}});
        QStringList heard;
        QList<qint64> watchdogAt;
        QElapsedTimer t;
        t.start();
        const auto listen = [&] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(sock, buffer, sizeof buffer, 0)) > 0) {
                const QString message = QString::fromUtf8(buffer, int(n));
                heard << message;
                if (message == "WATCHDOG=1")
                    watchdogAt << t.elapsed();
            }
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                listen();
                return watchdogAt.size() >= 4 && heard.join('\n').contains(" samples");
            },
            60000));
        QVERIFY(SignalChild(*k, SIGTERM));
        QVERIFY(k->waitForFinished(10000));
        listen();
        ::close(sock);
        QCOMPARE(k->exitCode(), 0);
        const QString all = heard.join('\n');
        const auto ready =
            std::find_if(heard.begin(), heard.end(), [](const QString& m) { return m.startsWith("READY=1"); });
        QVERIFY2(ready != heard.end() && ready->startsWith("READY=1\nSTATUS=settling"), qPrintable(all));
        QVERIFY(std::none_of(heard.begin(), ready, [](const QString& m) { return m.contains("samples"); }));
        QVERIFY2(heard.last() == "STOPPING=1", qPrintable(all));
        for (qsizetype i = 1; i < watchdogAt.size(); ++i)
            QVERIFY2(watchdogAt[i] - watchdogAt[i - 1] <= 1500, qPrintable(all));
        QVERIFY2(all.contains(QRegularExpression("STATUS=21\\.\\d\\d C at \\d\\d:\\d\\d:\\d\\d, \\d+ samples")),
                 qPrintable(all));

        // A manager that never reads its socket: the samples go on, and SIGTERM
        // ends the run at once.
        const QString deaf = dir.filePath("deaf");
        const int deafSock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        QVERIFY(deafSock >= 0);
        const int small = 1;
        ::setsockopt(deafSock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::strncpy(address.sun_path, deaf.toLocal8Bit().constData(), sizeof address.sun_path - 1);
        QCOMPARE(::bind(deafSock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        auto stuck = startKivo(args, dir.path(), {{"NOTIFY_SOCKET", deaf}, {"WATCHDOG_USEC", "200000"}});
        QByteArray logged;
        QVERIFY(QTest::qWaitFor(
            [&] {
                logged += stuck->readAllStandardOutput();
                return logged.count('\n') >= 5; // the header and four samples, on a full socket
            },
            60000));
        QVERIFY(SignalChild(*stuck, SIGTERM));
        QVERIFY2(stuck->waitForFinished(2000), "SIGTERM did not end the run within 2 s");
        QCOMPARE(stuck->exitCode(), 0);
        ::close(deafSock);

        // Without the socket: the log and the one line on standard error, as always.
        auto plain = startKivo(args + QStringList{"--for", "0:0:2"}, dir.path());
        QVERIFY(plain->waitForFinished(60000));
        QCOMPARE(plain->exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(plain->readAllStandardError()),
                 QString("kivo: the calibration of %1.\n").arg(dir.filePath("fast.txt")));
        QCOMPARE(plain->readAllStandardOutput().count('\n'), 3);
    }
};

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
