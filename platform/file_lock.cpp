// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_lock.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kivo {

// Opens the file and keeps its descriptor in fd_, which stands for the lock until release closes
// it. An earlier lock is dropped first, so a failed tryLock leaves none held.
bool FileLock::tryLock(const std::string& path, bool create)
{
    release();
#ifdef _WIN32
    // Opened without sharing: the file is ours while it is open.
    const int fd = _sopen(path.c_str(), _O_RDWR | (create ? _O_CREAT : 0), _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return false;
#else
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return false;
    // Opening locks nothing on this platform; LOCK_NB makes flock fail at once instead of waiting.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
#endif
    fd_ = fd;
    return true;
}

void FileLock::release()
{
    if (fd_ >= 0) {
#ifdef _WIN32
        _close(fd_);
#else
        ::close(fd_);
#endif
    }
    fd_ = -1;
}

} // namespace kivo
