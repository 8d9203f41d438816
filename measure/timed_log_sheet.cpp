/*
 * Converts a sample log into an .xlsx workbook with libxlsxwriter, in one forward stream.
 * ConvertTimedLog validates and counts the log, then feeds its samples through a callback to
 * SheetWriter, which needs the count up front to space the chart's points. For a sample the writer
 * starts a new sheet if the current one is full, writes a row and perhaps keeps a chart point; the
 * chart comes last, once the rows are known. The workbook is built under a ".part" name and
 * renamed to the target after it has closed without error.
 */
#include "measure/timed_log_sheet.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Writes one workbook per object: the row, sheet and chart state is not reset between calls of
// write.
class SheetWriter {
public:
    SheetWriter(std::string path, std::uint64_t count) : path_(std::move(path)), count_(count) {}

    Result<> write(const std::function<bool(TimedSample&)>& next)
    {
        const std::string part = path_ + ".part";
        // Tried first, so that a folder that cannot be written is said in our words.
        if (std::FILE* f = std::fopen(part.c_str(), "wb"); f != nullptr) {
            std::fclose(f);
        } else {
            return Failure{FaultOfErrno(errno), "cannot write to '" + path_ + "': " + std::strerror(errno)};
        }
        lxw_workbook_options options{};
        // In this mode libxlsxwriter lets go of a row once a later one starts, so a sheet's cells
        // must be written in row order, as row() and addChart() do.
        options.constant_memory = LXW_TRUE; // rows go to disk as they are written
        lxw_workbook* wb = workbook_new_opt(part.c_str(), &options);
        if (wb == nullptr) {
            std::remove(part.c_str());
            return Failure{Fault::Io, "cannot write to '" + path_ + "'"};
        }
        wb_ = wb;
        makeFormats();
        // Rounded up, so the kept points stay within ChartPoints: 50000 samples give (50000 +
        // 19999) / 20000 = 3, and samples 0, 3, 6 and so on make 16667 points.
        const std::uint64_t step = std::max<std::uint64_t>(1, (count_ + ChartPoints - 1) / ChartPoints);
        TimedSample s;
        std::uint64_t n = 0;
        while (next(s)) {
            // Row 0 is the header, so rows 1 to SheetRows hold samples; the next one goes to row 1
            // of a new sheet.
            if (sheet_ == nullptr || row_ > SheetRows)
                newSheet();
            row(s);
            // n counts samples without a temperature too, so the spacing follows the log; such a
            // sample just adds no point.
            if (n % step == 0 && s.temperature)
                chartPoints_.emplace_back(SheetTime(s), *s.temperature);
            ++n;
        }
        if (sheet_ == nullptr)
            newSheet(); // an empty log: its header alone
        // The log sheet can feed the chart only if no sample was skipped and all are on one sheet.
        // An empty log takes the other way and gets a data sheet with titles alone.
        addChart(step == 1 && sheets_ == 1 && n > 0);
        const lxw_error closed = workbook_close(wb);
        // workbook_close frees the workbook even when it fails, so the pointer is dropped before
        // the result is looked at.
        wb_ = nullptr;
        if (closed != LXW_NO_ERROR) {
            std::remove(part.c_str());
            return Failure{Fault::Io, "cannot write the spreadsheet '" + path_ + "': " + lxw_strerror(closed)};
        }
        // Up to here a target that already exists has not been touched.
        if (std::rename(part.c_str(), path_.c_str()) != 0) {
            std::remove(part.c_str());
            return Failure{Fault::Io, "cannot write to '" + path_ + "'"};
        }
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
        const char* titles[] = {"time (local)", "UTC offset", "sample", "temperature (°C)", "valid (1 yes, 0 no)"};
        for (lxw_col_t c = 0; c < 5; ++c)
            worksheet_write_string(sheet_, 0, c, titles[c], header_);
        worksheet_set_column(sheet_, 0, 0, 24, nullptr);
        worksheet_set_column(sheet_, 1, 2, 11, nullptr);
        worksheet_set_column(sheet_, 3, 4, 18, nullptr);
        worksheet_freeze_panes(sheet_, 1, 0);
        // row_ is the next row to write, not the last one written; addChart relies on that.
        row_ = 1;
    }

