#pragma once
// The service manager's notify protocol, for `kivo --record` as a service
// (Type=notify): ready once the sound input is open, a watchdog kept alive
// by the event loop itself (so a hung logger is restarted), a status line
// with the last sample or why there is none, and stopping at the end.
// Without NOTIFY_SOCKET in the environment it does nothing.
#include <QObject>
#include <QTimer>

#include <string>

namespace kivo {

class ServiceNotifier : public QObject {
public:
    explicit ServiceNotifier(QObject* parent = nullptr);
    ~ServiceNotifier() override = default;
    Q_DISABLE_COPY_MOVE(ServiceNotifier)

    // Once: the logger is up and its input open.
    void ready(const std::string& status);
    // What `systemctl status` shows; sent when it changes.
    void status(const std::string& text);
    void stopping();

private:
    void send(const std::string& message);
    bool on_ = false;
    bool ready_ = false;
    std::string status_;
    QTimer watchdog_;
};

} // namespace kivo
