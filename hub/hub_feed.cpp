// SPDX-License-Identifier: GPL-3.0-or-later
#include "hub/hub_feed.h"

#include <cmath>

namespace kivo {

HubFeed::HubFeed(const MqttOptions& options, const Clock& clock, std::function<void(const MqttEvent&)> told)
    : clock_(clock), options_(options), everyGiven_(options.everyMs > 0), between_(clock)
{
    // The hub takes the reading as gone after three of the longest gaps between states.
    if (!everyGiven_)
        options_.everyMs = DefaultEveryMs;
    publisher_ = std::make_unique<MqttPublisher>(options_, std::move(told));
    everySecond_.setInterval(1000);
    QObject::connect(&everySecond_, &QTimer::timeout, [this] { check(); });
}

// The publisher's thread ends before anything it tells is gone.
HubFeed::~HubFeed()
{
    everySecond_.stop();
    publisher_.reset();
}

Result<> HubFeed::start()
{
    // The state without a reading counts as sent: the next is due an interval on.
    sent_ = between_.sampleNow(0);
    if (auto started = publisher_->start(HubStateOf(sent_, std::nullopt)); !started)
        return started;
    sentAt_ = clock_.monotonicMs();
    everySecond_.start();
    return {};
}

Result<std::string> HubFeed::take(RecordedSample& recorded)
{
    if (!everyGiven_)
        send(recorded.sample);
    return std::string();
}

void HubFeed::alarmsChanged(const AlarmWatch& watch)
{
    const std::int64_t now = clock_.nowMs();
    publisher_->publishAlarms(HubAlarmsOf(watch, now, clock_.local(now).utcOffsetMinutes));
}

void HubFeed::check()
{
    const TimedSample now = between_.sampleNow(0);
    const bool due = clock_.monotonicMs() - sentAt_ >= options_.everyMs;
    bool moved = false;
    if (options_.change) {
        moved = now.valid != sent_.valid || now.temperature.has_value() != sent_.temperature.has_value() ||
                (now.temperature && sent_.temperature &&
                 std::abs(*now.temperature - *sent_.temperature) >= *options_.change);
    }
    if (due || moved)
        send(now);
}

void HubFeed::send(const TimedSample& s)
{
    publisher_->publish(HubStateOf(s, figures_));
    sent_ = s;
    sentAt_ = clock_.monotonicMs();
}

} // namespace kivo
