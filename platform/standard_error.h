// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standard error sent elsewhere while a guard lives: a library that writes its
// own words there (a decoder's notes, a writer's "[ERROR]" lines) is kept off
// it, and Kivo says such things in its own. A descriptor below 0 changes nothing.
#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kivo {

class StandardErrorTo {
public:
    explicit StandardErrorTo(int fd)
    {
#ifndef _WIN32
        if (fd < 0)
            return;
        std::fflush(stderr);
        saved_ = ::dup(2);
        if (saved_ >= 0)
            ::dup2(fd, 2);
#else
        (void)fd;
#endif
    }
    ~StandardErrorTo()
    {
#ifndef _WIN32
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
        }
#endif
    }
    StandardErrorTo(const StandardErrorTo&) = delete;
    StandardErrorTo& operator=(const StandardErrorTo&) = delete;

private:
    int saved_ = -1;
};

// Standard error to nowhere while it lives.
class StandardErrorQuiet {
public:
    StandardErrorQuiet() : null_(OpenNull()), to_(null_) {}
    ~StandardErrorQuiet()
    {
#ifndef _WIN32
        if (null_ >= 0)
            ::close(null_);
#endif
    }
    StandardErrorQuiet(const StandardErrorQuiet&) = delete;
    StandardErrorQuiet& operator=(const StandardErrorQuiet&) = delete;

private:
    static int OpenNull()
    {
#ifndef _WIN32
        return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
#else
        return -1;
#endif
    }
    int null_;
    StandardErrorTo to_;
};

} // namespace kivo
