#include "text_file.h"

#include "exceptions.h"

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

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    const size_t end = std::min(text.find('\0'), text.size());
    size_t start = 0;
    size_t i = 0;
    while (i < end) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < end && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < end)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::string> LoadLines(const std::string& path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw EFOpenError(path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EFOpenError(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw EFOpenError(path);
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
        const int fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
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
    std::string data;
    for (const auto& line : lines) {
        data += line;
        data += "\r\n";
    }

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
    const int fd = createTemporary(target, tmp);
    if (fd < 0)
        throw EFCreateError(path);
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    if (ok && exists)
        ok = ::fchmod(fd, static_cast<mode_t>(st.permissions() & fs::perms::mask)) == 0;
    ok = (::close(fd) == 0) && ok;
#else
    fs::path tmp = target;
    tmp += ".tmp";
    bool ok;
    {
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
    if (!ok) {
        fs::remove(tmp, ec);
        throw EFCreateError(path);
    }
}

} // namespace kivo
