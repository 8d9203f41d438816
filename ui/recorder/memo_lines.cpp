// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/recorder/memo_lines.h"

#include <algorithm>
#include <iterator>

namespace kivo {

// Needs i < size_: an empty log would make the index below wrap round. The starts are counted
// again only after a split or a join, so repeated reads cost a binary search.
std::size_t MemoLines::runAt(std::size_t i, std::size_t& offset) const
{
    if (!startsKnown_) {
        starts_.clear();
        std::size_t at = 0;
        for (const Run& r : runs_) {
            starts_.push_back(at);
            at += r.count;
        }
        startsKnown_ = true;
    }
    // upper_bound finds the first run starting after i, so the one before it holds i. With starts
    // 0, 5, 8 and i = 6 it stops at 8, giving run 1 and offset 1.
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), i);
    const auto r = static_cast<std::size_t>(std::distance(starts_.begin(), after)) - 1;
    offset = i - starts_[r];
    return r;
}

std::string MemoLines::at(std::size_t i) const
{
    std::size_t offset = 0;
    const Run& r = runs_[runAt(i, offset)];
    if (!r.made)
        return r.texts[offset];
    // The text is asked of the source at each call and not kept; without a source a made line
    // reads as empty.
    return source_ ? source_(r.first + offset) : std::string();
}

// Cuts a run in two unless line i already starts one; from size_ on it returns the index past the
// last run. Runs before the returned index keep their places.
std::size_t MemoLines::splitBefore(std::size_t i)
{
    if (i >= size_)
        return runs_.size();
    std::size_t offset = 0;
    const std::size_t r = runAt(i, offset);
    if (offset == 0)
        return r;
    Run tail;
    Run& head = runs_[r];
    tail.made = head.made;
    if (head.made) {
        // A made run first 10, count 6, cut at offset 2 becomes 10..11 and 12..15; no text is
        // made.
        tail.first = head.first + offset;
    } else {
        tail.texts.assign(std::make_move_iterator(head.texts.begin() + static_cast<long>(offset)),
                          std::make_move_iterator(head.texts.end()));
        head.texts.resize(offset);
    }
    tail.count = head.count - offset;
    head.count = offset;
    // The insertion may move the runs, so `head` must not be used after it.
    runs_.insert(runs_.begin() + static_cast<long>(r) + 1, std::move(tail));
    startsKnown_ = false;
    return r + 1;
}

void MemoLines::changed()
{
    // Neighbours of one kind join, so a log edited in many places stays a
    // list of runs as short as its edits.
    std::vector<Run> joined;
    joined.reserve(runs_.size());
    for (Run& r : runs_) {
        if (r.count == 0)
            continue;
        if (!joined.empty()) {
            Run& last = joined.back();
            if (!last.made && !r.made) {
                std::move(r.texts.begin(), r.texts.end(), std::back_inserter(last.texts));
                last.count += r.count;
                continue;
            }
            // Made runs join only when their source lines follow on: 0..4 and 5..9 become one,
            // 0..4 and 7..9 stay apart.
            if (last.made && r.made && last.first + last.count == r.first) {
                last.count += r.count;
                continue;
            }
        }
        joined.push_back(std::move(r));
    }
    runs_ = std::move(joined);
    startsKnown_ = false;
}

void MemoLines::set(std::size_t i, std::string text)
{
    const std::size_t r = splitBefore(i);
    // This second cut falls after run r, so r stays valid and now holds line i alone.
    splitBefore(i + 1);
    Run& line = runs_[r];
    line.made = false;
    line.texts.assign(1, std::move(text));
    line.count = 1;
    changed();
}

void MemoLines::insert(std::size_t i, std::string text)
{
    const std::size_t r = splitBefore(i);
    Run typed;
    typed.texts.push_back(std::move(text));
    typed.count = 1;
    // At the end, into the last run when it is typed: no join needed.
    if (r == runs_.size() && !runs_.empty() && !runs_.back().made) {
        // No run's start moves here, so the counted starts stay valid.
        runs_.back().texts.push_back(std::move(typed.texts.front()));
        ++runs_.back().count;
        ++size_;
        return;
    }
    runs_.insert(runs_.begin() + static_cast<long>(r), std::move(typed));
    ++size_;
    changed();
}

void MemoLines::erase(std::size_t from, std::size_t to)
{
    // An end beyond the log is cut to its size, and an empty or reversed range changes nothing.
    to = std::min(to, size_);
    if (from >= to)
        return;
    const std::size_t a = splitBefore(from);
    const std::size_t b = splitBefore(to);
    runs_.erase(runs_.begin() + static_cast<long>(a), runs_.begin() + static_cast<long>(b));
    size_ -= to - from;
    changed();
}

void MemoLines::pushMade(std::size_t k, std::size_t count)
{
    if (count == 0)
        return;
    size_ += count;
    if (!runs_.empty() && runs_.back().made && runs_.back().first + runs_.back().count == k) {
        runs_.back().count += count; // the usual case: the next sample
        return;
    }
    Run made;
    made.made = true;
    made.first = k;
    made.count = count;
    // Known starts are kept up rather than dropped: size_ has already grown, so the new run begins
    // at size_ - count.
    if (startsKnown_)
        starts_.push_back(size_ - count);
    runs_.push_back(std::move(made));
}

void MemoLines::clear()
{
    runs_.clear();
    starts_.clear();
    // No runs have no starts, so the empty list is already right.
    startsKnown_ = true;
    size_ = 0;
}

void MemoLines::forEach(const std::function<void(const std::string&)>& each) const
{
    for (const Run& r : runs_) {
        if (!r.made) {
            for (const std::string& t : r.texts)
                each(t);
            continue;
        }
        for (std::size_t k = r.first; k < r.first + r.count; ++k)
            each(source_ ? source_(k) : std::string());
    }
}

std::size_t MemoLines::bytes() const
{
    // The vectors count by capacity, as reserved room is held too; a made run adds no text.
    std::size_t n = runs_.capacity() * sizeof(Run) + starts_.capacity() * sizeof(std::size_t);
    for (const Run& r : runs_)
        for (const std::string& t : r.texts)
            n += sizeof(std::string) + t.capacity();
    return n;
}

} // namespace kivo
