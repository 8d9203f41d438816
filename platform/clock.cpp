// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock.h"

#include <chrono>
#include <ctime>

#ifdef __linux__
#include <time.h>
#endif

namespace kivo {

std::int64_t SystemClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::monotonicMs() const
{
#ifdef __linux__
    // The boot-time clock includes time spent suspended, so a suspend is seen
    // as the stall it is instead of silently shifting the whole grid.
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
        return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

CivilTime SystemClock::local(std::int64_t ms) const
{
    // Floor division: a time before 1970 still has its milliseconds in 0..999.
    std::int64_t secs = ms / 1000;
    int msec = static_cast<int>(ms % 1000);
    if (msec < 0) {
        msec += 1000;
        --secs;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm lt{};
    std::tm ut{};
#ifdef _WIN32
    localtime_s(&lt, &t);
    gmtime_s(&ut, &t);
#else
    localtime_r(&t, &lt);
    gmtime_r(&t, &ut);
#endif
    CivilTime c{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, msec};
    // The offset is the local reading minus the UTC reading of the same moment,
    // both taken as if they were UTC; it holds daylight saving as it was then.
    lt.tm_isdst = 0;
    ut.tm_isdst = 0;
#ifdef _WIN32
    const std::time_t asLocal = _mkgmtime(&lt), asUtc = _mkgmtime(&ut);
#else
    const std::time_t asLocal = timegm(&lt), asUtc = timegm(&ut);
#endif
    c.utcOffsetMinutes = static_cast<int>((asLocal - asUtc) / 60);
    return c;
}

} // namespace kivo
