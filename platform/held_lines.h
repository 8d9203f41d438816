// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lines a file could not take (a full disk, a quota, a network disk gone for a
// while), held in order and written ahead of the next line once it takes them
// again. The hold is bounded: past it the oldest lines go, and are counted.
#include "platform/result.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace kivo {

// About 90,000 samples of a log with times: a day at one a second.
inline constexpr std::size_t HoldBytes = std::size_t{4} << 20;

class HeldLines {
public:
    explicit HeldLines(std::size_t maxBytes = HoldBytes) : max_(maxBytes) {}

    // What an add changed, for the sentences the caller says.
    struct Outcome {
        bool startedHolding = false;  // the first line held: `why` says what failed
        bool startedDropping = false; // the hold is full: the oldest lines go from now on
        bool caughtUp = false;        // the hold is empty again: `written` went out now, `lost` were dropped
        std::size_t written = 0, lost = 0;
        std::string why;
    };
    using Append = std::function<Result<>(std::string_view)>;

    // `line` (ended) after the held ones. Held lines go out first, in pieces of
    // whole lines so a disk with a little room takes what it can. A failure of
    // Fault::Io may heal and holds the line; any other is given back, the
    // line not held.
    Result<Outcome> add(std::string line, const Append& append)
    {
        Outcome out;
        const bool wasHolding = !held_.empty();
        if (held_.empty()) {
            Result<> done = append(line);
            if (done)
                return out;
            if (done.fault() != Fault::Io)
                return done.failure();
            out.startedHolding = true;
            out.why = done.why();
            hold(std::move(line), out);
            return out;
        }
        hold(std::move(line), out);
        if (Result<> flushed = flush(append); !flushed && flushed.fault() != Fault::Io)
            return flushed.failure();
        if (wasHolding && held_.empty()) {
            out.caughtUp = true;
            out.lost = lost_;
            out.written = writtenWhileHeld_ - 1; // this line was never held for long
            lost_ = writtenWhileHeld_ = 0;
            dropping_ = false;
        }
        return out;
    }

    // One more try, without a new line (a run that ends); true when nothing is held after it.
    bool flushNow(const Append& append)
    {
        static_cast<void>(flush(append));
        return held_.empty();
    }

    std::size_t heldLines() const { return held_.size(); }
    std::size_t lostLines() const { return lost_; }
    bool holding() const { return !held_.empty(); }

private:
    void hold(std::string line, Outcome& out)
    {
        bytes_ += line.size();
        held_.push_back(std::move(line));
        while (bytes_ > max_ && held_.size() > 1) {
            bytes_ -= held_.front().size();
            held_.pop_front();
            ++lost_;
            if (!dropping_)
                out.startedDropping = dropping_ = true;
        }
    }

    Result<> flush(const Append& append)
    {
        constexpr std::size_t Piece = 64 * 1024;
        while (!held_.empty()) {
            std::string piece;
            std::size_t lines = 0;
            for (auto it = held_.begin(); it != held_.end() && (lines == 0 || piece.size() + it->size() <= Piece);
                 ++it, ++lines)
                piece += *it;
            if (Result<> done = append(piece); !done)
                return done;
            for (std::size_t i = 0; i < lines; ++i) {
                bytes_ -= held_.front().size();
                held_.pop_front();
            }
            writtenWhileHeld_ += lines;
        }
        return {};
    }

    std::size_t max_;
    std::deque<std::string> held_;
    std::size_t bytes_ = 0;
    std::size_t lost_ = 0;
    std::size_t writtenWhileHeld_ = 0;
    bool dropping_ = false;
};

} // namespace kivo
