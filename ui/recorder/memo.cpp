// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/recorder/memo.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace kivo {

namespace {
// A plain-text editor that paints just the rows in view from a line store holding local 8-bit
// text. Log lines come in through append(), which keeps following the end if the view was there;
// typing, pasting and deleting go through insert() and removeSelection(). caret_ and anchor_ are
// line and column positions, and the text between them is the selection. The scroll bar's value is
// the first line painted, so updateScroll() has to follow a change in the number of lines before
// the caret is brought into view.
constexpr int Margin = 2;
}

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

// Columns count the characters of this decoded text, not the stored bytes: in a UTF-8 locale an
// accented letter may take two bytes but one column.
QString TMemo::lineText(std::size_t i) const
{
    const std::string s = lines_.at(i);
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

void TMemo::setLineText(std::size_t i, const QString& text)
{
    lines_.set(i, text.toLocal8Bit().toStdString());
}

int TMemo::lineHeight() const
{
    return fontMetrics().lineSpacing();
}

int TMemo::visibleLines() const
{
    // Counts whole lines, and at least one, so that paging still moves in a tiny viewport. A
    // height of 104 with lines of 20 gives (104 - 4) / 20 = 5.
    return std::max(1, (viewport()->height() - 2 * Margin) / lineHeight());
}

void TMemo::updateScroll()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visibleLines());
    bar->setSingleStep(1);
    // The maximum is the first line shown when the last one is at the bottom: 100 lines with 5
    // visible give 95. If all lines fit it is 0.
    bar->setRange(0, std::max(0, static_cast<int>(lines_.size()) - visibleLines()));
}

std::vector<std::string> TMemo::Lines() const
{
    std::vector<std::string> out;
    out.reserve(lines_.size());
    forEachLine([&](const std::string& line) { out.push_back(line); });
    return out;
}

void TMemo::forEachLine(const std::function<void(const std::string&)>& each) const
{
    // One empty last line is left out, as it is only the caret's place after a line end: "a", "b",
    // "" gives "a" and "b". Empty lines elsewhere are passed on.
    const std::size_t n = lines_.size() - (!lines_.empty() && lines_.back().empty() ? 1 : 0);
    std::size_t i = 0;
    lines_.forEach([&](const std::string& line) {
        if (i++ < n)
            each(line);
    });
}

void TMemo::setSource(MemoLines::Source source)
{
    lines_.setSource(std::move(source));
}

// The caret is not moved: if it stood on the empty line taken away, it is now at the start of the
// first new line. This needs `add` to add at least one line, or the caret would point past the
// end.
void TMemo::append(const std::function<void()>& add)
{
    QScrollBar* bar = verticalScrollBar();
    // Read before the lines go in, because updateScroll() raises the maximum and the old end would
    // no longer count as the end.
    const bool atEnd = bar->value() >= bar->maximum();
    // The caret's empty line after a line end takes the new lines' place.
    if (!lines_.empty() && lines_.back().empty())
        lines_.pop_back();
    add();
    updateScroll();
    if (atEnd) // a log being watched follows its newest line
        bar->setValue(bar->maximum());
    viewport()->update();
}

void TMemo::AddMade(std::size_t k, std::size_t count)
{
    if (count > 0)
        append([&] { lines_.pushMade(k, count); });
}

void TMemo::Add(const std::string& line)
{
    append([&] { lines_.push_back(line); });
}

void TMemo::AddLines(std::vector<std::string>& lines)
{
    // Keeps append() from taking the empty last line away with nothing to replace it; AddMade()
    // tests its count for the same reason.
    if (lines.empty())
        return;
    append([&] {
        for (std::string& line : lines)
            lines_.push_back(std::move(line));
    });
    // The strings have been moved from, so the caller gets an empty vector back to fill again.
    lines.clear();
}

void TMemo::Clear()
{
    lines_.clear();
    // The old positions may lie past the end of what comes next.
    caret_ = anchor_ = {};
    updateScroll();
    viewport()->update();
}

void TMemo::setPlainText(const QString& text)
{
    Clear();
    // Splitting an empty text would give one empty line; this leaves the memo with none.
    if (text.isEmpty())
        return;
    for (const QString& l : text.split(u'\n'))
        lines_.push_back(l.toLocal8Bit().toStdString());
    updateScroll();
}

QString TMemo::toPlainText() const
{
    QStringList out;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        out << lineText(i);
    return out.join(u'\n');
}

void TMemo::resizeEvent(QResizeEvent*)
{
    updateScroll();
}

void TMemo::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

std::pair<TMemo::Pos, TMemo::Pos> TMemo::selection() const
{
    const bool before = caret_.line < anchor_.line || (caret_.line == anchor_.line && caret_.col < anchor_.col);
    return before ? std::pair{caret_, anchor_} : std::pair{anchor_, caret_};
}

