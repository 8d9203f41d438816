// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/settings_file.h"

#include "platform/exceptions.h"
#include "platform/number_text.h"
#include "platform/text_file.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace kivo {

// Moves calibration settings between a text file and a CalibrationPage, and derives the
// calibration from the page's texts. Loading and saving walk the same field table, one value a
// line, with the invert flag after it. Activation loads before it derives, so values from the file
// take effect.
std::string SecondSensorPath(const std::string& settingsPath)
{
    std::filesystem::path p(settingsPath);
    const std::string ext = p.extension().string();
    p.replace_extension();
    // "a.cfg" gives "a.sensor2.cfg"; "a" gives "a.sensor2.txt".
    return p.string() + ".sensor2" + (ext.empty() ? std::string(".txt") : ext);
}

namespace {
// This order is the file's layout; changing it misreads files already saved.
constexpr CalField LineFields[] = {CalField::T1, CalField::PW1, CalField::T0, CalField::PW0, CalField::Avg};
}

bool LoadSettingsFile(CalibrationPage& page, const std::string& path)
{
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(st) || std::filesystem::is_directory(st))
        return false;

    const std::vector<std::string> lines = LoadLines(path);
    size_t index = 0;
    for (CalField field : LineFields) {
        // A file of three lines has already set T1, PW1 and T0 on the page when this throws with
        // index 3.
        if (index >= lines.size())
            throw EListError(static_cast<long long>(index));
        page.setText(field, lines[index]);
        page.setFileText(field, lines[index++]);
    }
    if (index >= lines.size())
        throw EListError(static_cast<long long>(index));
    page.setInvert(lines[index] == "1");
    page.settingsFileRead(std::filesystem::path(path).filename().string() + " ok");
    return true;
}

bool ApplyCalibration(CalibrationPage& page, TCalibration& cal, const FormatSettings& fs)
{
    return DeriveCalibration(page, cal, fs,
                             [&](double slope) { page.slopeChanged(FormatFixed(slope, 3, fs) + " deltaT / deltaPW"); });
}

void ActivateCalibration(CalibrationPage& page, TCalibration& cal, TMeasureState& state, const FormatSettings& fs,
                         bool capturing, const std::string& path)
{
    // Without a file the page keeps its texts, and the calibration is derived from those.
    LoadSettingsFile(page, path);
    ApplyCalibration(page, cal, fs);
    if (!capturing)
        ResetOnActivation(state);
}

void SaveCalibration(CalibrationPage& page, TCalibration& cal, const FormatSettings& fs, const std::string& path)
{
    // Set before the lines are gathered, so the file gets the 2 as well.
    if (ApplyCalibration(page, cal, fs))
        page.setText(CalField::Avg, "2");
    std::vector<std::string> lines;
    for (CalField field : LineFields)
        lines.push_back(page.text(field));
    lines.push_back(page.invert() ? "1" : "0");
    // Loading stops at the invert line and does not check this one.
    lines.push_back("EOF");
    SaveLines(path, lines);
}

} // namespace kivo
