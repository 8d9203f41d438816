// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the web listener and the database writer say, as text: Prometheus'
// figures, the log with times from a given time, InfluxDB's line protocol,
// and the addresses and times they are given.
#include "hub/mqtt_publisher.h"
#include "measure/timed_log.h"
#include "platform/result.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// A recorder's sample as the history keeps it: 40 bytes.
struct KeptSample {
    std::int64_t utcMs = 0;
    std::int64_t number = 0;
    double temperature = 0, temperature2 = 0;
    std::int16_t utcOffsetMinutes = 0;
    std::uint8_t flags = 0;
    static KeptSample Of(const TimedSample& s);
    TimedSample sample() const;
};

// The samples since the start; past Capacity, the oldest are let go (the
// log keeps them all). A view shares the full chunks, so it is taken in a
// moment whatever the length, and read while samples are added.
class SampleHistory {
public:
    static constexpr std::size_t ChunkSamples = 4096;
    static constexpr std::size_t Capacity = 128 * ChunkSamples; // 524,288: six days at one a second
    void add(const TimedSample& sample);
    struct View {
        std::vector<std::shared_ptr<const std::vector<KeptSample>>> chunks;
        std::uint64_t dropped = 0; // let go since the start
    };
    View view() const;
    std::size_t size() const;

private:
    std::vector<std::shared_ptr<std::vector<KeptSample>>> chunks_;
    std::uint64_t dropped_ = 0;
};

// Everything the figures come from, taken at one moment.
struct WebFigures {
    int sensors = 1;
    HubState state;      // the reading now, as the hub's state has it
    HubAlarms alarms;    // which are on
    std::string version; // the build's
    std::int64_t samplesTaken = 0, samplesHeld = 0, samplesLost = 0;
    std::int64_t inputLost = 0;
    // Starts of each alarm: [sensor][cold, heat, quiet].
    std::array<std::array<std::int64_t, 3>, 2> alarmStarts{};
    // The hub's news: refused, unreachable, lost, back.
    std::array<std::int64_t, 4> brokerEvents{};
    std::int64_t influxWritten = 0, influxBacklog = 0, influxDropped = 0;
    bool influx = false, broker = false;
};

// Prometheus' text format (0.0.4). A sensor whose signal is not valid now
// has no temperature, frequency or level: only what was measured.
std::string MetricsText(const WebFigures& f);

// The log with times, its header first, of the samples at or after `sinceMs` (UTC).
std::string LogCsv(const SampleHistory::View& history, int sensors, std::optional<std::int64_t> sinceMs);

// ?since=: Unix seconds (a fraction allowed), or ISO 8601 as the log writes
// it (the offset or Z may be left out for UTC, and the milliseconds).
std::optional<std::int64_t> ParseSince(std::string_view text);

// --http [ADDR:]PORT: a bare port is loopback's; [::1]:PORT for IPv6.
struct ListenAddress {
    std::string host; // empty: loopback only
    int port = 0;     // 0: any free port, said when listening
    bool loopback() const;
};
Result<ListenAddress> ParseListenAddress(const std::string& text);

// --influx http://HOST:PORT/DATABASE
struct InfluxAddress {
    std::string host;
    int port = 8086;
    std::string database;
    std::string writeUrl() const; // its /write endpoint, milliseconds
};
Result<InfluxAddress> ParseInfluxUrl(const std::string& url);

// A sample as line protocol, a line per sensor, each ended:
// kivo,host=H,sensor=1 temperature=21.48,valid=1i 1767400000000
std::string LineProtocol(const TimedSample& sample, const std::string& host);

// Equal, in a time that does not tell how much of it was.
bool SameSecret(std::string_view a, std::string_view b);

} // namespace kivo
