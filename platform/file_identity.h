// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which file a name or an open file is: its volume and its number there, its
// links and its size. Two names, or a name and an open file, are the same file
// when volume and number agree (a hard link, a symbolic link, another spelling).
#include <cstdint>
#include <string>

namespace kivo {

struct FileIdentity {
    bool known = false; // false: no such file, or it cannot be asked
    std::uint64_t volume = 0;
    std::uint64_t number = 0;
    std::uint64_t links = 0;
    std::int64_t size = 0;
    bool plain = false; // a regular file, not a folder, FIFO or device

    bool sameFileAs(const FileIdentity& other) const
    {
        return known && other.known && volume == other.volume && number == other.number;
    }
};

FileIdentity IdentityOfPath(const std::string& path);
FileIdentity IdentityOfOpenFile(int fd);

} // namespace kivo
