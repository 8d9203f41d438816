// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An advisory lock on a file, held while this object holds it; a process that
// dies lets go of it, whatever its process id was and whoever reuses it.
#include <string>

namespace kivo {

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on `path`, creating the file when `create`, without
    // waiting. False when another holds it or the file cannot be opened.
    bool tryLock(const std::string& path, bool create);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace kivo
