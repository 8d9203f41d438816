#pragma once
// A file that grows by whole lines and keeps what it was given: each append is
// one write of the whole text, taken back when it fails half-way (a full disk),
// and synced to the disk when asked, so a kill or a power cut after an append
// has returned loses nothing of it.
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens `path` for appending, creating it when it is not there; an
    // existing file is never truncated. `sync`: every append waits for the
    // disk. False with a sentence in `why`.
    bool open(const std::string& path, bool sync, std::string& why);
    // Opens `path` empty, replacing what was there.
    bool create(const std::string& path, bool sync, std::string& why);
    bool append(std::string_view text, std::string& why);
    void close();
    // Closes the file and removes it when this object created it: a run that
    // failed before its first sample leaves no trace.
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    bool created() const { return created_; }
    std::int64_t size() const { return size_; }

private:
    bool openWith(const std::string& path, bool sync, bool truncate, std::string& why);

    int fd_ = -1;
    bool sync_ = false;
    bool created_ = false;
    std::int64_t size_ = 0;
    std::string path_;
};

// The first and the last complete line of a text file, without reading all of
// it (a log of weeks). Empty strings when there is none; false when the file
// cannot be read. `endsWithNewline` tells whether the file's last byte ends a line.
bool ReadFirstAndLastLine(const std::string& path, std::string& first, std::string& last, bool& endsWithNewline);

} // namespace kivo
