// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/alarm_rules.h"

#include <algorithm>

namespace kivo {

std::string AlarmWords(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::Low: return "too low";
    case AlarmKind::High: return "too high";
    case AlarmKind::Quiet: break;
    }
    return "no reading";
}

std::string AlarmWords(const AlarmEvent& event)
{
    const std::string words = AlarmWords(event.kind);
    return event.sensor > 0 ? "sensor " + std::to_string(event.sensor) + " " + words : words;
}

AlarmSettings AlarmRules::Floored(AlarmSettings s)
{
    s.hysteresis = std::max(s.hysteresis, MinAlarmHysteresis);
    s.delayMs = std::clamp(s.delayMs, MinAlarmDelayMs, MaxAlarmTimeMs);
    s.quietMs = std::clamp<std::int64_t>(s.quietMs, 0, MaxAlarmTimeMs);
    return s;
}

void AlarmRules::change(const AlarmSettings& settings, std::int64_t monoMs, std::vector<AlarmEvent>& out)
{
    const AlarmSettings next = Floored(settings);
    const bool timing = next.hysteresis == settings_.hysteresis && next.delayMs == settings_.delayMs;
    auto renew = [&](AlarmKind kind, bool same) {
        if (same)
            return;
        if (limit(kind).active)
            out.push_back({kind, false, last_});
        limit(kind) = Limit{};
    };
    renew(AlarmKind::Low, timing && next.low == settings_.low);
    renew(AlarmKind::High, timing && next.high == settings_.high);
    const bool quietSame = next.quietMs == settings_.quietMs;
    renew(AlarmKind::Quiet, quietSame);
    if (!quietSame)
        restart(monoMs); // the new quiet time counts from now
    settings_ = next;
}

void AlarmRules::configure(const AlarmSettings& settings, std::int64_t monoMs, std::vector<AlarmEvent>& out)
{
    for (const AlarmKind kind : {AlarmKind::Low, AlarmKind::High, AlarmKind::Quiet})
        if (limit(kind).active)
            out.push_back({kind, false, last_});
    settings_ = Floored(settings);
    low_ = high_ = quiet_ = Limit{};
    restart(monoMs);
}

void AlarmRules::restart(std::int64_t monoMs)
{
    lastReadingMs_ = monoMs;
}

void AlarmRules::reading(double celsius, std::int64_t monoMs, std::vector<AlarmEvent>& out)
{
    last_ = celsius;
    lastReadingMs_ = monoMs;
    if (quiet_.active) {
        quiet_.active = false;
        out.push_back({AlarmKind::Quiet, false, celsius});
    }
    check(AlarmKind::Low, celsius, monoMs, out);
    check(AlarmKind::High, celsius, monoMs, out);
}

void AlarmRules::tick(std::int64_t monoMs, std::vector<AlarmEvent>& out)
{
    check(AlarmKind::Low, std::nullopt, monoMs, out);
    check(AlarmKind::High, std::nullopt, monoMs, out);
    if (settings_.quietMs > 0 && !quiet_.active && monoMs - lastReadingMs_ >= settings_.quietMs) {
        quiet_.active = true;
        out.push_back({AlarmKind::Quiet, true, std::nullopt});
    }
}

// A limit's state: outside from the first reading past it, until a reading
// is back inside by the hysteresis; it rings once it has been outside for the
// delay and the latest reading is past the limit. So a reading that flickers
// around the limit rings once, and noise inside the band does not end it.
void AlarmRules::check(AlarmKind kind, std::optional<double> celsius, std::int64_t monoMs, std::vector<AlarmEvent>& out)
{
    const std::optional<double>& bound = kind == AlarmKind::Low ? settings_.low : settings_.high;
    if (!bound)
        return;
    Limit& l = limit(kind);
    const double sign = kind == AlarmKind::Low ? -1 : 1; // distances past the limit, outwards
    auto past = [&](double c) { return sign * (c - *bound); };
    if (celsius) {
        if (!l.outside && past(*celsius) > 0) {
            l.outside = true;
            l.outsideSince = monoMs;
        } else if (l.outside && past(*celsius) <= -settings_.hysteresis) {
            if (l.active)
                out.push_back({kind, false, celsius});
            l = Limit{};
        }
    }
    if (l.outside && !l.active && last_ && past(*last_) > 0 && monoMs - l.outsideSince >= settings_.delayMs) {
        l.active = true;
        out.push_back({kind, true, last_});
    }
}

namespace {
// The order in which alarms are named: the limits first, then the quiet sensor.
constexpr AlarmKind NamedOrder[] = {AlarmKind::High, AlarmKind::Low, AlarmKind::Quiet};
} // namespace

std::string AlarmWatch::state() const
{
    for (const AlarmKind kind : NamedOrder)
        if (rules_.active(kind))
            return AlarmWords(kind);
    return "none";
}

std::string AlarmWatch::activeWords() const
{
    std::string words;
    for (const AlarmKind kind : NamedOrder)
        if (rules_.active(kind))
            words += (words.empty() ? "" : ", ") + AlarmWords(kind);
    return words;
}

} // namespace kivo
