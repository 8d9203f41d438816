// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <cstdio>

namespace kivo {

// Sends each alarm as an asynchronous Notify call on the session bus, so the window never waits
// for the notification service. A missing bus is noticed here and a failed call later in the
// watcher's handler; both end in unavailable(), which prints the first reason and drops the rest.
void DesktopNotifier::notify(const QString& summary, const QString& body, bool urgent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        unavailable(QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // The notification specification wants urgency as a byte, hence uchar: 2 is critical, 1
    // normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(urgent ? 2 : 1));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kivo"));
    // 0u asks for a new notification instead of replacing one. The last argument is the expiry: 0
    // keeps an urgent one until it is dismissed, -1 leaves the time to the service.
    call << QStringLiteral("Kivo") << 0u << QStringLiteral("kivo") << summary << body << QStringList() << hints
         << (urgent ? 0 : -1);
    // An answer that takes over 5000 ms counts as an error. The watcher is a child of this object,
    // so it goes with it if no answer has come.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        if (w->isError())
            unavailable(w->error().message());
        w->deleteLater();
    });
}

void DesktopNotifier::unavailable(const QString& why)
{
    if (said_)
        return;
    said_ = true;
    std::fprintf(stderr, "kivo: no desktop notifications (%s); alarms show in the window only.\n", qPrintable(why));
}

} // namespace kivo
