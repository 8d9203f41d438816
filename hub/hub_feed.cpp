// SPDX-License-Identifier: GPL-3.0-or-later
#include "hub/hub_feed.h"

#include <cmath>

namespace kivo {

HubFeed::HubFeed(const MqttOptions& options, const Clock& clock, std::function<void(const MqttEvent&)> told)
    : LiveFeed(clock, options.sensors), clock_(clock), options_(options), everyGiven_(options.everyMs > 0)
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

void HubFeed::alarmsChanged(const AlarmWatch& watch, const AlarmWatch* second)
{
    const std::int64_t now = clock_.nowMs();
    publisher_->publishAlarms(HubAlarmsOf(watch, now, clock_.local(now).utcOffsetMinutes, second));
}

void HubFeed::check()
{
    const TimedSample now = between_.sampleNow(0);
    const bool due = clock_.monotonicMs() - sentAt_ >= options_.everyMs;
    bool moved = false;
    if (options_.change) {
        const auto apart = [this](const SensorSample& a, const SensorSample& b) {
            return a.valid != b.valid || a.temperature.has_value() != b.temperature.has_value() ||
                   (a.temperature && b.temperature && std::abs(*a.temperature - *b.temperature) >= *options_.change);
        };
        moved = apart({now.temperature, now.valid}, {sent_.temperature, sent_.valid}) ||
                (now.second && sent_.second && apart(*now.second, *sent_.second));
    }
    if (due || moved)
        send(now);
}

void HubFeed::send(const TimedSample& s)
{
    publisher_->publish(HubStateOf(s, figures_, figures2_));
    sent_ = s;
    sentAt_ = clock_.monotonicMs();
}

} // namespace kivo
