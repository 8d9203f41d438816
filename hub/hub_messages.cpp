// SPDX-License-Identifier: GPL-3.0-or-later
// What Kivo tells the hub, as text: the state, the alarms and Home
// Assistant's discovery messages.
#include "hub/mqtt_publisher.h"

#include "hub/mqtt_text.h"
#include "platform/number_text.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kivo {

using detail::jsonText;

// Turns samples and alarm states into the JSON the hub reads, and describes to the hub how to read
// it. HubStateOf and HubAlarmsOf gather the figures into plain structs, StateJson and AlarmJson
// write those as text, and discovery lists the entities whose templates pick single fields out of
// that text. The field names are thus a contract within the file: a field renamed in a message
// must be renamed in its template too. The second sensor's fields and entities carry the suffix
// "_2".
std::string MqttPublisher::StateJson(const HubState& s, const std::string& alarm)
{
    // JSON has no NaN or infinity, so these become null, just like a value that is absent.
    const auto number = [](const std::optional<double>& v, int decimals) {
        return v && std::isfinite(*v) ? FixedText(*v, decimals) : std::string("null");
    };
    // The second sensor's fields after the first's, which keep their names.
    std::string second;
    if (s.sample.second)
        second = ",\"temperature_2\":" + number(s.sample.second->temperature, 2) +
                 ",\"valid_2\":" + (s.sample.second->valid ? "true" : "false") +
                 ",\"frequency_2\":" + number(s.frequency2, 1) + ",\"level_2\":" + number(s.level2, 1);
    return "{\"time\":\"" + IsoLocalTime(UtcMsToCivil(s.sample.utcMs, s.sample.utcOffsetMinutes)) +
           "\",\"temperature\":" + number(s.sample.temperature, 2) +
           ",\"valid\":" + (s.sample.valid ? "true" : "false") + ",\"alarm\":" + jsonText(alarm) +
           ",\"frequency\":" + number(s.frequency, 1) + ",\"level\":" + number(s.level, 1) + second + "}";
}

// Without a second watch, `second` stays unset and AlarmJson leaves its three fields out.
HubAlarms HubAlarmsOf(const AlarmWatch& watch, std::int64_t utcMs, int utcOffsetMinutes, const AlarmWatch* second)
{
    HubAlarms a;
    a.cold = watch.active(AlarmKind::Low);
    a.heat = watch.active(AlarmKind::High);
    a.quiet = watch.active(AlarmKind::Quiet);
    a.words = watch.state();
    if (second) {
        // The order cold, heat, quiet is what AlarmJson relies on when it reads indexes 0, 1 and
        // 2.
        a.second = {second->active(AlarmKind::Low), second->active(AlarmKind::High), second->active(AlarmKind::Quiet)};
        // The words name one sensor, the first if it has an alarm; the flags still tell both
        // apart. With no alarm at all the words stay the bare "none", which the template of the
        // "alarm" entity compares against.
        if (a.words != "none")
            a.words = "sensor 1 " + a.words;
        else if (second->state() != "none")
            a.words = "sensor 2 " + second->state();
    }
    a.utcMs = utcMs;
    a.utcOffsetMinutes = utcOffsetMinutes;
    return a;
}

HubState HubStateOf(const TimedSample& sample, const std::optional<TBlockStats>& lastValid,
                    const std::optional<TBlockStats>& secondValid)
{
    HubState s;
    s.sample = sample;
    // Only what was measured: a sensor that went quiet has no frequency or
    // level, whatever the last valid block had.
    if (lastValid && sample.valid) {
        s.frequency = static_cast<double>(lastValid->Frequency);
        s.level = SwingPercent(*lastValid);
    }
    // All three are needed: figures from some valid block, a second sensor in this sample, and its
    // signal valid now. Otherwise both figures stay empty and StateJson writes null.
    if (secondValid && sample.second && sample.second->valid) {
        s.frequency2 = static_cast<double>(secondValid->Frequency);
        s.level2 = SwingPercent(*secondValid);
    }
    return s;
}

