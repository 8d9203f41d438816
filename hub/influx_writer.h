// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Each recorder sample into an InfluxDB 1.x database, through its /write
// endpoint as line protocol, in batches, on a thread of its own: nothing the
// recording does waits for the network. While the database is away the
// samples wait, up to a bound, and go out in order when it is back; a
// failure is said once, and its end. A batch leaves the queue only once the
// database took it; sent again after a reply that never came, its points
// carry their own times and replace themselves, so none is there twice.
#include "hub/web_texts.h"
#include "measure/sample_sink.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace kivo {

class InfluxWriter : public SampleSink {
public:
    static constexpr std::size_t MaxBacklog = 100000; // samples: 28 hours at one a second
    static constexpr std::size_t BatchSamples = 5000;

    // `told` hears each sentence on the writer's thread.
    InfluxWriter(InfluxAddress address, std::string host, std::function<void(const std::string&)> told);
    ~InfluxWriter() override;
    InfluxWriter(const InfluxWriter&) = delete;
    InfluxWriter& operator=(const InfluxWriter&) = delete;

    void start();
    Result<std::string> take(RecordedSample& recorded) override;
    // The end of a run: one last try, at most `wait`; gives what could not be
    // written in a sentence, or nothing when all was.
    std::string finish(std::chrono::milliseconds wait);

    struct Counts {
        std::int64_t written = 0, backlog = 0, dropped = 0;
    };
    Counts counts() const;

    const std::string& where() const { return where_; }

private:
    class Worker;
    friend class Worker;
    struct Waiting {
        std::uint64_t seq;
        std::string lines;
    };

    InfluxAddress address_;
    std::string host_, where_;
    std::function<void(const std::string&)> told_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Waiting> queue_;
    std::uint64_t nextSeq_ = 0;
    std::int64_t written_ = 0, dropped_ = 0, tries_ = 0;
    bool droppedSaid_ = false;
    std::atomic<bool> hurry_{false}; // the run ends: try now
    QThread thread_;
    Worker* worker_ = nullptr; // lives on thread_
};

} // namespace kivo
