// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an operation at an input or I/O boundary gives back: its value, or the
// reason there is none. It cannot be dropped unread.
//
//     Result<int> r = Parse(text);
//     if (!r) report(r.why());
//     else use(*r);
//
// A reason is a code, for the caller to decide on (a log that another writer
// holds gets a sentence of its own), and its details in words, for the view to
// put into its own sentence.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace kivo {

enum class Fault : std::uint8_t {
    Other,      // nothing a caller tells apart
    NotFound,   // a file, program, sound input or host that is not there
    NotPlain,   // a folder, a device or a pipe where a plain file belongs
    Locked,     // another writer holds it
    Unreadable, // there, but not what it should be: its format or its contents
    Io,         // reading or writing failed: permissions, a full disk
    Invalid,    // a value given that cannot be used
    NoAnswer,   // the sound server or the broker does not answer in time
    Refused,    // the other side said no
};

// The code for a system call's errno.
inline Fault FaultOfErrno(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return Fault::NotFound;
    case EISDIR: return Fault::NotPlain;
    default: return Fault::Io;
    }
}

// Why there is no value; it converts to a Result of any type.
struct Failure {
    Fault fault;
    std::string why;
};

// A value read from a failed Result is a fault of the program, in every
// build: it ends here with the reason rather than reading what is not there.
[[noreturn]] inline void ResultReadWithoutValue(const std::string& why)
{
    std::fprintf(stderr, "kivo: internal error: a result read without its value (%s)\n", why.c_str());
    std::abort();
}

template <typename T = void> class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : fault_(failure.fault), why_(std::move(failure.why)) {}

    explicit operator bool() const { return value_.has_value(); }
    // The reason of a failure; empty (and Fault::Other) on success.
    const std::string& why() const { return why_; }
    Fault fault() const { return fault_; }
    // The reason again, to hand up unchanged.
    Failure failure() const { return {fault_, why_}; }

    T& operator*()
    {
        if (!value_)
            ResultReadWithoutValue(why_);
        return *value_;
    }
    const T& operator*() const
    {
        if (!value_)
            ResultReadWithoutValue(why_);
        return *value_;
    }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

private:
    std::optional<T> value_;
    Fault fault_ = Fault::Other;
    std::string why_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), fault_(failure.fault), why_(std::move(failure.why)) {}

    explicit operator bool() const { return !failed_; }
    const std::string& why() const { return why_; }
    Fault fault() const { return fault_; }
    Failure failure() const { return {fault_, why_}; }

private:
    bool failed_ = false;
    Fault fault_ = Fault::Other;
    std::string why_;
};

} // namespace kivo
