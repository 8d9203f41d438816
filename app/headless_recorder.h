// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kivo --record: the recorder without a window. The same per-block road and the
// same schedule as the recorder window; each sample one line of the log with
// times, on the disk before the next is taken.
#include "hub/mqtt_publisher.h"
#include "hub/web_outlets.h"
#include "measure/alarm_rules.h"
#include "measure/settings_file.h"
#include "platform/clock.h"
#include "platform/format_settings.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace kivo {

struct InputChoice;

struct RecordOptions {
    std::int64_t everyMs = 0;
    std::int64_t forMs = -1;                 // until stopped
    std::string out;                         // empty: standard output
    std::string settings = SettingsFileName; // --settings
    // --alarm-below, --alarm-above, --alarm-quiet, --on-alarm: alarms are
    // watched when any of them is given.
    MqttOptions mqtt; // --mqtt and its options; no url: none
    WebOptions web;   // --http, --influx
    bool alarmsOn = false;
    AlarmSettings alarms;
    // Two sensors: the second's limits ("--alarm-above 2:30"); the quiet time is both's.
    AlarmSettings alarms2;
    std::string onAlarm;
    // How the settings file's numbers are read: the user's locale, as in the window.
    FormatSettings format;
};

// The longest wait for the first true reading before a recording starts
// anyway (with samples that say they are not valid): eight and a half time
// constants of the running average, 25 s with the design's. A reading
// anywhere on the dial (0 to 80 C with the design calibration) is true within
// eight; farther from the start value it takes longer, no signal for ever.
// With a short running average, at least MinSettleMs.
constexpr std::int64_t MinSettleMs = 5000;
std::int64_t SettleMs(std::uint32_t avgCount);

// Records until --for has passed, Ctrl+C or SIGTERM. Returns the exit code.
int RunRecord(const RecordOptions& options, const InputChoice& input, std::FILE* out, std::FILE* err,
              const Clock& clock);

} // namespace kivo
