// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When the temperature is alarming: outside a low or a high limit for long
// enough, or no true reading for too long (the sensor unplugged, the input
// lost). Fed with true readings only and a monotonic clock; it says when an
// alarm starts and when it ends, and the windows and the logger tell the user.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

// The floors under the window's settings: below them a reading that wavers
// at a limit rings again and again (each a notification and a beep).
constexpr double MinAlarmHysteresis = 0.1;     // degrees: the dial's resolution
constexpr std::int64_t MinAlarmDelayMs = 1000; // a second of readings
// The ceilings over the times: a week, far beyond any use, and far inside
// what a count of milliseconds holds (1e300 seconds would wrap to nothing).
constexpr std::int64_t MaxAlarmTimeMs = 7LL * 24 * 3600 * 1000;

struct AlarmSettings {
    std::optional<double> low, high; // degrees Celsius; none: no such limit
    double hysteresis = 0.5;         // back inside by this much before the alarm ends
    std::int64_t delayMs = 10000;    // outside this long before it rings
    std::int64_t quietMs = 60000;    // no true reading this long; 0: never
    bool operator==(const AlarmSettings&) const = default;
};

enum class AlarmKind { Low, High, Quiet };

struct AlarmEvent {
    AlarmKind kind = AlarmKind::Low;
    bool started = true;           // or ended
    std::optional<double> celsius; // the reading then, where there is one
    int sensor = 0;                // of two sensors, 1 or 2; 0: the only one
};

// "too low", "too high", "no reading".
std::string AlarmWords(AlarmKind kind);
// The same, naming the sensor of two ("sensor 2 too high").
std::string AlarmWords(const AlarmEvent& event);

class AlarmRules {
public:
    explicit AlarmRules(AlarmSettings settings = {}) : settings_(Floored(settings)) {}

    const AlarmSettings& settings() const { return settings_; }
    // New limits (raised to the floors): alarms that run end, and watching starts again at `monoMs`.
    void configure(const AlarmSettings& settings, std::int64_t monoMs, std::vector<AlarmEvent>& out);
    // The user changed the rules: a rule that changed ends its alarm and
    // starts again; one that did not keeps its alarm and its watch.
    void change(const AlarmSettings& settings, std::int64_t monoMs, std::vector<AlarmEvent>& out);
    // Watching starts (a capture or a recording begins): the quiet time counts from here.
    void restart(std::int64_t monoMs);

    // A true reading.
    void reading(double celsius, std::int64_t monoMs, std::vector<AlarmEvent>& out);
    // Time passes; call it at least once a second.
    void tick(std::int64_t monoMs, std::vector<AlarmEvent>& out);

    bool active(AlarmKind kind) const { return limit(kind).active; }

private:
    static AlarmSettings Floored(AlarmSettings s);
    struct Limit {
        bool outside = false; // since outsideSince, not back past the hysteresis
        bool active = false;
        std::int64_t outsideSince = 0;
    };
    Limit& limit(AlarmKind kind) { return kind == AlarmKind::Low ? low_ : kind == AlarmKind::High ? high_ : quiet_; }
    const Limit& limit(AlarmKind kind) const
    {
        return kind == AlarmKind::Low ? low_ : kind == AlarmKind::High ? high_ : quiet_;
    }
    void check(AlarmKind kind, std::optional<double> celsius, std::int64_t monoMs, std::vector<AlarmEvent>& out);

    AlarmSettings settings_;
    Limit low_, high_, quiet_;
    std::optional<double> last_;
    std::int64_t lastReadingMs_ = 0;
};

} // namespace kivo

namespace kivo {

// The alarms as every view watches them (the window, --record, MQTT): the
// rules, the events they gave that are not told yet, and the state in words.
// The view calls tick() once a second while it captures.
class AlarmWatch {
public:
    const AlarmSettings& settings() const { return rules_.settings(); }
    void configure(const AlarmSettings& settings, std::int64_t monoMs) { rules_.configure(settings, monoMs, events_); }
    void change(const AlarmSettings& settings, std::int64_t monoMs) { rules_.change(settings, monoMs, events_); }
    void restart(std::int64_t monoMs) { rules_.restart(monoMs); }
    void reading(double celsius, std::int64_t monoMs) { rules_.reading(celsius, monoMs, events_); }
    void tick(std::int64_t monoMs) { rules_.tick(monoMs, events_); }

    // Of two sensors, which one this watches (1 or 2): its events say so.
    void setSensor(int sensor) { sensor_ = sensor; }
    // The starts and ends since the last call, oldest first.
    std::vector<AlarmEvent> take()
    {
        std::vector<AlarmEvent> events = std::exchange(events_, {});
        for (AlarmEvent& e : events)
            e.sensor = sensor_;
        return events;
    }
    bool eventsWaiting() const { return !events_.empty(); }

    bool active(AlarmKind kind) const { return rules_.active(kind); }
    // "none", or the words of the first alarm that is on (too high, too low,
    // no reading): the state a log's reader or the hub is given.
    std::string state() const;
    // Every alarm that is on, in words, joined by ", "; empty when none is.
    std::string activeWords() const;

private:
    AlarmRules rules_;
    std::vector<AlarmEvent> events_;
    int sensor_ = 0;
};

} // namespace kivo