void TMemo::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const int h = lineHeight();
    const int first = verticalScrollBar()->value();
    const int ascent = fontMetrics().ascent();
    const auto [from, to] = selection();
    const bool selecting = hasSelection();
    // One row more than fits whole, so that a line cut off by the bottom edge is painted too.
    for (int row = 0; row <= visibleLines(); ++row) {
        const std::size_t i = static_cast<std::size_t>(first + row);
        if (i >= lines_.size())
            break;
        const QString text = lineText(i);
        const int y = Margin + row * h;
        if (selecting && i >= from.line && i <= to.line) {
            const int a = i == from.line ? from.col : 0;
            // The extra column stands for the line end, selected on every line but the last of the
            // selection. For "abc" b is 4, beyond its 3 characters, so the highlight runs 4 pixels
            // past the text; a selected empty line shows by these pixels alone.
            const int b = i == to.line ? to.col : static_cast<int>(text.size()) + 1;
            const int x0 = Margin + fontMetrics().horizontalAdvance(text.left(a));
            const int x1 = Margin + fontMetrics().horizontalAdvance(text.left(b)) + (b > text.size() ? 4 : 0);
            p.fillRect(QRect(x0, y, x1 - x0, h), palette().highlight());
        }
        p.setPen(palette().text().color());
        p.drawText(Margin, y + ascent, text);
        if (hasFocus() && i == caret_.line) {
            const int x = Margin + fontMetrics().horizontalAdvance(text.left(caret_.col));
            p.drawLine(x, y, x, y + h - 1);
        }
    }
    // The loop draws the caret with its line, so an empty memo needs its own.
    if (hasFocus() && lines_.empty())
        p.drawLine(Margin, Margin, Margin, Margin + h - 1);
}

TMemo::Pos TMemo::posAt(const QPoint& pt) const
{
    if (lines_.empty())
        return {};
    // A drag above the viewport gives a negative row, taken as the first visible one; below the
    // text the last line is used.
    const int row = std::max(0, (pt.y() - Margin) / lineHeight());
    const std::size_t line = std::min(lines_.size() - 1, static_cast<std::size_t>(verticalScrollBar()->value() + row));
    const QString text = lineText(line);
    int col = 0;
    // Steps on while the middle of the next character is left of the point, so a click goes to the
    // nearer gap. With characters 8 wide and x = 12, the middles are at 6 and 14, which gives
    // column 1.
    while (col < text.size() && Margin + fontMetrics().horizontalAdvance(text.left(col + 1)) -
                                        fontMetrics().horizontalAdvance(text.at(col)) / 2 <
                                    pt.x())
        ++col;
    return {line, col};
}

void TMemo::ensureCaretVisible()
{
    QScrollBar* bar = verticalScrollBar();
    const int line = static_cast<int>(caret_.line);
    if (line < bar->value())
        bar->setValue(line);
    else if (line >= bar->value() + visibleLines())
        bar->setValue(line - visibleLines() + 1);
}

void TMemo::moveCaret(Pos p, bool select)
{
    caret_ = p;
    if (!select)
        anchor_ = p;
    ensureCaretVisible();
    viewport()->update();
}

void TMemo::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        moveCaret(posAt(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
}

void TMemo::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        moveCaret(posAt(e->position().toPoint()), true);
}

QString TMemo::selectedText() const
{
    const auto [from, to] = selection();
    QStringList parts;
    for (std::size_t i = from.line; i <= to.line && i < lines_.size(); ++i) {
        const QString t = lineText(i);
        const int a = i == from.line ? from.col : 0;
        const int b = i == to.line ? to.col : static_cast<int>(t.size());
        parts << t.mid(a, b - a);
    }
    return parts.join(u'\n');
}

void TMemo::removeSelection()
{
    if (!hasSelection())
        return;
    const auto [from, to] = selection();
    // Both ends are read before the first line is overwritten, as they may be on the same line.
    // Removing from column 2 of "abcd" to column 1 of "efgh" leaves "abfgh" and erases the second
    // line; within one line the erased range is empty. Scrolling and repainting are left to the
    // caller.
    const QString head = lineText(from.line).left(from.col);
    const QString tail = lineText(to.line).mid(to.col);
    setLineText(from.line, head + tail);
    lines_.erase(from.line + 1, to.line + 1);
    caret_ = anchor_ = from;
}

void TMemo::insert(const QString& text)
{
    removeSelection();
    if (lines_.empty())
        lines_.push_back(std::string());
    QString t = text;
    // Pairs go first; otherwise "\r\n" would become two line ends.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(u'\r', u'\n');
    const QStringList parts = t.split(u'\n');
    const QString line = lineText(caret_.line);
    const QString tail = line.mid(caret_.col);
    setLineText(caret_.line, line.left(caret_.col) + parts.front());
    std::size_t at = caret_.line;
    for (int k = 1; k < parts.size(); ++k)
        lines_.insert(++at, parts[k].toLocal8Bit().toStdString());
    // Taken before the tail is put back, so the caret ends up behind the inserted text. "X" and
    // "Y" on two lines, put at column 2 of "abcd", give "abX" and "Ycd" with the caret at column 1
    // of the second.
    const int col = static_cast<int>(lineText(at).size());
    setLineText(at, lineText(at) + tail);
    updateScroll();
    moveCaret({at, col}, false);
}

