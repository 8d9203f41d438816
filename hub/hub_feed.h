// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the hub is sent and when, one rule for the window and kivo --record: a
// state at each interval of --mqtt-every, or else with each recorder sample
// and at least one every 10 s; at once when the reading moved by
// --mqtt-change or its validity changed; the alarms as they start and end.
// Between the recorder's samples the state is taken on a sampler of its own,
// so it changes nothing in the recording.
#include "hub/mqtt_publisher.h"
#include "measure/live_feed.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace kivo {

class HubFeed : public LiveFeed {
public:
    static constexpr std::int64_t DefaultEveryMs = 10000;

    // `told` hears the connection's news on the publisher's thread.
    HubFeed(const MqttOptions& options, const Clock& clock, std::function<void(const MqttEvent&)> told);
    ~HubFeed() override;
    HubFeed(const HubFeed&) = delete;
    HubFeed& operator=(const HubFeed&) = delete;

    // Checks the options and starts connecting, the last run's state replaced
    // by one without a reading; refused with one sentence for options that cannot work.
    Result<> start();

    // A recorder's sample: sent as it is, unless --mqtt-every sets the pace.
    Result<std::string> take(RecordedSample& recorded) override;
    // `second`: the second sensor's, where there are two.
    void alarmsChanged(const AlarmWatch& watch, const AlarmWatch* second = nullptr);

    const std::string& topic() const { return publisher_->topic(); }

private:
    void check(); // once a second: a state when one is due, or when the reading moved enough
    void send(const TimedSample& s);

    const Clock& clock_;
    MqttOptions options_;
    bool everyGiven_ = false;
    TimedSample sent_; // the last state sent, from start() on
    std::int64_t sentAt_ = 0;
    QTimer everySecond_;
    std::unique_ptr<MqttPublisher> publisher_; // last: its thread stops first
};

} // namespace kivo