std::string MqttPublisher::AlarmJson(const HubAlarms& a)
{
    const auto flag = [](bool on) { return on ? std::string("true") : std::string("false"); };
    return "{\"time\":\"" + IsoLocalTime(UtcMsToCivil(a.utcMs, a.utcOffsetMinutes)) +
           "\",\"alarm\":" + jsonText(a.words) + ",\"cold\":" + flag(a.cold) + ",\"heat\":" + flag(a.heat) +
           ",\"quiet\":" + flag(a.quiet) +
           (a.second ? ",\"cold_2\":" + flag((*a.second)[0]) + ",\"heat_2\":" + flag((*a.second)[1]) +
                           ",\"quiet_2\":" + flag((*a.second)[2])
                     : std::string()) +
           "}";
}

namespace {
// The device the hub shows, and who made its discovery: the same in every entity.
std::string DeviceJson(const std::string& id, const std::string& topic)
{
#ifndef KIVO_VERSION
#define KIVO_VERSION "0"
#endif
#ifdef KIVO_SUPPORT_URL
    const std::string support = std::string(",\"support_url\":") + jsonText(KIVO_SUPPORT_URL);
#else
    const std::string support;
#endif
    // Named by the prefix's last part: "kivo/cellar" is "Kivo cellar".
    const std::string name = topic.substr(topic.rfind('/') == std::string::npos ? 0 : topic.rfind('/') + 1);
    // A run of members without outer braces or a leading comma, ready to end an entity's object.
    // `support` brings its own comma and goes inside "origin", so leaving it empty still gives
    // valid JSON.
    return "\"device\":{\"identifiers\":[" + jsonText(id) + "],\"name\":" + jsonText("Kivo " + name) +
           ",\"manufacturer\":\"Kivo\",\"model\":\"sound-card thermometer\",\"sw_version\":" + jsonText(KIVO_VERSION) +
           "},\"origin\":{\"name\":\"Kivo\",\"sw_version\":" + jsonText(KIVO_VERSION) + support + "}";
}
} // namespace

namespace {
// What every entity of the device shares, and how one is made.
struct Entities {
    std::string id, state, alarm;
    // In seconds. discovery sets it from the interval, the 999 rounding up: 10000 ms gives 30 and
    // is raised to 60, while 25500 ms gives 76.5, hence 77.
    std::int64_t expire = 60;
    std::string diagnostic = "\"entity_category\":\"diagnostic\",";
    // Returns the topic and its message. For id "a1", component "sensor" and object "level" the
    // topic is homeassistant/sensor/a1/level/config and the unique_id "a1_level", so each object
    // name may be used once per device. `body` comes without braces or a comma at either end.
    std::pair<std::string, std::string> config(const char* component, const std::string& object,
                                               const std::string& body) const
    {
        return std::pair{"homeassistant/" + std::string(component) + "/" + id + "/" + object + "/config",
                         "{\"unique_id\":" + jsonText(id + "_" + object) + "," + body + "}"};
    }
    // A temperature sensor and whether its signal is valid, by the state's fields.
    void sensor(std::vector<std::pair<std::string, std::string>>& out, const std::string& suffix,
                const std::string& name, const std::string& validName) const
    {
        // One suffix picks both the object name and the fields: "_2" reads temperature_2, and
        // yields None while valid_2 is false, so an invalid signal shows no temperature.
        out.push_back(config("sensor", "temperature" + suffix,
                             "\"name\":" + jsonText(name) +
                                 ",\"device_class\":\"temperature\",\"unit_of_measurement\":\"°C\","
                                 "\"state_class\":\"measurement\",\"suggested_display_precision\":2,\"expire_after\":" +
                                 std::to_string(expire) + ",\"value_template\":\"{{ value_json.temperature" + suffix +
                                 " if value_json.valid" + suffix + " else None }}\"," + state));
        out.push_back(config("binary_sensor", "valid" + suffix,
                             "\"name\":" + jsonText(validName) + "," + diagnostic +
                                 "\"value_template\":\"{{ 'ON' if value_json.valid" + suffix + " else 'OFF' }}\"," +
                                 state));
    }
    // An alarm of one kind, by the alarm message's field.
    void alarmOf(std::vector<std::pair<std::string, std::string>>& out, const std::string& object,
                 const std::string& name, const char* deviceClass, const std::string& field) const
    {
        out.push_back(config("binary_sensor", object,
                             "\"name\":" + jsonText(name) + ",\"device_class\":" + jsonText(deviceClass) +
                                 ",\"value_template\":\"{{ 'ON' if value_json." + field + " else 'OFF' }}\"," + alarm));
    }
};
} // namespace

