// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/secret_file.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kivo {

#ifdef _WIN32
// Reads a small file whole, with one variant for Windows and one for POSIX systems. Both ask for
// one byte more than the limit, so a file that is too long shows itself by the extra byte and is
// refused rather than cut.
Result<SecretFile> ReadSecretFile(const std::string& path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Failure{Fault::Io, std::strerror(errno)};
    SecretFile f;
    f.text.assign(limit + 1, '\0');
    in.read(f.text.data(), static_cast<std::streamsize>(limit + 1));
    f.text.resize(static_cast<std::size_t>(in.gcount()));
    if (f.text.size() > limit)
        return Failure{Fault::Unreadable, {}};
    return f;
}
#else
Result<SecretFile> ReadSecretFile(const std::string& path, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Failure{FaultOfErrno(errno), std::strerror(errno)};
    struct stat st {};
    // Asked of the descriptor, not the path, so the file checked is the file read even if the name
    // changes meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure{Fault::NotPlain, {}};
    }
    SecretFile f;
    // Mode 0640 sets this through the group bit; 0600 leaves it false.
    f.readableByOthers = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    f.text.assign(limit + 1, '\0');
    std::size_t got = 0;
    while (got < f.text.size()) {
        const ssize_t n = ::read(fd, f.text.data() + got, f.text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // With a limit of 4, a 4-byte file passes and a 5-byte one stops here.
    if (got > limit)
        return Failure{Fault::Unreadable, {}};
    f.text.resize(got);
    return f;
}
#endif

} // namespace kivo
