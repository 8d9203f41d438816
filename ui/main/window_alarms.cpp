// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/window_alarms.h"

#include "platform/number_text.h"
#include "ui/desktop_notifier.h"
#include "ui/main/alarm_page.h"
#include "ui/widget_kit.h"

#include <QApplication>
#include <QTime>

namespace kivo {

WindowAlarms::WindowAlarms(AlarmPage& page, const FormatSettings& fs, QObject* parent)
    : QObject(parent), page_(page), fs_(fs), notifier_(new DesktopNotifier(this))
{
    clock_.start();
    alarms_.configure(page_.settings(), clock_.elapsed());
    connect(&page_, &AlarmPage::settingsChanged, this, [this] {
        alarms_.change(page_.settings(), clock_.elapsed());
        handle();
    });
    notifyLater_.setSingleShot(true);
    connect(&notifyLater_, &QTimer::timeout, this, [this] {
        lastNotified_.start();
        const QString words = QString::fromStdString(alarms_.activeWords());
        const QString when = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        notifier_->notify(words.isEmpty() ? QStringLiteral("Kivo: alarms over")
                                          : QStringLiteral("Kivo alarm: ") + words,
                          QStringLiteral("at ") + when + QStringLiteral("; the Alarm page lists every start and end"),
                          !words.isEmpty());
    });
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] {
        alarms_.tick(clock_.elapsed());
        handle();
    });
}

void WindowAlarms::captureOpened()
{
    alarms_.restart(clock_.elapsed());
    tick_.start();
}

void WindowAlarms::captureClosed()
{
    tick_.stop();
    alarms_.configure(page_.settings(), clock_.elapsed());
    handle();
}

void WindowAlarms::reading(double celsius)
{
    alarms_.reading(celsius, clock_.elapsed());
    handle();
}

void WindowAlarms::handle()
{
    if (!alarms_.eventsWaiting())
        return;
    const QString when = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    for (const AlarmEvent& e : alarms_.take()) {
        page_.addEvent(e, when);
        const QString what = QString::fromStdString(AlarmWords(e.kind));
        QString body = e.celsius ? fromText(FormatFixed(*e.celsius, 1, fs_)) + QStringLiteral(" C at ") + when
                                 : QStringLiteral("at ") + when;
        if (e.kind == AlarmKind::Quiet && e.started)
            body = QStringLiteral("No true reading for %1 s, at %2").arg(alarms_.settings().quietMs / 1000).arg(when);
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
