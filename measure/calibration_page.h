// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Calibration page's texts: the five edits and the invert box. The page owns
// them; the measurement reads them at the moment it needs them, so an edit acts
// as soon as it is typed. The main window implements this over its controls;
// CalibrationTexts holds them where there is no window.
#include <array>
#include <string>

namespace kivo {

enum class CalField { T1, PW1, T0, PW0, Avg };

// The design calibration: 26 degrees at a reading of 3332, 0 degrees at 2360,
// a running average of 64 blocks.
struct DesignCalibration {
    static constexpr int T1 = 26, PW1 = 3332, T0 = 0, PW0 = 2360, Avg = 64;
};

class CalibrationPage {
public:
    virtual ~CalibrationPage() = default;
    virtual std::string text(CalField field) const = 0;
    virtual void setText(CalField field, const std::string& text) = 0;
    virtual bool invert() const = 0;
    virtual void setInvert(bool on) = 0;
    // What the page tells of the calibration: that the settings file was read
    // ("Kivo.txt ok"), and the slope whenever it is derived anew.
    virtual void settingsFileRead(const std::string& note) = 0;
    virtual void slopeChanged(const std::string& caption) = 0;

    // The text the settings file put into a field. While the field still
    // holds it, a number with the other decimal separator reads too (a
    // Kivo.txt from a machine with another language); a text typed in reads
    // by the user's own separator alone.
    void setFileText(CalField field, const std::string& text) { fileTexts_[static_cast<std::size_t>(field)] = text; }
    bool holdsFileText(CalField field) const
    {
        const std::string& t = fileTexts_[static_cast<std::size_t>(field)];
        return !t.empty() && t == text(field);
    }

private:
    std::array<std::string, 5> fileTexts_;
};

// The design texts, and a page for places without a window.
class CalibrationTexts : public CalibrationPage {
public:
    std::string T1 = std::to_string(DesignCalibration::T1);
    std::string PW1 = std::to_string(DesignCalibration::PW1);
    std::string T0 = std::to_string(DesignCalibration::T0);
    std::string PW0 = std::to_string(DesignCalibration::PW0);
    std::string Avg = std::to_string(DesignCalibration::Avg);
    bool Invert = false;
    std::string SettingsStatus;
    std::string SlopeCaption = "dy/dx";

    std::string text(CalField field) const override { return const_cast<CalibrationTexts*>(this)->slot(field); }
    void setText(CalField field, const std::string& text) override { slot(field) = text; }
    bool invert() const override { return Invert; }
    void setInvert(bool on) override { Invert = on; }
    void settingsFileRead(const std::string& text) override { SettingsStatus = text; }
    void slopeChanged(const std::string& caption) override { SlopeCaption = caption; }

private:
    std::string& slot(CalField field)
    {
        switch (field) {
        case CalField::T1: return T1;
        case CalField::PW1: return PW1;
        case CalField::T0: return T0;
        case CalField::PW0: return PW0;
        case CalField::Avg: break;
        }
        return Avg;
    }
};

} // namespace kivo
