// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines of the recorder's log. A sample's line costs nothing until it is
// edited: runs of lines are made on demand from the samples (the source),
// and only typed or edited lines are kept as text. A log of a million
// samples then holds a few runs, not a million strings.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kivo {

class MemoLines {
public:
    // Line `k` of the source (a sample's "n;temp").
    using Source = std::function<std::string(std::size_t k)>;
    void setSource(Source source) { source_ = std::move(source); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string at(std::size_t i) const;
    std::string back() const { return at(size_ - 1); }

    void set(std::size_t i, std::string text);
    void insert(std::size_t i, std::string text); // before line i; i == size() appends
    void erase(std::size_t from, std::size_t to); // lines [from, to)
    void push_back(std::string text) { insert(size_, std::move(text)); }
    void pushMade(std::size_t k, std::size_t count = 1); // the source's lines k .., at the end
    void pop_back() { erase(size_ - 1, size_); }
    void clear();

    // Every line in order, without copying the log.
    void forEach(const std::function<void(const std::string&)>& each) const;
    // The runs, for the tests and the benchmark: how many, and their text's bytes.
    std::size_t runs() const { return runs_.size(); }
    std::size_t bytes() const;

private:
    struct Run {
        bool made = false;
        std::size_t first = 0, count = 0; // made: the source's lines first .. first + count - 1
        std::vector<std::string> texts;   // typed: the lines themselves
    };
    std::size_t runAt(std::size_t i, std::size_t& offset) const;
    std::size_t splitBefore(std::size_t i); // a run starts at line i; its index
    void changed();                         // runs' starts to be counted again; neighbours joined

    Source source_;
    std::vector<Run> runs_;
    mutable std::vector<std::size_t> starts_; // each run's first line
    mutable bool startsKnown_ = true;
    std::size_t size_ = 0;
};

} // namespace kivo
