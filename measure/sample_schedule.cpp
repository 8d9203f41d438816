// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/sample_schedule.h"

#include <algorithm>

namespace kivo {

void SampleSchedule::restart(std::int64_t nowMs, std::int64_t intervalMs, bool dueAtOnce)
{
    origin_ = nowMs;
    interval_ = std::max<std::int64_t>(intervalMs, 0);
    step_ = dueAtOnce || interval_ == 0 ? 0 : 1;
}

bool SampleSchedule::tick(std::int64_t nowMs)
{
    if (nowMs < dueMs())
        return false;
    if (interval_ == 0)
        return true;
    ++step_;
    // More than a whole interval behind even after this sample: a stall. Go on
    // at the first grid point after now.
    if (dueMs() <= nowMs - interval_)
        step_ = (nowMs - origin_) / interval_ + 1;
    return true;
}

std::int64_t SampleSchedule::msUntilDue(std::int64_t nowMs) const
{
    return std::max<std::int64_t>(dueMs() - nowMs, 0);
}

} // namespace kivo
