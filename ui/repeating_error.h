// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Errors that can come back at every block (21 times a second) or every tick:
// shown once, in a box that neither blocks the window nor takes the keyboard
// focus, so the user can still mend the cause, press Stop or close the window.
#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

namespace kivo {

class RepeatingErrorBox {
public:
    explicit RepeatingErrorBox(QWidget* owner) : owner_(owner) {}
    ~RepeatingErrorBox();
    RepeatingErrorBox(const RepeatingErrorBox&) = delete;
    RepeatingErrorBox& operator=(const RepeatingErrorBox&) = delete;

    // Runs one round (a block, a tick): its error is reported, its success noted.
    template <typename Round> void run(Round&& round)
    {
        try {
            round();
            succeeded();
        } catch (...) {
            reportCurrentException();
        }
    }

    // An error of this round. The same text again shows nothing new, even when
    // the user has closed the box; another text replaces the shown one in place.
    // `topic` names what the error is about, for resolve(); none by default.
    void report(const QString& message, const QString& topic = {});
    // A round without error: the next error is shown again.
    void succeeded() { armed_ = true; }
    // Tells, in the box still open, that the error of `topic` it shows is
    // over (an input that came back); a closed box stays closed.
    void resolve(const QString& topic, const QString& news);

    // Closes the box with its window, which could otherwise keep the program running.
    void close();

    // The box, while it exists.
    QMessageBox* box() const;

private:
    void reportCurrentException(); // from inside a catch
    void placeBesideOwner();

    QWidget* owner_;
    QPointer<QMessageBox> box_;
    QString shown_;
    QString shownTopic_;
    bool armed_ = true;
};

} // namespace kivo
