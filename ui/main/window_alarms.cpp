// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/window_alarms.h"

#include "platform/number_text.h"
#include "ui/desktop_notifier.h"
#include "ui/main/alarm_page.h"
#include "ui/widget_kit.h"

#include <QApplication>
#include <QTime>

namespace kivo {

// Feeds temperature readings and a once-a-second tick to one or two alarm watches, and turns the
// events they queue into page entries, desktop notifications and beeps. Readings, ticks, settings
// changes and the end of a capture all finish in handle(), the one place that drains both watches.
// Times given to the watches are milliseconds on clock_, which therefore starts before the first
// configure(). Until setTwoSensors() is called, second_ is not configured and stays out of state()
// and activeWords().
WindowAlarms::WindowAlarms(AlarmPage& page, const FormatSettings& fs, QObject* parent)
    : QObject(parent), page_(page), fs_(fs), notifier_(new DesktopNotifier(this))
{
    clock_.start();
    alarms_.configure(page_.settings(), clock_.elapsed());
    connect(&page_, &AlarmPage::settingsChanged, this, [this] {
        alarms_.change(page_.settings(), clock_.elapsed());
        if (two_)
            second_.change(page_.settings2(), clock_.elapsed());
        handle();
    });
    // Stands in for the notifications held back by the gap. It reads the alarms when it fires, so
    // one that started and ended meanwhile is told as over, and it restarts the gap itself.
    notifyLater_.setSingleShot(true);
    connect(&notifyLater_, &QTimer::timeout, this, [this] {
        lastNotified_.start();
        const QString words = QString::fromStdString(activeWords());
        const QString when = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        notifier_->notify(words.isEmpty() ? QStringLiteral("Kivo: alarms over")
                                          : QStringLiteral("Kivo alarm: ") + words,
                          QStringLiteral("at ") + when + QStringLiteral("; the Alarm page lists every start and end"),
                          !words.isEmpty());
    });
    // Only the interval is set here; captureOpened() and captureClosed() start and stop the tick.
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] {
        alarms_.tick(clock_.elapsed());
        if (two_)
            second_.tick(clock_.elapsed());
        handle();
    });
}

void WindowAlarms::setTwoSensors()
{
    two_ = true;
    page_.setTwoSensors();
    alarms_.setSensor(1);
    second_.setSensor(2);
    second_.configure(page_.settings2(), clock_.elapsed());
}

void WindowAlarms::reading2(double celsius)
{
    second_.reading(celsius, clock_.elapsed());
    handle();
}

std::string WindowAlarms::state() const
{
    if (!two_)
        return alarms_.state();
    if (alarms_.state() != "none")
        return "sensor 1 " + alarms_.state();
    return second_.state() == "none" ? std::string("none") : "sensor 2 " + second_.state();
}

std::string WindowAlarms::activeWords() const
{
    if (!two_)
        return alarms_.activeWords();
    std::string words;
    // Each watch joins its alarms with ", ", and the sensor's name goes before every one of them:
    // "high, quiet" becomes "sensor 1 high, sensor 1 quiet".
    for (const auto& [watch, who] : {std::pair{&alarms_, "sensor 1 "}, std::pair{&second_, "sensor 2 "}}) {
        std::string each = watch->activeWords();
        // The inserted name holds no ", ", so the search from it finds the next separator: here at
        // 13, and the second name goes in at 15.
        for (std::size_t at = 0; !each.empty() && at != std::string::npos; at = each.find(", ", at)) {
            if (at > 0)
                at += 2;
            each.insert(at, who);
        }
        if (!each.empty())
            words += (words.empty() ? "" : ", ") + each;
    }
    return words;
}

void WindowAlarms::captureOpened()
{
    alarms_.restart(clock_.elapsed());
    second_.restart(clock_.elapsed());
    tick_.start();
}

void WindowAlarms::captureClosed()
{
    tick_.stop();
    alarms_.configure(page_.settings(), clock_.elapsed());
    if (two_)
        second_.configure(page_.settings2(), clock_.elapsed());
    // The tick has stopped, so whatever configure() queued is collected here.
    handle();
}

void WindowAlarms::reading(double celsius)
{
    alarms_.reading(celsius, clock_.elapsed());
    handle();
}

void WindowAlarms::handle()
{
    if (!alarms_.eventsWaiting() && !second_.eventsWaiting())
        return;
    const QString when = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    // Sensor 1's events come before sensor 2's, and all of them carry the time of this call.
    std::vector<AlarmEvent> events = alarms_.take();
    for (const AlarmEvent& e : second_.take())
        events.push_back(e);
    for (const AlarmEvent& e : events) {
        page_.addEvent(e, when);
        const QString what = QString::fromStdString(AlarmWords(e));
        QString body = e.celsius ? fromText(FormatFixed(*e.celsius, 1, fs_)) + QStringLiteral(" C at ") + when
                                 : QStringLiteral("at ") + when;
        if (e.kind == AlarmKind::Quiet && e.started)
            body = QStringLiteral("No true reading for %1 s, at %2").arg(alarms_.settings().quietMs / 1000).arg(when);
        // With the last notification 1200 ms ago the timer is set to 3800 ms. A running timer is
        // left alone, so a burst of events cannot push it back. The event is already on the page;
        // its own notification and beep are skipped.
        if (lastNotified_.isValid() && lastNotified_.elapsed() < NotifyGapMs) {
            // Too soon after the last one: one notification later says how things stand then.
            if (!notifyLater_.isActive())
                notifyLater_.start(static_cast<int>(NotifyGapMs - lastNotified_.elapsed()));
            continue;
        }
        lastNotified_.start();
        notifier_->notify(e.started ? QStringLiteral("Kivo alarm: ") + what
                                    : QStringLiteral("Kivo: alarm over (") + what + ')',
                          body, e.started);
        if (e.started && page_.soundOn())
            QApplication::beep();
    }
    emit changed();
}

} // namespace kivo
