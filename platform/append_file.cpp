// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/append_file.h"

#include "platform/file_identity.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#define KIVO_WRITE _write
#define KIVO_CLOSE _close
#else
#include <sys/file.h>
#include <unistd.h>
#define KIVO_WRITE ::write
#define KIVO_CLOSE ::close
#endif

namespace kivo {

namespace {

std::string sentence(const std::string& what, const std::string& path, int err)
{
    return what + " '" + path + "': " + std::strerror(err);
}

bool truncateTo(int fd, std::int64_t size)
{
#ifdef _WIN32
    return _chsize_s(fd, size) == 0;
#else
    return ftruncate(fd, static_cast<off_t>(size)) == 0;
#endif
}

bool syncFile(int fd)
{
#ifdef _WIN32
    return _commit(fd) == 0;
#else
    // A pipe or a terminal has nothing to sync.
    return fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
#endif
}

// Opened for this run alone when `exclusive`: on Windows by refusing to
// share the file with other writers (a POSIX system locks it after the open).
int OpenShared(const std::string& path, int flags, int mode, bool exclusive)
{
#ifdef _WIN32
    int fd = -1;
    const errno_t err = _sopen_s(&fd, path.c_str(), flags, exclusive ? _SH_DENYWR : _SH_DENYNO, mode);
    if (err != 0)
        errno = err;
    return err == 0 ? fd : -1;
#else
    static_cast<void>(exclusive);
    return ::open(path.c_str(), flags, mode);
#endif
}

} // namespace

AppendFile::~AppendFile()
{
    close();
}

Result<> AppendFile::open(const std::string& path, Options options)
{
    return openWith(path, options, false);
}

Result<> AppendFile::create(const std::string& path, bool sync)
{
    return openWith(path, Options{sync}, true);
}

Result<> AppendFile::openWith(const std::string& path, Options options, bool truncate)
{
    close();
#ifdef _WIN32
    const int flags = _O_RDWR | _O_APPEND | _O_BINARY;
    const int mode = _S_IREAD | _S_IWRITE;
#else
    // Not blocking on the open: a FIFO would wait for a reader for ever.
    const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK;
    const int mode = 0644;
#endif
    // Created here, or there before: only a file this run created may be
    // removed again when the run fails.
    int fd = OpenShared(path, flags | O_CREAT | O_EXCL, mode, options.exclusive);
    created_ = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = OpenShared(path, flags | (truncate ? O_TRUNC : 0), mode, options.exclusive);
#ifdef _WIN32
    // Windows says a file another writer holds is one we may not open.
    if (fd < 0 && options.exclusive && errno == EACCES)
        return Failure{Fault::Locked, "'" + path + "' is being written by another program"};
#endif
    if (fd < 0)
        return Failure{FaultOfErrno(errno), sentence("cannot write to", path, errno)};
    struct stat st {};
    if (fstat(fd, &st) != 0 || (options.regularOnly && !S_ISREG(st.st_mode))) {
        KIVO_CLOSE(fd);
        if (created_)
            std::remove(path.c_str());
        return Failure{Fault::NotPlain, "'" + path + "' is not a plain file"};
    }
#ifndef _WIN32
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (options.exclusive && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        KIVO_CLOSE(fd);
        if (err == EWOULDBLOCK)
            return Failure{Fault::Locked, "'" + path + "' is being written by another program"};
        return Failure{Fault::Io, sentence("cannot lock", path, err)};
    }
#endif
    fd_ = fd;
    sync_ = options.sync;
    path_ = path;
    size_ = static_cast<std::int64_t>(st.st_size);
    return {};
}

Result<> AppendFile::append(std::string_view text)
{
    if (fd_ < 0)
        return Failure{Fault::Other, "the file is not open"};
    // The size just before this write: a failure takes back this write's bytes
    // and nothing of what others wrote before it.
    struct stat st {};
    const std::int64_t before = fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : size_;
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = KIVO_WRITE(fd_, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            // No half line stays behind: the next reader sees whole lines only.
            if (done > 0)
                truncateTo(fd_, before);
            return Failure{Fault::Io, sentence("cannot write to", path_, err)};
        }
        done += static_cast<std::size_t>(n);
    }
    if (sync_ && !syncFile(fd_)) {
        // Not on the disk is not written: taken back, so a caller that tries
        // again later does not leave the line twice.
        const int err = errno;
        truncateTo(fd_, before);
        return Failure{Fault::Io, sentence("cannot save to disk", path_, err)};
    }
    size_ = before + static_cast<std::int64_t>(done);
    return {};
}

