// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ctrl+C and SIGTERM as a call in the event loop, so a run ends the way it
// ends by itself: every line written, the capture stopped, the files closed.
#include <functional>
#include <memory>

class QObject;

namespace kivo {

// While it lives, `onStop` runs in the event loop, once per signal; at its
// end the signals do what they did before and its socket pair is closed.
// The QCoreApplication must exist. One at a time.
class StopSignals {
public:
    explicit StopSignals(std::function<void(int signal)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::unique_ptr<QObject> watcher_;
};

} // namespace kivo