void TMemo::inputMethodEvent(QInputMethodEvent* e)
{
    if (!e->commitString().isEmpty())
        insert(e->commitString());
    e->accept();
}

int TMemo::lineLength(std::size_t i) const
{
    return i < lines_.size() ? static_cast<int>(lineText(i).size()) : 0;
}

std::size_t TMemo::lastLine() const
{
    return lines_.empty() ? 0 : lines_.size() - 1;
}

// Copy, cut, paste and select all; false for any other key.
bool TMemo::clipboardKey(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut)) {
        // With nothing selected the clipboard keeps what it holds, and the key still counts as
        // handled.
        if (hasSelection())
            QApplication::clipboard()->setText(selectedText());
        if (e->matches(QKeySequence::Cut)) {
            removeSelection();
            updateScroll();
            viewport()->update();
        }
        return true;
    }
    if (e->matches(QKeySequence::Paste)) {
        insert(QApplication::clipboard()->text());
        return true;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        anchor_ = {};
        moveCaret({lastLine(), lineLength(lastLine())}, true);
        return true;
    }
    return false;
}

// The caret's moves, Shift selecting; false for any other key.
bool TMemo::caretKey(QKeyEvent* e)
{
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const std::size_t last = lastLine();
    Pos p = caret_;
    switch (e->key()) {
    case Qt::Key_Left:
        if (p.col > 0)
            --p.col;
        else if (p.line > 0)
            p = {p.line - 1, lineLength(p.line - 1)};
        break;
    case Qt::Key_Right:
        if (p.col < lineLength(p.line))
            ++p.col;
        else if (p.line < last)
            p = {p.line + 1, 0};
        break;
    case Qt::Key_Up:
    case Qt::Key_PageUp: {
        const std::size_t step = e->key() == Qt::Key_Up ? 1 : static_cast<std::size_t>(visibleLines());
        p.line = p.line > step ? p.line - step : 0;
        // The column is cut to the shorter line and not remembered: from 20 to a line of 5 it
        // becomes 5 and stays so on longer lines after it.
        p.col = std::min(p.col, lineLength(p.line));
        break;
    }
    case Qt::Key_Down:
    case Qt::Key_PageDown: {
        const std::size_t step = e->key() == Qt::Key_Down ? 1 : static_cast<std::size_t>(visibleLines());
        p.line = std::min(last, p.line + step);
        p.col = std::min(p.col, lineLength(p.line));
        break;
    }
    case Qt::Key_Home: p = ctrl ? Pos{} : Pos{p.line, 0}; break;
    case Qt::Key_End: p = ctrl ? Pos{last, lineLength(last)} : Pos{p.line, lineLength(p.line)}; break;
    default: return false;
    }
    moveCaret(p, shift);
    return true;
}

// Enter, Backspace and Delete; false for any other key.
bool TMemo::editKey(QKeyEvent* e)
{
    const Pos p = caret_;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: insert(QStringLiteral("\n")); return true;
    case Qt::Key_Backspace:
        // With no selection, one is made from the caret back to the previous character, or over
        // the line end at column 0, which joins the two lines. At the very start nothing is
        // selected and removeSelection() does nothing.
        if (!hasSelection() && !lines_.empty()) {
            if (p.col > 0)
                anchor_ = {p.line, p.col - 1};
            else if (p.line > 0)
                anchor_ = {p.line - 1, lineLength(p.line - 1)};
        }
        break;
    case Qt::Key_Delete:
        if (!hasSelection() && !lines_.empty()) {
            if (p.col < lineLength(p.line))
                anchor_ = {p.line, p.col + 1};
            else if (p.line < lastLine())
                anchor_ = {p.line + 1, 0};
        }
        break;
    default: return false;
    }
    // Removes the selection the user made or the one just set up; the scroll range has to be right
    // before moveCaret() scrolls to the caret.
    removeSelection();
    updateScroll();
    moveCaret(caret_, false);
    return true;
}

void TMemo::keyPressEvent(QKeyEvent* e)
{
    if (clipboardKey(e) || caretKey(e) || editKey(e))
        return;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const QString text = e->text();
    // Keys whose text is not printable, such as Tab and Escape, go to the base class, as do those
    // with Ctrl that no handler above took.
    if (!text.isEmpty() && !ctrl && text.at(0).isPrint())
        insert(text);
    else
        QAbstractScrollArea::keyPressEvent(e);
}

} // namespace kivo
