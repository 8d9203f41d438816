#include "app/alarm_program.h"

#include <QProcess>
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
    if (p->processId() > 0)
        ::kill(-static_cast<pid_t>(p->processId()), SIGKILL);
#endif
    p->kill();
}
} // namespace

AlarmProgram::AlarmProgram(std::string program, std::FILE* err, int timeoutMs, QObject* parent)
    : QObject(parent), program_(std::move(program)), err_(err), timeoutMs_(timeoutMs)
{}

AlarmProgram::~AlarmProgram()
{
    finish(0);
}

std::string AlarmProgram::EventName(const AlarmEvent& event)
{
    const char* kind = event.kind == AlarmKind::Low ? "low" : event.kind == AlarmKind::High ? "high" : "quiet";
    return std::string(kind) + (event.started ? "-start" : "-end");
}

void AlarmProgram::run(const AlarmEvent& event, const std::string& isoTime)
{
    char temp[32] = "";
    if (event.celsius)
        std::snprintf(temp, sizeof temp, "%.2f", *event.celsius);
    const QString name = QString::fromStdString(EventName(event));
    auto* p = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KIVO_EVENT"), name);
    env.insert(QStringLiteral("KIVO_TEMPERATURE"), QString::fromLatin1(temp));
    env.insert(QStringLiteral("KIVO_TIME"), QString::fromStdString(isoTime));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->setInputChannelMode(QProcess::ForwardedInputChannel);
#ifndef _WIN32
    p->setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    auto* limit = new QTimer(p);
    limit->setSingleShot(true);
    const std::string program = program_;
    QObject::connect(limit, &QTimer::timeout, p, [this, p, program] {
        std::fprintf(err_, "kivo: the alarm program '%s' ran longer than %d s; it was ended.\n", program.c_str(),
                     (timeoutMs_ + 999) / 1000);
        endAll(p);
    });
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
    limit->start(timeoutMs_);
}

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
