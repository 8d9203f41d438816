// SPDX-License-Identifier: GPL-3.0-or-later
#include "hub/web_feed.h"

#ifndef KIVO_VERSION
#define KIVO_VERSION "0"
#endif

namespace kivo {

// Fills mine_ with what is fixed for the whole run, then puts a first reading on the board, so
// that a request before the first tick finds figures there. The timer ticks on the thread that
// builds the feed, which therefore needs an event loop.
WebFeed::WebFeed(const Clock& clock, int sensors, std::shared_ptr<WebBoard> board)
    : LiveFeed(clock, sensors), clock_(clock), board_(std::move(board))
{
    mine_.sensors = sensors;
    mine_.version = KIVO_VERSION;
    mine_.alarms.utcMs = clock.nowMs();
    if (sensors == 2)
        mine_.alarms.second = std::array<bool, 3>{};
    every_.setInterval(500);
    // every_ is a member, so the connection ends with the feed and its bare this is not called
    // afterwards.
    QObject::connect(&every_, &QTimer::timeout, [this] { update(); });
    every_.start();
    update();
}

Result<std::string> WebFeed::take(RecordedSample& recorded)
{
    ++mine_.samplesTaken;
    {
        // The lock must be let go before update(), which takes the same mutex again: a std::mutex
        // locked twice by one thread would hang it.
        const std::lock_guard lock(board_->mutex);
        board_->history.add(recorded.sample);
    }
    update();
    return std::string();
}

void WebFeed::inputLost()
{
    LiveFeed::inputLost();
    ++mine_.inputLost;
    update();
}

void WebFeed::alarmsChanged(const AlarmWatch& watch, const AlarmWatch* second)
{
    const std::int64_t now = clock_.nowMs();
    // Kept before the new alarms replace it: the counts below compare the two.
    const HubAlarms was = mine_.alarms;
    mine_.alarms = HubAlarmsOf(watch, now, clock_.local(now).utcOffsetMinutes, second);
    const auto count = [](std::array<std::int64_t, 3>& starts, std::array<bool, 3> before, std::array<bool, 3> after) {
        // Counts starts, not calls: if heat was on and now cold and heat are, only cold's count
        // goes up.
        for (int k = 0; k < 3; ++k)
            starts[k] += after[k] && !before[k] ? 1 : 0;
    };
    count(mine_.alarmStarts[0], {was.cold, was.heat, was.quiet},
          {mine_.alarms.cold, mine_.alarms.heat, mine_.alarms.quiet});
    if (mine_.alarms.second)
        count(mine_.alarmStarts[1], was.second.value_or(std::array<bool, 3>{}), *mine_.alarms.second);
    update();
}

// Publishing, Shared and OpenSecret have no count. mine_ is changed without a lock, so this
// belongs on the feed's own thread, not on the publisher's, where most events are told.
void WebFeed::brokerNews(MqttEvent::Kind kind)
{
    switch (kind) {
    case MqttEvent::Kind::Refused: ++mine_.brokerEvents[0]; break;
    case MqttEvent::Kind::Unreachable: ++mine_.brokerEvents[1]; break;
    case MqttEvent::Kind::Lost: ++mine_.brokerEvents[2]; break;
    case MqttEvent::Kind::Back: ++mine_.brokerEvents[3]; break;
    default: break;
    }
    update();
}

void WebFeed::update()
{
    // The callbacks are asked before the board is locked, so a slow answer does not keep the
    // listener waiting; only the copy at the end needs the lock.
    mine_.state = HubStateOf(between_.sampleNow(0), figures_, figures2_);
    if (held_)
        std::tie(mine_.samplesHeld, mine_.samplesLost) = held_();
    if (influx_) {
        const InfluxCounts c = influx_();
        mine_.influx = true;
        mine_.influxWritten = c.written;
        mine_.influxBacklog = c.backlog;
        mine_.influxDropped = c.dropped;
    }
    const std::lock_guard lock(board_->mutex);
    board_->figures = mine_;
}

} // namespace kivo
