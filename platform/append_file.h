// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file that grows by whole lines and keeps what it was given: each append is
// one write of the whole text, taken back when it fails half-way (a full disk),
// and synced to the disk when asked, so a kill or a power cut after an append
// has returned loses nothing of it.
#include "platform/result.h"
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kivo {

class AppendFile {
public:
    struct Options {
        bool sync = false;        // every append waits for the disk
        bool exclusive = false;   // one writer: a lock held while the file is open
        bool regularOnly = false; // refuse what is not a plain file (a FIFO, a device)
    };
    // What became of the file since it was opened, as its name tells.
    enum class Fate {
        Same,
        Moved,   // removed, or another file now has its name
        Emptied, // cut shorter than what was written (copytruncate)
    };

    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens `path` for appending, creating it when it is not there; an
    // existing file is never truncated. Fault::Locked when another writer
    // holds it, Fault::NotPlain when it is no plain file and that was asked.
    Result<> open(const std::string& path, Options options);
    Result<> open(const std::string& path, bool sync) { return open(path, Options{sync}); }
    // Opens `path` empty, replacing what was there.
    Result<> create(const std::string& path, bool sync);
    // On a failure after part of the text was written, exactly that part is
    // taken back: the file keeps whole lines only.
    Result<> append(std::string_view text);
    void close();
    // Closes the file and removes it when this object created it: a run that
    // failed before its first sample leaves no trace.
    void discard();

    // Whether the path still names the open file.
    Fate fate() const;
    // The file's size now, -1 when it cannot be told.
    std::int64_t currentSize() const;
    // Reads up to `n` bytes at `offset`; the count read, -1 on an error.
    std::int64_t readAt(std::int64_t offset, char* buffer, std::size_t n) const;
    // Cuts the file to `size` bytes (a blank file made a new log).
    Result<> truncate(std::int64_t size);

    bool isOpen() const { return fd_ >= 0; }
    bool created() const { return created_; }
    std::int64_t size() const { return size_; }
    const std::string& path() const { return path_; }

private:
    Result<> openWith(const std::string& path, Options options, bool truncate);

    int fd_ = -1;
    bool sync_ = false;
    bool created_ = false;
    std::int64_t size_ = 0; // as this object last knew it
    std::string path_;
};

// The lines of an open file from its end backwards, each without its line end
// (LF or CR LF), until `take` returns true. A last line without an end is
// handed out too, with `ended` false. Returns false when the file cannot be read.
bool LinesBackwards(const AppendFile& file, const std::function<bool(std::string_view line, bool ended)>& take);

} // namespace kivo