    void row(const TimedSample& s)
    {
        worksheet_write_number(sheet_, row_, 0, SheetTime(s), time_);
        worksheet_write_string(sheet_, row_, 1, OffsetText(s.utcOffsetMinutes).c_str(), nullptr);
        worksheet_write_number(sheet_, row_, 2, static_cast<double>(s.number), nullptr);
        // Before the first temperature the cell stays empty; a 0 would look like a reading.
        if (s.temperature)
            worksheet_write_number(sheet_, row_, 3, *s.temperature, s.valid ? temperature_ : stale_);
        worksheet_write_number(sheet_, row_, 4, s.valid ? 1 : 0, nullptr);
        ++row_;
    }

    // The chart on its own sheet: the log itself when it is short, else
    // every n-th sample on a sheet of the chart's data.
    void addChart(bool fromLog)
    {
        std::string source = sheetNames_.front();
        // Three samples fill rows 1 to 3 and leave row_ at 4, so last is 3.
        lxw_row_t last = row_ - 1;
        lxw_col_t timeCol = 0, tempCol = 3;
        if (!fromLog) {
            source = "Chart data";
            lxw_worksheet* data = workbook_add_worksheet(wb_, source.c_str());
            worksheet_write_string(data, 0, 0, "time (local)", header_);
            worksheet_write_string(data, 0, 1, "temperature (°C)", header_);
            worksheet_set_column(data, 0, 0, 24, nullptr);
            lxw_row_t r = 1;
            for (const auto& [t, c] : chartPoints_) {
                worksheet_write_number(data, r, 0, t, time_);
                worksheet_write_number(data, r, 1, c, temperature_);
                ++r;
            }
            last = r - 1;
            timeCol = 0;
            tempCol = 1;
        }
        lxw_chart* chart = workbook_add_chart(wb_, LXW_CHART_SCATTER_STRAIGHT);
        chart_title_set_name(chart, "Kivo recording");
        chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        // With no data rows last is 0 and the range from 1 to 0 would run backwards, so the chart
        // stays without a series.
        if (last >= 1) {
            lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
            chart_series_set_categories(series, source.c_str(), 1, timeCol, last, timeCol);
            chart_series_set_values(series, source.c_str(), 1, tempCol, last, tempCol);
            chart_series_set_name(series, "temperature (°C)");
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
    std::vector<std::pair<double, double>> chartPoints_; // at most ChartPoints
};

} // namespace

Result<> WriteTimedLogSheet(const std::string& path, std::uint64_t count, const std::function<bool(TimedSample&)>& next)
{
    SheetWriter writer(path, count);
    return writer.write(next);
}

Result<std::uint64_t> ConvertTimedLog(const std::string& logPath, const std::string& sheetPath)
{
    // Two passes over the file: the first checks it and counts its samples,
    // the second writes them; neither holds more than a line.
    const auto check = [&]() -> Result<std::uint64_t> {
        std::ifstream in(logPath, std::ios::binary);
        if (!in)
            return Failure{Fault::Io, "cannot read '" + logPath + "'"};
        std::string line;
        if (!std::getline(in, line) || (line != TimedLogHeader && line != std::string(TimedLogHeader) + "\r"))
            return Failure{Fault::Unreadable, "'" + logPath +
                                                  "' is not a log of kivo --record (its first line is not " +
                                                  std::string(TimedLogHeader) + ")"};
        std::uint64_t n = 0, lineNo = 1;
        while (std::getline(in, line)) {
            ++lineNo;
            // getline sets eof when it meets the file's end before a line break.
            const bool ended = !in.eof(); // a last line without its end: a logger writing it now
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            TimedSample s;
            if (!ParseTimedLogLine(line, s)) {
                // The valid digit comes last, so a line cut before it cannot parse and is left
                // out. The same text on an ended line is damage and refuses the whole log.
                if (!ended)
                    break;
                return Failure{Fault::Unreadable, "'" + logPath + "', line " + std::to_string(lineNo) +
                                                      ", is not a sample: '" + line.substr(0, 60) + "'"};
            }
            ++n;
        }
        return n;
    };
    const auto counted = check();
    if (!counted)
        return counted;
    // The second pass hands the samples to the writer one at a time.
    std::ifstream in(logPath, std::ios::binary);
    std::string line;
    // Passes over the header, which check has already matched.
    std::getline(in, line);
    std::uint64_t given = 0;
    const std::uint64_t count = *counted;
    const auto written = WriteTimedLogSheet(sheetPath, count, [&](TimedSample& s) {
        // Stops at the first pass's count, so lines added to the log in the meantime change
        // neither the chart's spacing nor the number returned.
        while (given < count && std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && ParseTimedLogLine(line, s)) {
                ++given;
                return true;
            }
        }
        return false;
    });
    if (!written)
        return written.failure();
    return count;
}

} // namespace kivo
