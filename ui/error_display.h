// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's error display and the one guard every handler runs in, so
// no exception ever crosses Qt's event loop.
#include <QString>

#include <exception>
#include <functional>

namespace kivo {

class ErrorDisplay {
public:
    // The program file's name without folder and extension, first letter upper
    // case, the rest lower case: "Kivo" for kivo.
    static QString applicationTitle();
    static QString titleFor(const QString& programPath);
    // The text as the box shows it: a full stop is added unless the last
    // character is a full stop or below it.
    static QString boxText(const QString& message);
    // The text shortened so its box fits on the screen: the middle of a very
    // long text is left out, and long unbroken runs may wrap.
    static QString fitText(const QString& text);

    // The modal error box. The same text is not shown again while its box is
    // still open (errors raised at every block would otherwise pile up boxes).
    static void showError(const QString& message);
    // A plain message box with an OK button; `detail`, where given, stands
    // under the text.
    static void showMessage(const QString& text, const QString& detail = QString());

    // Tests replace the boxes: (title, text, isError, detail). Runs where the box would.
    static inline std::function<void(const QString&, const QString&, bool, const QString&)> interceptor;
};

// Shows what a handler threw in the error box; called from inside a catch.
void showCurrentException();

// Runs a handler; an exception it throws goes to the error box. A template,
// so the handlers that run at every event allocate nothing.
template <typename Handler> void guarded(Handler&& handler)
{
    try {
        handler();
    } catch (...) {
        showCurrentException();
    }
}

} // namespace kivo
