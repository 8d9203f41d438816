// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service manager's notify protocol, for `kivo --record` as a service
// (Type=notify): ready once the sound input is open, a watchdog kept alive
// by the event loop itself (so a hung logger is restarted), a status line
// with the last sample or why there is none, and stopping at the end.
// Without NOTIFY_SOCKET in the environment it does nothing. Nothing here ever
// waits for the manager: a manager that does not read its socket would
// otherwise stall the samples and the signal that ends the run. A message the
// socket cannot take now waits, the newest status only, and is sent again.
#include <QObject>
#include <QTimer>

#include <string>

namespace kivo {

class ServiceNotifier : public QObject {
public:
    explicit ServiceNotifier(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ServiceNotifier)

    // Once: the logger is up and its input open.
    void ready(const std::string& status);
    // What `systemctl status` shows; sent when it changes.
    void status(const std::string& text);
    void stopping();

    ~ServiceNotifier() override;

private:
    // False when the socket could not take it now.
    bool send(const std::string& message);
    void flush();
    int socket_ = -1;
    bool ready_ = false;
    std::string status_;
    // Waiting for the socket: READY, the last status, STOPPING, in that order.
    bool readyWaits_ = false, statusWaits_ = false, stoppingWaits_ = false;
    QTimer watchdog_;
    QTimer retry_;
};

} // namespace kivo
