// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Desktop notifications through the freedesktop notification service on the
// session bus. Where there is no bus or no such service nothing happens, and
// that is said once on standard error, not at every alarm.
#include <QObject>
#include <QString>

namespace kivo {

class DesktopNotifier : public QObject {
public:
    explicit DesktopNotifier(QObject* parent = nullptr) : QObject(parent) {}
    // Returns at once; the answer, or the lack of one, comes later.
    void notify(const QString& summary, const QString& body, bool urgent);

private:
    void unavailable(const QString& why);
    bool said_ = false;
};

} // namespace kivo
