#pragma once
// Signals to a test's child process. A QProcess that never started has the
// process id 0, and kill(0, ...) signals the whole process group, the test
// runner with it: a child is only ever signalled by its own id.
#include <QProcess>
#include <QString>
#include <QTest>

#include <QStringList>

#include <signal.h>

// Starts `binary`, a program of this build; where the host cannot run the
// build's programs itself (arm64 ones on x86-64 without binfmt), through the
// runner KIVO_RUNNER names (qemu-aarch64-static), which passes signals on.
inline void StartKivo(QProcess& p, const QString& binary, const QStringList& args)
{
    const QString runner = qEnvironmentVariable("KIVO_RUNNER");
    if (runner.isEmpty())
        p.start(binary, args);
    else
        p.start(runner, QStringList{binary} + args);
}

// True when `sig` reached the child; else the reason is logged and false
// returned, for QVERIFY.
[[nodiscard]] inline bool SignalChild(const QProcess& p, int sig)
{
    const qint64 pid = p.processId();
    if (pid <= 0) {
        qWarning("%s never started: %s", qPrintable(p.program()), qPrintable(p.errorString()));
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), sig) != 0) {
        qWarning("%s (process %lld) could not be signalled", qPrintable(p.program()), pid);
        return false;
    }
    return true;
}
