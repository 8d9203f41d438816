#pragma once
// What an operation at an input or I/O boundary gives back: its value, or the
// sentence that says why there is none. It cannot be dropped unread.
//
//     Result<int> r = Parse(text);
//     if (!r) report(r.why());
//     else use(*r);
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace kivo {

// A failure's reason; it converts to a Result of any type.
struct Failure {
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
    Result(Failure failure) : why_(std::move(failure.why)) {}

    explicit operator bool() const { return value_.has_value(); }
    // The reason of a failure; empty on success.
    const std::string& why() const { return why_; }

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
    std::string why_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), why_(std::move(failure.why)) {}

    explicit operator bool() const { return !failed_; }
    const std::string& why() const { return why_; }

private:
    bool failed_ = false;
    std::string why_;
};

} // namespace kivo