std::vector<std::pair<std::string, std::string>> MqttPublisher::discovery() const
{
    const std::string device = DeviceJson(id_, topic_);
    // Begins with a comma and ends with the device, so that `state` and `alarm` below can close a
    // body as they are.
    const std::string availability = ",\"availability_topic\":" + jsonText(topic_ + "/availability") +
                                     ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"," +
                                     device;
    Entities e;
    e.id = id_;
    e.state = "\"state_topic\":" + jsonText(topic_ + "/state") + availability;
    e.alarm = "\"state_topic\":" + jsonText(topic_ + "/alarm") + availability;
    // Three intervals without a state, and at least a minute: the hub shows the temperature as unknown.
    e.expire = std::max<std::int64_t>(60, (3 * options_.everyMs + 999) / 1000);
    const bool two = options_.sensors == 2;
    std::vector<std::pair<std::string, std::string>> entities;
    // The object names stay "temperature" and "valid" with one sensor or two. Adding a sensor
    // changes the names shown but not the first sensor's unique ids.
    e.sensor(entities, "", two ? "Temperature 1" : "Temperature", two ? "Signal 1 valid" : "Signal valid");
    // Reads the first sensor's figure, which is null while its signal is invalid.
    entities.push_back(e.config("sensor", "frequency",
                                "\"name\":\"Signal frequency\"," + e.diagnostic +
                                    "\"device_class\":\"frequency\",\"unit_of_measurement\":\"Hz\",\"state_class\":"
                                    "\"measurement\",\"suggested_display_precision\":1,\"expire_after\":" +
                                    std::to_string(e.expire) + ",\"value_template\":\"{{ value_json.frequency }}\"," +
                                    e.state));
    entities.push_back(e.config("sensor", "level",
                                "\"name\":\"Signal level\"," + e.diagnostic +
                                    "\"unit_of_measurement\":\"%\",\"state_class\":\"measurement\","
                                    "\"suggested_display_precision\":0,\"icon\":\"mdi:sine-wave\",\"expire_after\":" +
                                    std::to_string(e.expire) + ",\"value_template\":\"{{ value_json.level }}\"," +
                                    e.state));
    // Covers both sensors, as the words differ from "none" when either has an alarm.
    entities.push_back(e.config("binary_sensor", "alarm",
                                "\"name\":\"Alarm\",\"device_class\":\"problem\","
                                "\"value_template\":\"{{ 'OFF' if value_json.alarm == 'none' else 'ON' }}\"," +
                                    e.alarm));
    e.alarmOf(entities, "cold", "Too cold", "cold", "cold");
    e.alarmOf(entities, "heat", "Too hot", "heat", "heat");
    // The object is "no_reading" but the message's field is "quiet", which is why alarmOf takes
    // the two apart.
    e.alarmOf(entities, "no_reading", "No reading", "problem", "quiet");
    // The second sensor: its own entities in the same device, beside the first's.
    if (two) {
        e.alarmOf(entities, "cold_2", "Too cold 2", "cold", "cold_2");
        e.alarmOf(entities, "heat_2", "Too hot 2", "heat", "heat_2");
        e.alarmOf(entities, "no_reading_2", "No reading 2", "problem", "quiet_2");
        e.sensor(entities, "_2", "Temperature 2", "Signal 2 valid");
    }
    // Eight entities for one sensor, thirteen for two.
    return entities;
}

} // namespace kivo
