// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/timed_log_sheet.h"
#include "platform/file_identity.h"
#include "platform/shown_text.h"
#include "platform/standard_error.h"

#include "platform/shown_text.h"

#include <xlsxwriter.h>

#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace kivo {

namespace {

// A spreadsheet's date-time: days since 1899-12-30, in local time.
double SheetTime(const TimedSample& s)
{
    // Milliseconds over 86400000 give days, and 25569 is the day number of 1970-01-01. utcMs 0 at
    // offset 60 gives 3600000 / 86400000 + 25569 = 25569.0417, 01:00 on that day.
    return static_cast<double>(s.utcMs + std::int64_t(s.utcOffsetMinutes) * 60000) / 86400000.0 + 25569.0;
}

std::string OffsetText(int minutes)
{
    char text[8];
    // The sign is taken from the whole value, as -30 / 60 is 0 and would lose it: -30 gives
    // "-00:30". % 100 holds the hours to two digits, so the text fits its 8 bytes.
    const int a = std::abs(minutes);
    std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', a / 60 % 100, a % 60);
    return text;
}

// The file the library writes before it has a name: on Linux a file without
// one in the target's folder (a killed run leaves nothing), named only once
// whole; elsewhere "OUT.part", removed when the run fails.
class PartFile {
public:
    explicit PartFile(const std::string& target) : target_(target), named_(target + ".part")
    {
#if defined(O_TMPFILE) && !defined(_WIN32)
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            writeName_ = "/proc/self/fd/" + std::to_string(fd_);
#endif
        if (fd_ < 0)
            writeName_ = named_;
    }
    ~PartFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        else if (!kept_)
            std::remove(named_.c_str());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const std::string& writeName() const
    {
        return writeName_;
    }

