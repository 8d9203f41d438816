// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starting a test's child process, and signalling it. A QProcess that never started has the
// process id 0, and kill(0, ...) signals the whole process group, the test
// runner with it: a child is only ever signalled by its own id.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// The child ends with the test that started it, pass or fail: the kernel
// kills it when the test's process goes (a failed check that returns early
// and destroys its QProcess, a crash, a timeout that kills the test), so no
// kivo or broker is left running for good. Set before start().
inline void EndWithTest(QProcess& p)
{
    const pid_t test = ::getpid();
    p.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test) // the test ended while this child started
            ::_exit(127);
    });
}

// Starts `binary`, a program of this build. KIVO_TEST_BINARY puts another
// build's kivo in its place, and KIVO_RUNNER (a command line) runs it where
// the host cannot by itself: this machine's tests against an arm64 kivo,
// through "qemu-aarch64-static -L ROOT", which passes signals on.
inline void StartKivo(QProcess& p, const QString& binary, const QStringList& args)
{
    const QString other = qEnvironmentVariable("KIVO_TEST_BINARY");
    const QString program = other.isEmpty() ? binary : other;
    EndWithTest(p);
    QStringList runner = QProcess::splitCommand(qEnvironmentVariable("KIVO_RUNNER"));
    if (runner.isEmpty()) {
        p.start(program, args);
        return;
    }
    const QString first = runner.takeFirst();
    p.start(first, runner + QStringList{program} + args);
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
