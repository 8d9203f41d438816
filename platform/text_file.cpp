// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text_file.h"

#include "platform/exceptions.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace kivo {

// Loads and saves whole text files as lists of lines. Loading checks the kind and size of the
// file, reads it into one string and has SplitLines cut it up. Saving joins all lines in memory
// before it touches the disk, writes them to a temporary file, and renames that over the target
// once it is complete. On POSIX systems the folder is synced after the rename, and an existing
// file in a folder that refuses new ones is rewritten in place instead.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    // Without a NUL, find gives npos, the largest size_t, and the minimum falls back to the text's
    // size.
    const size_t end = std::min(text.find('\0'), text.size());
    size_t start = 0;
    size_t i = 0;
    while (i < end) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            // CR LF is one line end: in "a\r\nb" i steps from 1 to the LF at 2, and the next line
            // starts at 3. Without this the pair would yield an extra empty line.
            if (c == '\r' && i + 1 < end && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Only a last line without an end is left over here, so "a\n" gives one line and "a\n\n" gives
    // "a" and an empty one.
    if (start < end)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

namespace {
[[noreturn]] void notPlain(const std::string& path)
{
    throw Exception("Cannot read " + path + ": it is not a plain file");
}
[[noreturn]] void tooLarge(const std::string& path)
{
    throw Exception("Cannot read " + path + ": it is larger than " + std::to_string(MaxTextFileBytes >> 20) + " MB");
}
} // namespace

std::vector<std::string> LoadLines(const std::string& path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw EFOpenError(path);
    std::string text;
#ifndef _WIN32
    // Opened without waiting (a pipe with no writer would block the open) and
    // looked at through the descriptor, so what is read is what was checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError(path);
    // Closes the descriptor on every way out, the exceptions below included.
    struct Closer {
        int fd;
        explicit Closer(int file) : fd(file) {}
        Closer(const Closer&) = delete;
        Closer& operator=(const Closer&) = delete;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw EFOpenError(path);
    // Comes before the size check, because st_size tells the length of the contents only for a
    // plain file.
    if (!S_ISREG(st.st_mode))
        notPlain(path);
    if (static_cast<unsigned long long>(st.st_size) > MaxTextFileBytes)
        tooLarge(path);
    // The size seen by fstat bounds the read: bytes appended later are left out, and if the file
    // shrank, the text is cut to what arrived.
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t r = ::read(fd, text.data() + got, text.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw EFOpenError(path);
        if (r == 0)
            break; // the file shrank meanwhile
        got += static_cast<std::size_t>(r);
    }
    text.resize(got);
#else
    const auto st = fs::status(path, ec);
    if (!ec && fs::exists(st) && !fs::is_regular_file(st))
        notPlain(path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EFOpenError(path);
    // One byte over the limit is asked for, so that a file of exactly MaxTextFileBytes passes and
    // a longer one is noticed without reading it all.
    text.resize(MaxTextFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad())
        throw EFOpenError(path);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > MaxTextFileBytes)
        tooLarge(path);
#endif
    return SplitLines(text);
}

namespace {

#ifndef _WIN32
// Creates a new file beside `target` (mode 0666 less the umask, as a plain create
// would give) and returns its descriptor and name.
int createTemporary(const fs::path& target, fs::path& tmpName)
{
    std::random_device rd;
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        tmpName = dir / ("." + target.filename().string() + ".tmp" + std::to_string(rd() % 1000000));
        // O_EXCL makes the open fail when the name is taken, so a file that is already there is
        // never overwritten.
        const int fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name is worth another random number; after any other error the caller looks
        // at errno to choose between a rewrite in place and giving up.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAll(int fd, const std::string& data);

bool rewriteInPlace(const fs::path& target, const std::string& data)
{
    // No O_CREAT: this works on an existing file only, which keeps its owner and mode because no
    // new file takes its place.
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    // The close stands first so that a failed write cannot skip it and leak the descriptor.
    return (::close(fd) == 0) && ok;
}

void syncFolderOf(const fs::path& target)
{
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A rename changes the folder, not the file, so it needs a sync of its own. The result is
    // ignored, since the new contents are already in place.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than offered, so each round goes on from what is done.
        const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}
#endif

} // namespace

void SaveLines(const std::string& path, const std::vector<std::string>& lines)
{
    SaveLinesFrom(path, [&lines](const std::function<void(const std::string&)>& put) {
        for (const auto& line : lines)
            put(line);
    });
}

void SaveLinesFrom(const std::string& path, const LineSource& lines)
{
    std::string data;
    // The source runs to its end before any file is opened or changed; if it throws, the target
    // stays as it was.
    lines([&data](const std::string& line) {
        data += line;
        data += "\r\n";
    });

    std::error_code ec;
    fs::path target(path);
    // Write through a link to the file it names, as a plain rewrite would.
    if (fs::is_symlink(target, ec)) {
        target = fs::weakly_canonical(target, ec);
        if (ec)
            throw EFCreateError(path);
    }
    const auto st = fs::status(target, ec);
    const bool exists = fs::exists(st);
    if (exists) {
        // A read-only file stays read-only: the rename would otherwise replace it.
        if (!fs::is_regular_file(st) || (st.permissions() & fs::perms::owner_write) == fs::perms::none)
            throw EFCreateError(path);
    }

#ifndef _WIN32
    fs::path tmp;
    // The temporary file lies in the target's own folder, because a rename cannot cross file
    // systems.
    const int fd = createTemporary(target, tmp);
    if (fd < 0) {
        // The folder refuses a new file, but the file itself may take a
        // rewrite, as a plain save does: the whole save, in place.
        if (exists && (errno == EACCES || errno == EPERM) && rewriteInPlace(target, data))
            return;
        throw EFCreateError(path);
    }
    // The data is synced before the rename, so that a crash cannot leave the new name on the disk
    // with its contents missing.
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    // The rename brings the temporary file's mode along. Without this, a 0600 target would become
    // 0644 under a umask of 022.
    if (ok && exists)
        ok = ::fchmod(fd, static_cast<mode_t>(st.permissions() & fs::perms::mask)) == 0;
    ok = (::close(fd) == 0) && ok;
#else
    fs::path tmp = target;
    tmp += ".tmp";
    bool ok;
    {
        // The inner block closes the stream before the rename, which an open file could hinder on
        // Windows.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.flush();
        ok = static_cast<bool>(out);
    }
#endif
    if (ok) {
        fs::rename(tmp, target, ec);
        ok = !ec;
    }
#ifndef _WIN32
    if (ok)
        syncFolderOf(target); // the rename itself on the disk too
#endif
    if (!ok) {
        // Reached from a failed write, mode change, close or rename alike. The error of the
        // removal is dropped, as the exception already reports the failed save.
        fs::remove(tmp, ec);
        throw EFCreateError(path);
    }
}

} // namespace kivo