    // The whole file put in the target's place.
    bool keep()
    {
#ifndef _WIN32
        if (fd_ >= 0) {
            std::remove(named_.c_str());
            if (::linkat(AT_FDCWD, writeName_.c_str(), AT_FDCWD, named_.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return false;
        }
#endif
        // Over an earlier spreadsheet too: std::rename refuses that on Windows.
        std::error_code failed;
        std::filesystem::rename(named_, target_, failed);
        if (failed) {
            std::remove(named_.c_str());
            return false;
        }
        kept_ = true;
        return true;
    }

private:
    std::string target_, named_, writeName_;
    int fd_ = -1;
    bool kept_ = false;
};

class SheetWriter {
public:
    SheetWriter(std::string path, std::uint64_t count, int sensors)
        : path_(std::move(path)), count_(count), two_(sensors == 2)
    {}

    Result<> write(const std::function<bool(TimedSample&)>& next)
    {
        PartFile part(path_);
        // Tried first, so that a folder that cannot be written is said in our words.
        if (std::FILE* f = std::fopen(part.writeName().c_str(), "wb"); f != nullptr) {
            std::fclose(f);
        } else {
            return Failure{FaultOfErrno(errno), "cannot write to '" + path_ + "': " + std::strerror(errno)};
        }
        // The library says its errors on standard error in its own words; Kivo says them in its own.
        const StandardErrorQuiet quiet;
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE; // rows go to disk as they are written
        lxw_workbook* wb = workbook_new_opt(part.writeName().c_str(), &options);
        if (wb == nullptr)
            return Failure{Fault::Io, "cannot write to '" + path_ + "'"};
        wb_ = wb;
        makeFormats();
        const std::uint64_t step = std::max<std::uint64_t>(1, (count_ + ChartPoints - 1) / ChartPoints);
        TimedSample s;
        std::uint64_t n = 0;
        while (next(s)) {
            if (sheet_ == nullptr || row_ > SheetRows)
                newSheet();
            row(s);
            const double first = s.temperature.value_or(NAN);
            const double second = s.second ? s.second->temperature.value_or(NAN) : NAN;
            if (n % step == 0 && (std::isfinite(first) || (two_ && std::isfinite(second))))
                chartPoints_.push_back({SheetTime(s), first, second});
            ++n;
        }
        if (sheet_ == nullptr)
            newSheet(); // an empty log: its header alone
        addChart(step == 1 && sheets_ == 1 && n > 0);
        const lxw_error closed = workbook_close(wb);
        wb_ = nullptr;
        if (closed != LXW_NO_ERROR)
            return Failure{Fault::Io, "cannot write the spreadsheet '" + path_ + "': " + lxw_strerror(closed)};
        if (!part.keep())
            return Failure{Fault::Io, "cannot write to '" + path_ + "': " + std::strerror(errno)};
        return {};
    }

private:
    // The formats belong to the workbook, which frees them. They must exist before newSheet writes
    // its titles.
    void makeFormats()
    {
        header_ = workbook_add_format(wb_);
        format_set_bold(header_);
        format_set_bottom(header_, LXW_BORDER_THIN);
        time_ = workbook_add_format(wb_);
        format_set_num_format(time_, "yyyy-mm-dd hh:mm:ss.000");
        temperature_ = workbook_add_format(wb_);
        format_set_num_format(temperature_, "0.00");
        // Not a true reading: the last valid block's temperature, marked as such.
        stale_ = workbook_add_format(wb_);
        format_set_num_format(stale_, "0.00");
        format_set_italic(stale_);
        format_set_bg_color(stale_, 0xFFE699);
    }

    void newSheet()
    {
        ++sheets_;
        const std::string name = sheets_ == 1 ? "Log" : "Log " + std::to_string(sheets_);
        sheet_ = workbook_add_worksheet(wb_, name.c_str());
        sheetNames_.push_back(name);
        const char* titles[] = {"time (local)",
                                "UTC offset",
                                "sample",
                                two_ ? "temperature 1 (°C)" : "temperature (°C)",
                                "valid (1 yes, 0 no)",
                                "temperature 2 (°C)",
                                "valid 2 (1 yes, 0 no)"};
        const lxw_col_t columns = two_ ? 7 : 5;
        for (lxw_col_t c = 0; c < columns; ++c)
            worksheet_write_string(sheet_, 0, c, titles[c], header_);
        worksheet_set_column(sheet_, 0, 0, 24, nullptr);
        worksheet_set_column(sheet_, 1, 2, 11, nullptr);
        worksheet_set_column(sheet_, 3, columns - 1, 18, nullptr);
        worksheet_freeze_panes(sheet_, 1, 0);
        row_ = 1;
    }

    void row(const TimedSample& s)
    {
        worksheet_write_number(sheet_, row_, 0, SheetTime(s), time_);
        worksheet_write_string(sheet_, row_, 1, OffsetText(s.utcOffsetMinutes).c_str(), nullptr);
        worksheet_write_number(sheet_, row_, 2, static_cast<double>(s.number), nullptr);
        reading(3, s.temperature, s.valid);
        if (two_ && s.second)
            reading(5, s.second->temperature, s.second->valid);
        ++row_;
    }

    // A temperature and its validity in two cells from `column` on.
    void reading(lxw_col_t column, const std::optional<double>& temperature, bool valid)
    {
        // A temperature that is no number (nan, inf written by hand) is no
        // number cell either: the cell stays empty, marked not valid.
        const bool number = temperature && std::isfinite(*temperature);
        if (number)
            worksheet_write_number(sheet_, row_, column, *temperature, valid ? temperature_ : stale_);
        else if (temperature)
            worksheet_write_blank(sheet_, row_, column, stale_);
        worksheet_write_number(sheet_, row_, column + 1, valid && (number || !temperature) ? 1 : 0, nullptr);
    }

    // The chart on its own sheet: the log itself when it is short, else
    // every n-th sample on a sheet of the chart's data.
    void addChart(bool fromLog)
    {
        std::string source = sheetNames_.front();
        lxw_row_t last = row_ - 1;
        lxw_col_t timeCol = 0, tempCol = 3, temp2Col = 5;
        if (!fromLog) {
            source = "Chart data";
            lxw_worksheet* data = workbook_add_worksheet(wb_, source.c_str());
            worksheet_write_string(data, 0, 0, "time (local)", header_);
            worksheet_write_string(data, 0, 1, two_ ? "temperature 1 (°C)" : "temperature (°C)", header_);
            if (two_)
                worksheet_write_string(data, 0, 2, "temperature 2 (°C)", header_);
            worksheet_set_column(data, 0, 0, 24, nullptr);
            lxw_row_t r = 1;
            for (const ChartPoint& p : chartPoints_) {
                worksheet_write_number(data, r, 0, p.time, time_);
                if (std::isfinite(p.first))
                    worksheet_write_number(data, r, 1, p.first, temperature_);
                if (two_ && std::isfinite(p.second))
                    worksheet_write_number(data, r, 2, p.second, temperature_);
                ++r;
            }
            last = r - 1;
            timeCol = 0;
            tempCol = 1;
            temp2Col = 2;
        }
        lxw_chart* chart = workbook_add_chart(wb_, LXW_CHART_SCATTER_STRAIGHT);
        chart_title_set_name(chart, "Kivo recording");
        chart_legend_set_position(chart, two_ ? LXW_CHART_LEGEND_BOTTOM : LXW_CHART_LEGEND_NONE);
        if (last >= 1) {
            lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
            chart_series_set_categories(series, source.c_str(), 1, timeCol, last, timeCol);
            chart_series_set_values(series, source.c_str(), 1, tempCol, last, tempCol);
            chart_series_set_name(series, two_ ? "sensor 1 (°C)" : "temperature (°C)");
            if (two_) {
                lxw_chart_series* second = chart_add_series(chart, nullptr, nullptr);
                chart_series_set_categories(second, source.c_str(), 1, timeCol, last, timeCol);
                chart_series_set_values(second, source.c_str(), 1, temp2Col, last, temp2Col);
                chart_series_set_name(second, "sensor 2 (°C)");
            }
        }
        chart_axis_set_name(chart->x_axis, "time (local)");
        chart_axis_set_num_format(chart->x_axis, "yyyy-mm-dd hh:mm");
        chart_axis_set_name(chart->y_axis, "temperature (°C)");
        lxw_chartsheet* sheet = workbook_add_chartsheet(wb_, "Chart");
        chartsheet_set_chart(sheet, chart);
    }

    std::string path_;
    std::uint64_t count_;
    lxw_workbook* wb_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format *header_ = nullptr, *time_ = nullptr, *temperature_ = nullptr, *stale_ = nullptr;
    lxw_row_t row_ = 0;
    int sheets_ = 0;
    std::vector<std::string> sheetNames_;
    bool two_ = false;
    struct ChartPoint {
        double time, first, second; // NAN: none
    };
    std::vector<ChartPoint> chartPoints_; // at most ChartPoints
};

} // namespace

Result<> WriteTimedLogSheet(const std::string& path, std::uint64_t count, const std::function<bool(TimedSample&)>& next,
                            int sensors)
{
    SheetWriter writer(path, count, sensors);
    return writer.write(next);
}

namespace {
bool EndsWithXlsx(const std::string& path)
{
    if (path.size() < 5)
        return false;
    std::string end = path.substr(path.size() - 5);
    for (char& c : end)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".xlsx";
}

// A spreadsheet is a zip whose directory, at its end, names its workbook.
bool IsSpreadsheet(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    if (!in.read(magic, 4) || std::string_view(magic, 4) != std::string_view("PK\x03\x04", 4))
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff from = std::max<std::streamoff>(0, size - (std::streamoff{1} << 20));
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    in.seekg(from);
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    return tail.find("xl/workbook.xml") != std::string::npos;
}
} // namespace

namespace {
// Nothing is touched until the names are sure: the log is never written
// over, and a file that is no spreadsheet is someone's work.
Result<> CheckSheetName(const std::string& logPath, const std::string& sheetPath)
{
    if (!EndsWithXlsx(sheetPath))
        return Failure{Fault::Invalid, "'" + ShownText(sheetPath) +
                                           "' does not end in .xlsx: name the spreadsheet to write, as in log.xlsx"};
    const FileIdentity sheet = IdentityOfPath(sheetPath);
    const bool sheetThere = sheet.known;
    if (sheet.sameFileAs(IdentityOfPath(logPath)))
        return Failure{Fault::Invalid, "'" + ShownText(sheetPath) + "' is the log '" + ShownText(logPath) +
                                           "' itself; name another file for the spreadsheet"};
    if (sheetThere && !IsSpreadsheet(sheetPath))
        return Failure{Fault::Invalid, "'" + ShownText(sheetPath) +
                                           "' is there and is not a spreadsheet; name a new file, or move it away"};

    return {};
}

// The first pass: whether the file is a log, and how many samples it holds;
// a line that is not a sample (a cut line, a power cut's zeros) is skipped and counted.
Result<std::uint64_t> CountSamples(const std::string& logPath, SheetConversion& done, int& sensors)
{
    std::ifstream in(logPath, std::ios::binary);
    if (!in)
        return Failure{Fault::Io, "cannot read '" + logPath + "'"};
    std::string line;
    const bool read = static_cast<bool>(std::getline(in, line));
    if (read && !line.empty() && line.back() == '\r')
        line.pop_back();
    if (!read || (line != TimedLogHeader && line != TimedLogHeader2))
        return Failure{Fault::Unreadable, "'" + logPath + "' is not a log of kivo --record (its first line is not " +
                                              std::string(TimedLogHeader) + ")"};
    sensors = line == TimedLogHeader2 ? 2 : 1;
    std::uint64_t n = 0, lineNo = 1;
    while (std::getline(in, line)) {
        ++lineNo;
        const bool ended = !in.eof(); // a last line without its end: a logger writing it now
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (std::all_of(line.begin(), line.end(), [](char c) { return c == '\0' || c == ' ' || c == '\t'; }))
            continue; // blank, or nothing but a power cut's zeros
        TimedSample s;
        if (!ParseTimedLogLine(line, s)) {
            if (!ended)
                break;
            if (done.skipped++ == 0) {
                done.firstSkippedLine = lineNo;
                done.firstSkippedText = ShownText(line);
            }
            continue;
        }
        ++n;
    }
    return n;
}
} // namespace

Result<SheetConversion> ConvertTimedLog(const std::string& logPath, const std::string& sheetPath)
{
    if (auto named = CheckSheetName(logPath, sheetPath); !named)
        return named.failure();
    // Two passes over the file: the first checks it and counts its samples,
    // the second writes them; neither holds more than a line.
    SheetConversion done;
    int sensors = 1;
    const auto counted = CountSamples(logPath, done, sensors);
    if (!counted)
        return counted.failure();
    if (*counted == 0 && done.skipped > 0)
        return Failure{Fault::Unreadable, "no line of '" + logPath + "' reads as a sample (line " +
                                              std::to_string(done.firstSkippedLine) + " reads '" +
                                              done.firstSkippedText + "'); nothing written"};
    // The second pass hands the samples to the writer one at a time.
    std::ifstream in(logPath, std::ios::binary);
    std::string line;
    std::getline(in, line);
    std::uint64_t given = 0;
    const std::uint64_t count = *counted;
    const auto written = WriteTimedLogSheet(
        sheetPath, count,
        [&](TimedSample& s) {
            while (given < count && std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty() && ParseTimedLogLine(line, s)) {
                    ++given;
                    return true;
                }
            }
            return false;
        },
        sensors);
    if (!written)
        return written.failure();
    done.written = count;
    return done;
}

} // namespace kivo
