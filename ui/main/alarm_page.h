// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Alarm page: the limits, the delay, the quiet time and the sound, kept in
// the user's configuration (not in Kivo.txt, whose form stays as it is), and
// the alarms of this run with their start and end times.
#include "measure/alarm_rules.h"
#include "platform/format_settings.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;

namespace kivo {

class AlarmPage : public QWidget {
    Q_OBJECT
public:
    explicit AlarmPage(const FormatSettings& fs, QWidget* parent = nullptr);

    // What the controls say; a field that does not read as a number keeps the
    // value it had and is marked.
    AlarmSettings settings() const { return settings_; }
    // Two sensors: the second's limits in rows of their own (the times are
    // both's), and the first's rows say whose they are.
    void setTwoSensors();
    AlarmSettings settings2() const;
    bool soundOn() const;
    // An alarm started or ended at `when` (the time of day shown).
    void addEvent(const AlarmEvent& event, const QString& when);

    // The hub's connection in words, below the list; empty: no hub.
    void setHubStatus(const QString& text);
    // Where the web page is, or why it is not (--http, --influx).
    void setWebStatus(const QString& text);
    static constexpr int MaxListed = 500;

signals:
    void settingsChanged();

private:
    void addRules();
    void read(); // the controls into settings_, then stored
    void load(); // the stored settings into the controls
    QString number(double v) const;

    FormatSettings fs_;
    AlarmSettings settings_;
    std::optional<double> low2_, high2_; // the second sensor's limits
    bool two_ = false;
    QCheckBox *ckBelow_ = nullptr, *ckAbove_ = nullptr, *ckQuiet_ = nullptr, *ckSound_ = nullptr;
    QCheckBox *ckBelow2_ = nullptr, *ckAbove2_ = nullptr;
    QLineEdit *edBelow2_ = nullptr, *edAbove2_ = nullptr;
    QFormLayout* form_ = nullptr;
    QLineEdit *edBelow_ = nullptr, *edAbove_ = nullptr, *edHysteresis_ = nullptr, *edDelay_ = nullptr,
              *edQuiet_ = nullptr;
    QListWidget* lbAlarms_;
    QLabel* lblHub_;
    QString hubText_, webText_;
    void showOutlets();
};

} // namespace kivo