AppendFile::Fate AppendFile::fate() const
{
    if (fd_ < 0)
        return Fate::Moved;
    const FileIdentity byName = IdentityOfPath(path_), byFd = IdentityOfOpenFile(fd_);
    if (!byName.sameFileAs(byFd) || byFd.links == 0)
        return Fate::Moved;
    if (byFd.size < size_)
        return Fate::Emptied;
    return Fate::Same;
}

std::int64_t AppendFile::readAt(std::int64_t offset, char* buffer, std::size_t n) const
{
#ifdef _WIN32
    if (_lseeki64(fd_, offset, SEEK_SET) < 0)
        return -1;
    return _read(fd_, buffer, static_cast<unsigned>(n));
#else
    std::size_t done = 0;
    while (done < n) {
        const auto r = pread(fd_, buffer + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(done);
#endif
}

Result<> AppendFile::truncate(std::int64_t size)
{
    if (fd_ < 0 || !truncateTo(fd_, size))
        return Failure{Fault::Io, sentence("cannot write to", path_, errno)};
    // Without this, fate() would take the object's own cut for another program's and answer
    // Emptied.
    size_ = size;
    return {};
}

void AppendFile::close()
{
    if (fd_ >= 0)
        KIVO_CLOSE(fd_); // the lock goes with it
    fd_ = -1;
}

void AppendFile::discard()
{
    // Worked out before close() resets fd_. The file is closed ahead of the removal because
    // Windows normally refuses to delete an open one.
    const bool remove = fd_ >= 0 && created_;
    close();
    if (remove)
        std::remove(path_.c_str());
}

std::int64_t AppendFile::currentSize() const
{
    struct stat st {};
    return fd_ >= 0 && fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool LinesBackwards(const AppendFile& file, const std::function<bool(std::string_view line, bool ended)>& take)
{
    // A line longer than this is no line of ours; only its end is kept.
    constexpr std::size_t Chunk = 1 << 16, Longest = 1 << 16;
    std::int64_t pos = file.currentSize();
    if (pos < 0)
        return false;
    std::vector<char> buf(Chunk);
    std::string reversed; // the line being gathered, last byte first
    bool last = true;     // gathering the text after the file's last line end
    auto emit = [&] {
        std::string line(reversed.rbegin(), reversed.rend());
        reversed.clear();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const bool ended = !last;
        last = false;
        if (!ended && line.empty())
            return false; // the file ends with a line end
        return take(line, ended);
    };
    while (pos > 0) {
        // Blocks are taken from the end: 150000 bytes are read as 65536 at 84464, 65536 at 18928
        // and 18928 at 0. `reversed` lives across blocks, so a line split between two comes out
        // whole.
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(pos, Chunk));
        pos -= static_cast<std::int64_t>(n);
        if (file.readAt(pos, buf.data(), n) != static_cast<std::int64_t>(n))
            return false;
        for (std::size_t i = n; i-- > 0;) {
            // Going backwards, a line feed completes the line that follows it. In a file of a, LF,
            // b, LF the first one met yields an empty tail, which is dropped, the second yields b,
            // and a waits for the emit after the loop.
            if (buf[i] == '\n') {
                if (emit())
                    return true;
            } else if (reversed.size() < Longest) {
                reversed.push_back(buf[i]);
            }
        }
    }
    // The file's first line has no line feed before it. The answer is ignored, as nothing is left
    // to read.
    emit();
    return true;
}

} // namespace kivo
