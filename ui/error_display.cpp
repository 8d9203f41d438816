// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/error_display.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>

namespace kivo {

namespace {
// Shows errors and plain messages in modal boxes, both by way of runBox, which hands the
// unshortened text to the interceptor where one is set. showError keeps the text of each open box
// in the set returned here and drops a repeat; showMessage does not. The set has no lock, so all
// of this belongs to the GUI thread.
QSet<QString>& openBoxes()
{
    static QSet<QString> boxes;
    return boxes;
}

void runBox(const QString& text, bool error, const QString& detail = QString())
{
    const QString title = ErrorDisplay::applicationTitle();
    if (ErrorDisplay::interceptor) {
        ErrorDisplay::interceptor(title, text, error, detail);
        return;
    }
    QString shown = ErrorDisplay::fitText(text);
    shown.replace(u'\r', u'\n'); // the open report separates its lines with CR alone
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon, title, shown.trimmed(), QMessageBox::Ok);
    if (!detail.isEmpty())
        box.setInformativeText(ErrorDisplay::fitText(detail));
    // Runs a nested event loop until the box is closed, so handlers keep running and may call
    // showError again meanwhile.
    box.exec();
}
} // namespace

QString ErrorDisplay::applicationTitle()
{
    return titleFor(QCoreApplication::applicationFilePath());
}

QString ErrorDisplay::titleFor(const QString& programPath)
{
    // Cuts the last extension only: "/opt/kivo.bin" gives "kivo", then "Kivo".
    QString name = QFileInfo(programPath).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("kivo");
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ErrorDisplay::boxText(const QString& message)
{
    // Compares character codes, so "Stop!" and a text ending in a space or line break stay as they
    // are, while "Failed" becomes "Failed." and an empty message a lone full stop.
    if (!message.isEmpty() && message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}

QString ErrorDisplay::fitText(const QString& text)
{
    constexpr qsizetype MaxChars = 600, Keep = 280, MaxRun = 80, MaxLines = 24;
    // A text of 601 characters becomes 280 + 3 + 280 = 563; one of 600 stays whole.
    QString out = text.size() <= MaxChars ? text : text.left(Keep) + QStringLiteral(" \u2026 ") + text.right(Keep);
    // A word longer than a line could only widen the box: allow a break in it.
    QString wrapped;
    qsizetype run = 0;
    for (const QChar c : out) {
        run = c.isSpace() ? 0 : run + 1;
        // The 81st character of an unbroken run gets a zero-width space before it and counts as
        // the first of the next run.
        if (run > MaxRun) {
            wrapped += QChar(0x200B);
            run = 1;
        }
        wrapped += c;
    }
    QStringList lines = wrapped.split(u'\n');
    // 25 lines or more become the first 12, an ellipsis and the last 12.
    if (lines.size() > MaxLines)
        lines =
            lines.mid(0, MaxLines / 2) + QStringList{QStringLiteral("\u2026")} + lines.mid(lines.size() - MaxLines / 2);
    return lines.join(u'\n');
}

void ErrorDisplay::showError(const QString& message)
{
    const QString text = boxText(message);
    if (openBoxes().contains(text))
        return;
    openBoxes().insert(text);
    // The text must leave the set even when the box or the interceptor throws, or this error would
    // never be shown again.
    try {
        runBox(text, true);
    } catch (...) {
        openBoxes().remove(text);
        throw;
    }
    openBoxes().remove(text);
}

void ErrorDisplay::showMessage(const QString& text, const QString& detail)
{
    runBox(text, false, detail);
}

void showCurrentException()
{
    try {
        // Rethrows the exception being handled to learn its type; with none in flight this would
        // end the program through std::terminate.
        throw;
    } catch (const std::exception& e) {
        ErrorDisplay::showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ErrorDisplay::showError(QStringLiteral("Unexpected error"));
    }
}

} // namespace kivo
