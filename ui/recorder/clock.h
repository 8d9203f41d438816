#pragma once
// The recorder's time: a monotonic timeline for the schedule (it never steps,
// and on Linux it goes on counting while the machine is suspended), and the
// wall clock (milliseconds since 1970 UTC) with its local reading for what the
// user sees. Tests set both.
#include "platform/date_time_text.h"

#include <QtGlobal>

namespace kivo {

class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
    virtual qint64 monotonicMs() const = 0;
    virtual CivilTime local(qint64 ms) const = 0;
};

class SystemClock : public Clock {
public:
    qint64 nowMs() const override;
    qint64 monotonicMs() const override;
    CivilTime local(qint64 ms) const override;
};

} // namespace kivo
