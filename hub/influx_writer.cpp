// SPDX-License-Identifier: GPL-3.0-or-later
#include "hub/influx_writer.h"

#include "platform/number_text.h"
#include "platform/shown_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace kivo {

// Posts queued line-protocol samples to InfluxDB over HTTP and keeps each batch queued until an
// answer settles it. take() appends under mutex_; the worker, living on thread_, polls that queue,
// copies a batch out, posts it and lets done() choose between removal and a retry. Queue, counters
// and droppedSaid_ are shared under mutex_, while hurry_ is atomic. Every answer wakes changed_,
// on which finish() waits, so start() has to come first for finish() to wait at all.
class InfluxWriter::Worker : public QObject {
public:
    explicit Worker(InfluxWriter& w) : w_(w)
    {
        retry_.setSingleShot(true);
        connect(&retry_, &QTimer::timeout, this, [this] { send(); });
        // The queue is looked at four times a second: nothing is posted to
        // this thread, so the recording never waits on its event loop.
        poll_.setInterval(250);
        connect(&poll_, &QTimer::timeout, this, [this] { look(); });
    }

    void begin() { poll_.start(); } // on the writer's thread

private:
    // Samples waiting are sent unless a request is out or a retry waits;
    // the end of a run does not wait for the retry.
    void look()
    {
        // The exchange clears the flag, so one finish() cancels one pending retry; a failure after
        // it backs off as usual.
        if (w_.hurry_.exchange(false))
            retry_.stop();
        if (!busy_ && !retry_.isActive())
            send();
    }

