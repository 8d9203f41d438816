// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's alarms: the rules fed with each true reading and ticked once
// a second while the capture runs; each start and end listed on the Alarm
// page and notified on the desktop (at most one notification in five
// seconds, the rest folded into one later), with a beep when asked.
#include "measure/alarm_rules.h"
#include "platform/format_settings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace kivo {

class DesktopNotifier;
class AlarmPage;

class WindowAlarms : public QObject {
    Q_OBJECT

public:
    WindowAlarms(AlarmPage& page, const FormatSettings& fs, QObject* parent);

    void captureOpened(); // a quiet sensor counts from here
    void captureClosed(); // nothing to watch: what rings ends
    void reading(double celsius);

    const AlarmWatch& watch() const { return alarms_; }
    // Two sensors: the second's limits watched on its readings, each alarm naming its sensor.
    void setTwoSensors();
    void reading2(double celsius);
    const AlarmWatch* second() const { return two_ ? &second_ : nullptr; }
    // What is on, of both: "none" or the first alarm's words; every one, joined.
    std::string state() const;
    std::string activeWords() const;

signals:
    // An alarm started or ended; watch() tells which are on.
    void changed();

private:
    void handle();

    AlarmPage& page_;
    const FormatSettings& fs_;
    AlarmWatch alarms_;
    AlarmWatch second_;
    bool two_ = false;
    QElapsedTimer clock_;
    QTimer tick_;
    DesktopNotifier* notifier_;
    QElapsedTimer lastNotified_;
    static constexpr qint64 NotifyGapMs = 5000;
    QTimer notifyLater_;
};

} // namespace kivo
