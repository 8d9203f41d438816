// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the web listener serves, kept on the recording's thread and handed to
// the listener's through a board: the reading now (taken twice a second on a
// sampler of its own, as the hub's state is), the alarms, the counts, and
// every recorder sample since the start.
#include "hub/mqtt_publisher.h"
#include "hub/web_texts.h"
#include "measure/live_feed.h"
#include "platform/clock.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>

namespace kivo {

// Shared by the feed, which writes, and the listener, which reads; each
// holds the lock only to copy.
struct WebBoard {
    std::mutex mutex;
    WebFigures figures;
    SampleHistory history;
};

class WebFeed : public LiveFeed {
public:
    WebFeed(const Clock& clock, int sensors, std::shared_ptr<WebBoard> board);
    ~WebFeed() override = default;
    WebFeed(const WebFeed&) = delete;
    WebFeed& operator=(const WebFeed&) = delete;

    Result<std::string> take(RecordedSample& recorded) override;
    void inputLost() override;
    void alarmsChanged(const AlarmWatch& watch, const AlarmWatch* second = nullptr);
    void useBroker() { mine_.broker = true; } // its news is counted from now
    void brokerNews(MqttEvent::Kind kind);
    // Asked at each update: samples held for a full disk, and lost past its bound.
    void setHeld(std::function<std::pair<std::int64_t, std::int64_t>()> held) { held_ = std::move(held); }
    // The database writer's figures, where there is one.
    struct InfluxCounts {
        std::int64_t written = 0, backlog = 0, dropped = 0;
    };
    void setInflux(std::function<InfluxCounts()> counts) { influx_ = std::move(counts); }

private:
    void update(); // the reading now onto the board

    const Clock& clock_;
    std::shared_ptr<WebBoard> board_;
    WebFigures mine_; // the board's figures, as this thread last made them
    std::function<std::pair<std::int64_t, std::int64_t>()> held_;
    std::function<InfluxCounts()> influx_;
    QTimer every_;
};

} // namespace kivo