    void send()
    {
        std::string body;
        std::uint64_t last = 0;
        {
            const std::lock_guard lock(w_.mutex_);
            if (w_.queue_.empty())
                return;
            const std::size_t n = std::min(w_.queue_.size(), BatchSamples);
            for (std::size_t i = 0; i < n; ++i)
                body += w_.queue_[i].lines;
            // The batch is remembered by its last number, not its size, because take() may drop
            // the oldest samples while the request is out.
            last = w_.queue_[n - 1].seq;
        }
        QNetworkRequest request(QUrl(QString::fromStdString(w_.address_.writeUrl())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
        // A stalled request is aborted and still emits finished; without that, busy_ would stay
        // true and nothing more would be sent.
        request.setTransferTimeout(10000);
        busy_ = true;
        QNetworkReply* reply = net_.post(request, QByteArray::fromStdString(body));
        connect(reply, &QNetworkReply::finished, this, [this, reply, last] { done(reply, last); });
    }

    void done(QNetworkReply* reply, std::uint64_t last)
    {
        reply->deleteLater();
        busy_ = false;
        // With no HTTP answer the attribute is empty and reads as 0, which selects the network
        // error's text below.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        if (status / 100 == 2)
            return took(last);
        std::string why = reply->error() != QNetworkReply::NoError && status == 0
                              ? reply->errorString().toStdString()
                              : "it answered " + std::to_string(status);
        const QString error = QJsonDocument::fromJson(answer).object().value(QStringLiteral("error")).toString();
        if (!error.isEmpty())
            why += ": " + ShownText(error.toStdString(), 200);
        if (status == 400) // lines it will never take: let go, and said, so the rest goes on
            return refused(last, why);
        // Any other status, such as 401 or 503, leaves the batch queued for the next try.
        failed(why);
    }

    // The batch that ended at `last` leaves the queue (the lock held); gives how many samples.
    std::int64_t takeThrough(std::uint64_t last)
    {
        std::int64_t n = 0;
        // For a batch of 0 to 4999 whose first three were dropped meanwhile, the front is 3 and
        // 4997 samples leave.
        for (; !w_.queue_.empty() && w_.queue_.front().seq <= last; ++n)
            w_.queue_.pop_front();
        return n;
    }

    void took(std::uint64_t last)
    {
        std::size_t left = 0;
        std::int64_t written = 0;
        {
            const std::lock_guard lock(w_.mutex_);
            written = takeThrough(last);
            w_.written_ += written;
            ++w_.tries_;
            left = w_.queue_.size();
            // Only an emptied queue rearms the overflow message, so one long outage reports it
            // once.
            if (left == 0)
                w_.droppedSaid_ = false;
        }
        w_.changed_.notify_all();
        wait_ = 1000;
        if (failing_) {
            failing_ = false;
            // Called with the lock released, so a callback may use counts() without deadlock. With
            // 5000 just written and 7000 left, it says 12,000.
            w_.told_("InfluxDB at " + w_.where_ + " takes samples again: the " +
                     CountText(static_cast<std::uint64_t>(written) + left, "sample") + " kept for it go in, in order.");
        }
        if (left > 0)
            send();
    }

    void refused(std::uint64_t last, const std::string& why)
    {
        std::int64_t gone = 0;
        {
            const std::lock_guard lock(w_.mutex_);
            gone = takeThrough(last);
            w_.dropped_ += gone;
            ++w_.tries_;
        }
        w_.changed_.notify_all();
        w_.told_("InfluxDB at " + w_.where_ + " refused " + CountText(static_cast<std::uint64_t>(gone), "sample") +
                 " (" + why + "); they are in the log only.");
        send();
    }

    void failed(const std::string& why)
    {
        {
            const std::lock_guard lock(w_.mutex_);
            ++w_.tries_;
        }
        w_.changed_.notify_all();
        // A repeated failure stays silent unless its reason changes.
        if (!failing_ || why != failure_)
            w_.told_("cannot write to InfluxDB at " + w_.where_ + " (" + why +
                     "); Kivo goes on logging, keeps up to 100,000 samples for it and tries again.");
        failing_ = true;
        failure_ = why;
        // The pauses run 1, 2, 4, 8, 16, then 30 seconds, until a batch is taken.
        retry_.start(wait_);
        wait_ = std::min(wait_ * 2, 30000);
    }

    InfluxWriter& w_;
    // Being children of the worker, this and the timers move with it to thread_.
    QNetworkAccessManager net_{this};
    QTimer retry_{this}, poll_{this};
    bool busy_ = false, failing_ = false;
    std::string failure_;
    int wait_ = 1000;
};

InfluxWriter::InfluxWriter(InfluxAddress address, std::string host, std::function<void(const std::string&)> told)
    : address_(std::move(address)), host_(std::move(host)), told_(std::move(told))
{
    where_ = address_.host + ":" + std::to_string(address_.port) + "/" + address_.database;
    thread_.setObjectName(QStringLiteral("kivo-influx"));
}

// The worker is deleted on its own thread as that thread ends.
InfluxWriter::~InfluxWriter()
{
    thread_.quit();
    // The worker refers to this object's members, so they must outlive the thread.
    thread_.wait();
}

void InfluxWriter::start()
{
    worker_ = new Worker(*this);
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::started, worker_, [w = worker_] { w->begin(); });
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

Result<std::string> InfluxWriter::take(RecordedSample& recorded)
{
    bool dropped = false;
    {
        const std::lock_guard lock(mutex_);
        // Numbering under the lock keeps the queue in ascending order, which takeThrough() relies
        // on.
        queue_.push_back({nextSeq_++, LineProtocol(recorded.sample, host_)});
        if (queue_.size() > MaxBacklog) {
            queue_.pop_front();
            ++dropped_;
            dropped = !droppedSaid_;
            droppedSaid_ = true;
        }
    }
    if (dropped)
        return "InfluxDB at " + where_ +
               " has been away for more than 100,000 samples: the oldest are let go "
               "(the log keeps them)";
    return std::string();
}

std::string InfluxWriter::finish(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    if (queue_.empty() || !worker_)
        return {};
    // Each answer, good or bad, adds one to tries_. From 7 the wait ends at 9, as answer 8 may
    // belong to a request already out.
    const std::int64_t triesBefore = tries_;
    hurry_ = true;
    // Until all is written, or a try after this one failed, or the time is up.
    changed_.wait_for(lock, wait, [&] { return queue_.empty() || tries_ > triesBefore + 1; });
    if (queue_.empty())
        return {};
    return CountText(queue_.size(), "sample") + " never reached InfluxDB at " + where_ + " (the log has them)";
}

InfluxWriter::Counts InfluxWriter::counts() const
{
    const std::lock_guard lock(mutex_);
    // Samples in a request still unanswered count as backlog; dropped covers both overflow and
    // refused batches.
    return {written_, static_cast<std::int64_t>(queue_.size()), dropped_};
}

} // namespace kivo
