// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/repeating_error.h"

#include "ui/error_display.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

namespace kivo {

// Shows errors in a single reusable message box and drops repeats. A report is skipped while
// armed_ is false and its fitted text equals shown_; a success, resolve() or close() arms it
// again. The box is built on demand and deletes itself when closed, which empties the QPointer, so
// a later report builds a new one.
RepeatingErrorBox::~RepeatingErrorBox()
{
    // The owner, as Qt parent, may have deleted the box already; the pointer is then null and the
    // delete does nothing.
    delete box_.data();
}

// Beside the window rather than over it: the field whose text causes the
// error must stay in sight while the user mends it.
void RepeatingErrorBox::placeBesideOwner()
{
    if (!owner_ || !owner_->isVisible())
        return;
    box_->adjustSize();
    const QRect owner = owner_->window()->frameGeometry();
    const QSize size = box_->frameGeometry().size().expandedTo(box_->size());
    const QRect screen = owner_->screen()->availableGeometry();
    constexpr int Gap = 8;
    const QPoint candidates[] = {{owner.right() + Gap, owner.top()},
                                 {owner.left(), owner.bottom() + Gap},
                                 {owner.left() - Gap - size.width(), owner.top()},
                                 {owner.left(), owner.top() - Gap - size.height()}};
    // Right, below, left, above: the first place wholly on the screen wins, and if none fits the
    // box is not moved. An owner starting at x = 100 with a box 300 wide gives -208 on the left,
    // rejected on a screen that starts at 0.
    for (const QPoint& at : candidates) {
        if (screen.contains(QRect(at, size))) {
            box_->move(at);
            return;
        }
    }
}

void RepeatingErrorBox::resolve(const QString& topic, const QString& news)
{
    // Set before the checks, so the next error shows even if the box is closed or on another
    // topic.
    armed_ = true;
    if (!box_ || !box_->isVisible() || topic.isEmpty() || shownTopic_ != topic)
        return;
    shown_ = ErrorDisplay::boxText(news);
    // With no topic left, a second resolve() cannot replace the news.
    shownTopic_.clear();
    box_->setIcon(QMessageBox::Information);
    box_->setText(shown_);
}

void RepeatingErrorBox::close()
{
    if (box_)
        box_->close();
    armed_ = true;
}

QMessageBox* RepeatingErrorBox::box() const
{
    return box_.data();
}

void RepeatingErrorBox::reportCurrentException()
{
    try {
        // Rethrows the exception being handled to sort it by type; outside a catch this would end
        // the program.
        throw;
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        report(QStringLiteral("Unexpected error"));
    }
}

void RepeatingErrorBox::report(const QString& message, const QString& topic)
{
    const QString text = ErrorDisplay::fitText(ErrorDisplay::boxText(message));
    if (!armed_ && text == shown_)
        return;
    armed_ = false;
    shown_ = text;
    shownTopic_ = topic;
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::Critical, ErrorDisplay::applicationTitle(), QString(), QMessageBox::Ok,
                               owner_);
        box_->setWindowModality(Qt::NonModal);
        box_->setAttribute(Qt::WA_ShowWithoutActivating);
        box_->setAttribute(Qt::WA_DeleteOnClose);
    }
    box_->setIcon(QMessageBox::Critical);
    box_->setText(text);
    if (box_->isVisible())
        return;
    // Keep the keyboard where the user is typing: some platforms activate every
    // new window whatever it asks for, so the focus is handed back.
    QWidget* active = QApplication::activeWindow();
    QWidget* focus = QApplication::focusWidget();
    placeBesideOwner();
    box_->show();
    if (active && QApplication::activeWindow() != active) {
        QApplication::setActiveWindow(active);
        active->activateWindow();
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace kivo
