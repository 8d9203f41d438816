/*
 * Adds text to the end of a file and cuts off an append that stopped half-way; also reads the
 * first and last lines of a file from its two ends. open and create both go through openWith,
 * which records the file's length in size_. append writes from there, moves size_ forward once the
 * whole text is written, and truncates back to size_ when a write fails. Failures come back as
 * false with a sentence in why, not as exceptions.
 */
#include "platform/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#define KIVO_WRITE _write
#define KIVO_CLOSE _close
#define KIVO_LSEEK _lseeki64
#else
#include <unistd.h>
#define KIVO_WRITE ::write
#define KIVO_CLOSE ::close
#define KIVO_LSEEK ::lseek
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

} // namespace

AppendFile::~AppendFile()
{
    close();
}

bool AppendFile::open(const std::string& path, bool sync, std::string& why)
{
    return openWith(path, sync, false, why);
}

bool AppendFile::create(const std::string& path, bool sync, std::string& why)
{
    return openWith(path, sync, true, why);
}

bool AppendFile::openWith(const std::string& path, bool sync, bool truncate, std::string& why)
{
    // A second open on the same object must give up the earlier descriptor first, or it would
    // leak.
    close();
#ifdef _WIN32
    const int flags = _O_WRONLY | _O_APPEND | _O_BINARY;
    const int mode = _S_IREAD | _S_IWRITE;
#else
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
    const int mode = 0644;
#endif
    // Created here, or there before: only a file this run created may be
    // removed again when the run fails.
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    // True only when the O_EXCL open succeeded, so the file was not there before. The second open
    // is tried for EEXIST alone; a missing directory, for example, goes straight to the error
    // below.
    created_ = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = ::open(path.c_str(), flags | (truncate ? O_TRUNC : 0));
    if (fd < 0) {
        why = sentence("cannot write to", path, errno);
        return false;
    }
    fd_ = fd;
    sync_ = sync;
    path_ = path;
    // The length found here is the point append cuts back to, so text from earlier runs survives a
    // failed write.
    const auto end = KIVO_LSEEK(fd, 0, SEEK_END);
    size_ = end < 0 ? 0 : static_cast<std::int64_t>(end);
    return true;
}

bool AppendFile::append(std::string_view text, std::string& why)
{
    if (fd_ < 0) {
        why = "the file is not open";
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = KIVO_WRITE(fd_, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved before truncateTo, which may change errno. A write that returns 0 sets no
            // errno and is reported as a full disk.
            const int err = n < 0 ? errno : ENOSPC;
            // No half line stays behind: the next reader sees whole lines only.
            if (done > 0)
                truncateTo(fd_, size_);
            why = sentence("cannot write to", path_, err);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Counted before the sync, so size_ still matches the written text when the sync fails.
    size_ += static_cast<std::int64_t>(done);
    if (sync_ && !syncFile(fd_)) {
        why = sentence("cannot save to disk", path_, errno);
        return false;
    }
    return true;
}

void AppendFile::close()
{
    if (fd_ >= 0)
        KIVO_CLOSE(fd_);
    fd_ = -1;
}

void AppendFile::discard()
{
    // Worked out before close, which sets fd_ to -1; for the same reason a discard after close
    // removes nothing.
    const bool remove = fd_ >= 0 && created_;
    close();
    if (remove)
        std::remove(path_.c_str());
}

bool ReadFirstAndLastLine(const std::string& path, std::string& first, std::string& last, bool& endsWithNewline)
{
    first.clear();
    last.clear();
    endsWithNewline = true;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Lines of a log are short; a few kilobytes at either end hold them.
    constexpr long Span = 4096;
    std::vector<char> buf(Span);
    const std::size_t head = std::fread(buf.data(), 1, buf.size(), f);
    const std::string headText(buf.data(), head);
    // Without a line break in the first 4096 bytes the first line is not known to be complete, and
    // first stays empty.
    const auto firstEnd = headText.find_first_of("\r\n");
    if (firstEnd != std::string::npos)
        first = headText.substr(0, firstEnd);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    // A file of 10000 bytes is read from 5904 on; one of up to 4096 bytes is read whole again.
    const long from = size > Span ? size - Span : 0;
    std::fseek(f, from, SEEK_SET);
    const std::size_t tail = std::fread(buf.data(), 1, buf.size(), f);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    std::string tailText(buf.data(), tail);
    if (tailText.empty())
        return ok;
    endsWithNewline = tailText.back() == '\n' || tailText.back() == '\r';
    // The last line that is whole: a line cut by a power cut does not count.
    if (!endsWithNewline) {
        // With "a\nb\nc" the last break is at 3, so "a\nb\n" remains and last becomes "b".
        const auto cut = tailText.find_last_of("\r\n");
        tailText.erase(cut == std::string::npos ? 0 : cut + 1);
    }
    while (!tailText.empty() && (tailText.back() == '\r' || tailText.back() == '\n'))
        tailText.pop_back();
    // No break left means the line starts where the window does. That is its true start only when
    // from is 0; otherwise last stays empty.
    const auto begin = tailText.find_last_of("\r\n");
    if (begin != std::string::npos)
        last = tailText.substr(begin + 1);
    else if (from == 0)
        last = tailText;
    return ok;
}

} // namespace kivo
