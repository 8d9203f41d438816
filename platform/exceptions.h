// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error texts a user reads. Every failure the instrument reports is one of
// these, so the error box, the log and the command line all say the same words.
#include <stdexcept>
#include <string>

namespace kivo {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
    static EConvertError integer(const std::string& text);
    static EConvertError floating(const std::string& text);
    static EConvertError time(const std::string& text);
};

class EMathError : public Exception {
public:
    using Exception::Exception;
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
};

class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
};

class EOverflow : public EMathError {
public:
    EOverflow() : EMathError("Floating point overflow") {}
};

class EFOpenError : public Exception {
public:
    explicit EFOpenError(const std::string& name) : Exception("Cannot open file " + name) {}
};

class EFCreateError : public Exception {
public:
    explicit EFCreateError(const std::string& name) : Exception("Cannot create file " + name) {}
};

class EListError : public Exception {
public:
    explicit EListError(long long index)
        : Exception("List index out of bounds (" + std::to_string(index) + ")"), index_(index)
    {}
    long long index() const { return index_; }

private:
    long long index_;
};

} // namespace kivo
