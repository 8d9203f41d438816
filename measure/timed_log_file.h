#pragma once
// The log with times on disk, as kivo --record writes it: one writer at a
// time, every line on the disk before the next, continued across runs, and
// kept writing to the file its name stands for when the file is moved,
// removed or emptied under it (logrotate), or when the name's date changes.
#include "measure/timed_log.h"
#include "platform/durable_file.h"

#include <cstdint>
#include <string>

namespace kivo {

class TimedLogFile {
public:
    // `pattern` is the file's name; date fields of strftime in it (%Y, %m,
    // %d, %H, ...) take the local time of each sample, so a new file starts
    // when the name changes. False, with a sentence, for a field that is no date.
    [[nodiscard]] static bool CheckPattern(const std::string& pattern, std::string& why);
    static std::string NameFor(const std::string& pattern, const CivilTime& local);

    explicit TimedLogFile(std::string pattern) : pattern_(std::move(pattern)) {}

    // Opens the file named for `local`. A new or blank file gets the header;
    // an earlier log is continued after its last line that reads as a sample,
    // however much damage follows it (a power cut's zeros, a cut line), and
    // `nextNumber` becomes the number after that line's. Refused, with a
    // sentence: a file that is not such a log, another writer's, a FIFO.
    [[nodiscard]] bool open(const CivilTime& local, std::int64_t& nextNumber, std::string& why);

    // Writes one sample. Before it, the file is opened anew when its name now
    // stands for another file (the date changed; it was moved or removed) and
    // the header written again when it was emptied; `news` then gets a
    // sentence for the user. The sample's number goes on from the file's own
    // when that is further on.
    [[nodiscard]] bool write(TimedSample& sample, const CivilTime& local, std::string& news, std::string& why);

    // A run that ends before its first sample leaves no file it created.
    void discard() { file_.discard(); }
    const std::string& path() const { return file_.path(); }

private:
    [[nodiscard]] bool openFile(const std::string& path, std::int64_t& nextNumber, std::string& why);

    std::string pattern_;
    AppendFile file_;
};

} // namespace kivo
