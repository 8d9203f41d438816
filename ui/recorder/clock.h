#pragma once
// The recorder's time: a continuous timeline for the schedule (milliseconds
// since 1970 UTC, untouched by daylight-saving changes) and its local reading
// for what the user sees. Tests set it.
#include "date_time_text.h"

#include <QtGlobal>

namespace kivo {

class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
    virtual CivilTime local(qint64 ms) const = 0;
};

class SystemClock : public Clock {
public:
    qint64 nowMs() const override;
    CivilTime local(qint64 ms) const override;
};

} // namespace kivo
