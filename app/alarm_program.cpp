// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/alarm_program.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

namespace kivo {

namespace {
// The program and whatever it started: a group of their own, ended together.
void endAll(QProcess* p)
{
#ifndef _WIN32
    // processId() is 0 while nothing runs, and kill() on group 0 would hit Kivo's own group, hence
    // the test. The minus sign addresses the whole group that run() sets up with setpgid.
    if (p->processId() > 0)
        ::kill(-static_cast<pid_t>(p->processId()), SIGKILL);
#endif
    // Needed on Unix too: if the child has not yet reached its setpgid, the group does not exist
    // and only this call ends it.
    p->kill();
}
} // namespace

// `err` is borrowed: it is written to and never closed here, so it must stay open as long as this
// object and its processes live.
AlarmProgram::AlarmProgram(std::string program, std::FILE* err, int timeoutMs, QObject* parent)
    : QObject(parent), program_(std::move(program)), err_(err), timeoutMs_(timeoutMs)
{}

// Programs still running are ended here, while err_ and timeoutMs_ still exist, because the signal
// handlers read them. QObject's destructor then deletes the QProcess children.
AlarmProgram::~AlarmProgram()
{
    finish(0);
}

std::string AlarmProgram::EventName(const AlarmEvent& event)
{
    const char* kind = event.kind == AlarmKind::Low ? "low" : event.kind == AlarmKind::High ? "high" : "quiet";
    // The second sensor's are told apart; the first's keep their names.
    return std::string(event.sensor == 2 ? "sensor2-" : "") + kind + (event.started ? "-start" : "-end");
}

void AlarmProgram::run(const AlarmEvent& event, const std::string& isoTime)
{
    // Without a reading the text stays empty but is still passed, so the time remains the third
    // argument. 4.5 becomes "4.50".
    char temp[32] = "";
    if (event.celsius)
        std::snprintf(temp, sizeof temp, "%.2f", *event.celsius);
    const QString name = QString::fromStdString(EventName(event));
    auto* p = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The broker's secrets are Kivo's, not the program's.
    env.remove(QStringLiteral("KIVO_MQTT_USER"));
    env.remove(QStringLiteral("KIVO_MQTT_PASSWORD"));
    env.insert(QStringLiteral("KIVO_EVENT"), name);
    env.insert(QStringLiteral("KIVO_SENSOR"), QString::number(std::max(event.sensor, 1)));
    env.insert(QStringLiteral("KIVO_TEMPERATURE"), QString::fromLatin1(temp));
    env.insert(QStringLiteral("KIVO_TIME"), QString::fromStdString(isoTime));
    p->setProcessEnvironment(env);
    // Nothing to read, and what it prints goes to standard error: standard
    // output may be the log, and a line of its own there would break it.
    p->setStandardInputFile(QProcess::nullDevice());
#ifndef _WIN32
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
    // setpgid(0, 0) makes the group's number equal the process id, which endAll relies on.
    p->setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    });
#else
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setStandardOutputFile(QProcess::nullDevice());
#endif
    auto* limit = new QTimer(p);
    limit->setSingleShot(true);
    const std::string program = program_;
    QObject::connect(limit, &QTimer::timeout, p, [this, p, program] {
        // The limit is rounded up to whole seconds: 30000 ms gives 30, and 500 ms gives 1 instead
        // of 0.
        std::fprintf(err_, "kivo: the alarm program '%s' ran longer than %d s; it was ended.\n", program.c_str(),
                     (timeoutMs_ + 999) / 1000);
        endAll(p);
    });
    // A program that never started emits no finished(), so it is reported and deleted here. Other
    // errors are left to the handler below.
    QObject::connect(p, &QProcess::errorOccurred, p, [this, p, program](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            std::fprintf(err_, "kivo: the alarm program '%s' did not start: %s.\n", program.c_str(),
                         qPrintable(p->errorString()));
            p->deleteLater();
        }
    });
    QObject::connect(p, &QProcess::finished, p, [this, p, program](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code != 0)
            std::fprintf(err_, "kivo: the alarm program '%s' failed with exit code %d.\n", program.c_str(), code);
        p->deleteLater();
    });
    p->start(QString::fromLocal8Bit(program_.c_str()),
             {name, QString::fromLatin1(temp), QString::fromStdString(isoTime)});
    // A failed start only schedules p's deletion, so `limit`, its child, is still there at this
    // line.
    limit->start(timeoutMs_);
}

Result<> AlarmProgram::Check(const std::string& program)
{
    const QString name = QString::fromLocal8Bit(program.c_str());
    const QString found = name.contains(QLatin1Char('/')) ? name : QStandardPaths::findExecutable(name);
    const QFileInfo info(found);
    if (found.isEmpty() || !info.exists())
        return Failure{Fault::NotFound, "the alarm program '" + program + "' is not there" +
                                            (name.contains(QLatin1Char('/')) ? "" : " (not found on the PATH)")};
    // A folder can count as executable, so isFile() is asked as well.
    if (!info.isFile() || !info.isExecutable())
        return Failure{Fault::NotPlain,
                       "the alarm program '" + program + "' cannot be run: it is not an executable file"};
    return {};
}

// The grace is given to each program in turn: two that hang take up to 4 s with 2000 ms. The
// handlers use deleteLater, so the pointers in the list stay valid during the waits.
void AlarmProgram::finish(int graceMs)
{
    for (QProcess* p : findChildren<QProcess*>()) {
        if (p->state() == QProcess::NotRunning)
            continue;
        if (!p->waitForFinished(graceMs)) {
            endAll(p);
            p->waitForFinished(1000);
        }
    }
}

} // namespace kivo
