// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_identity.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace kivo {

#ifdef _WIN32
namespace {
// Windows' stat gives no file number: the handle's information does.
FileIdentity IdentityOfHandle(HANDLE h)
{
    FileIdentity id;
    BY_HANDLE_FILE_INFORMATION info{};
    // A failure hands back the untouched id: known stays false, and sameFileAs is then false even
    // between two failed lookups.
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
        return id;
    id.known = true;
    id.volume = info.dwVolumeSerialNumber;
    // Widening to 64 bits before the shift keeps the high half: high 1 and low 2 give 0x100000002.
    id.number = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    id.links = info.nNumberOfLinks;
    id.size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    id.plain = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    return id;
}
} // namespace

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a folder, so a folder comes back known
// but not plain.
FileIdentity IdentityOfPath(const std::string& path)
{
    // Asked without reading or writing, beside any program that has it open.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileIdentity id = IdentityOfHandle(h);
    // IdentityOfHandle leaves the handle open, so the one opened here must be closed here.
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return id;
}

FileIdentity IdentityOfOpenFile(int fd)
{
    // The handle still belongs to fd and must not be closed here.
    return IdentityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}
#else
namespace {
FileIdentity IdentityOfStat(const struct stat& st)
{
    FileIdentity id;
    id.known = true;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.number = static_cast<std::uint64_t>(st.st_ino);
    id.links = static_cast<std::uint64_t>(st.st_nlink);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.plain = S_ISREG(st.st_mode);
    return id;
}
} // namespace

FileIdentity IdentityOfPath(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link reports its target's volume and number.
    return ::stat(path.c_str(), &st) == 0 ? IdentityOfStat(st) : FileIdentity{};
}

FileIdentity IdentityOfOpenFile(int fd)
{
    struct stat st {};
    // fstat asks the open file itself, so renaming or removing its name does not matter.
    return ::fstat(fd, &st) == 0 ? IdentityOfStat(st) : FileIdentity{};
}
#endif

} // namespace kivo
