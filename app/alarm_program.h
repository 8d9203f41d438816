// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --on-alarm PROGRAM: run once for every start and end of an alarm, directly
// (never through a shell, so nothing in a reading or a name can become a
// command), with the event, the temperature and the time as its arguments
// and in its environment. It reads nothing, prints to standard error and
// never sees the broker's password. One that fails is reported; one that
// hangs is ended after 30 s. Neither ever holds up the logging.
#include "measure/alarm_rules.h"
#include "platform/result.h"

#include <QObject>

#include <cstdio>
#include <string>

namespace kivo {

class AlarmProgram : public QObject {
public:
    AlarmProgram(std::string program, std::FILE* err, int timeoutMs = 30000, QObject* parent = nullptr);
    ~AlarmProgram() override;
    Q_DISABLE_COPY_MOVE(AlarmProgram)

    // A program that is there and can be run; checked before a run starts,
    // so that no alarm is lost to a typing error.
    static Result<> Check(const std::string& program);
    // "high-start", "quiet-end", ...: the first argument.
    static std::string EventName(const AlarmEvent& event);
    // `isoTime`: when it happened, as the log writes times.
    void run(const AlarmEvent& event, const std::string& isoTime);
    // Running ones are given a moment, then ended (the run is over).
    void finish(int graceMs = 2000);

private:
    std::string program_;
    std::FILE* err_;
    int timeoutMs_;
};

} // namespace kivo
