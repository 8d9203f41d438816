// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recorder's log: an editable multi-line text that stays small for long
// recordings. A general text document costs some 700 bytes a line; a log of a
// million samples must not cost 700 MB, so a sample's line is made from the
// sample when it is shown or saved (MemoLines), typed lines are kept as plain
// 8-bit strings, and only the visible ones are laid out.
#include "ui/recorder/memo_lines.h"

#include <QAbstractScrollArea>

#include <functional>
#include <string>
#include <vector>

namespace kivo {

class TMemo : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);

    // The lines, as the log file will hold them (the system's 8-bit text).
    // An empty last line (the caret's place after a line end) is no line of its own.
    std::vector<std::string> Lines() const;
    // The same lines one by one, without a copy of the log (a save).
    void forEachLine(const std::function<void(const std::string&)>& each) const;
    // Where the samples' lines come from, and the next samples' lines (k ..), made from them.
    void setSource(MemoLines::Source source);
    void AddMade(std::size_t k, std::size_t count = 1);
    // What the lines hold on the heap (the benchmark).
    std::size_t bytes() const { return lines_.bytes(); }
    void Add(const std::string& line);              // appends a new last line
    void AddLines(std::vector<std::string>& lines); // appends them all, taking them
    void Clear();
    void setPlainText(const QString& text);
    QString toPlainText() const;

    struct Pos {
        std::size_t line = 0;
        int col = 0; // in characters of the line
        bool operator==(const Pos&) const = default;
    };
    Pos caret() const { return caret_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    bool clipboardKey(QKeyEvent* e);
    bool caretKey(QKeyEvent* e);
    bool editKey(QKeyEvent* e);
    int lineLength(std::size_t i) const;
    std::size_t lastLine() const;
    // Appends with `add`; a log watched at its end follows its newest line.
    void append(const std::function<void()>& add);
    QString lineText(std::size_t i) const;
    void setLineText(std::size_t i, const QString& text);
    int lineHeight() const;
    int visibleLines() const;
    void updateScroll();
    void ensureCaretVisible();
    Pos posAt(const QPoint& p) const;
    void moveCaret(Pos p, bool select);
    bool hasSelection() const { return !(anchor_ == caret_); }
    std::pair<Pos, Pos> selection() const;
    QString selectedText() const;
    void removeSelection();
    void insert(const QString& text);

    MemoLines lines_;
    Pos caret_, anchor_;
};

} // namespace kivo
