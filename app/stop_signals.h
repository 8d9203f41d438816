#pragma once
// Ctrl+C and SIGTERM as a call in the event loop, so a run ends the way it
// ends by itself: every line written, the capture stopped, the files closed.
#include <functional>

namespace kivo {

// Installs the handlers; `onStop` runs in the event loop, once per signal.
// The QCoreApplication must exist.
void CallOnStopSignals(std::function<void(int signal)> onStop);

} // namespace kivo
