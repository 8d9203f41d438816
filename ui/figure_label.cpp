// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/figure_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace kivo {

// Paints one line of plain text from a small ring of prepared layouts. paintEvent hands other
// texts to QLabel, works out the text's room and place, and asks laidOut for the layout, which is
// made only if none of the ring's slots holds the same text. A new layout overwrites the slot
// filled longest ago, so the returned reference is good until later calls reuse that slot.
// changeEvent empties the ring, because a layout is tied to the font it was prepared with.
const QStaticText& FigureLabel::laidOut(const QString& text)
{
    for (const QStaticText& t : recent_)
        if (t.text() == text)
            return t;
    QStaticText& t = recent_[next_];
    next_ = (next_ + 1) % recent_.size();
    t.setTextFormat(Qt::PlainText);
    t.setPerformanceHint(QStaticText::AggressiveCaching);
    t.setText(text);
    t.prepare(QTransform(), font());
    return t;
}

// Emptied slots hold an empty text, which never matches a lookup, as paintEvent passes empty texts
// to QLabel.
void FigureLabel::changeEvent(QEvent* e)
{
    // A new font or style lays every text out anew.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        recent_.fill(QStaticText());
    QLabel::changeEvent(e);
}

void FigureLabel::paintEvent(QPaintEvent* e)
{
    const QString shown = text();
    // AutoText is what a label starts with, so a text that looks like markup must be caught here
    // too, or its tags would be drawn as plain characters.
    if (shown.isEmpty() || wordWrap() || textFormat() == Qt::RichText || textFormat() == Qt::MarkdownText ||
        (textFormat() == Qt::AutoText && Qt::mightBeRichText(shown)) || shown.contains(QLatin1Char('\n'))) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    drawFrame(&p);
    // The text's room as QLabel works it out: the contents, the margin, and
    // an indent of half an 'x' where there is a frame and none was set.
    QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Swaps left and right for right-to-left layouts, so the tests below can take the flags as
    // they are.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    int indent = this->indent();
    if (indent < 0 && frameWidth() > 0)
        indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    // The indent applies only at the edge the text is aligned to; centred text gets none.
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            room.setLeft(room.left() + indent);
        if (align & Qt::AlignRight)
            room.setRight(room.right() - indent);
        if (align & Qt::AlignTop)
            room.setTop(room.top() + indent);
        if (align & Qt::AlignBottom)
            room.setBottom(room.bottom() - indent);
    }
    const QStaticText& t = laidOut(shown);
    const QSizeF size = t.size();
    qreal x = room.left(), y = room.top();
    // Uses left + width because QRect::right() is one pixel less. In a room from 10, 100 wide, a
    // text 40 wide starts at 70 when aligned right and at 40 when centred.
    if (align & Qt::AlignRight)
        x = room.left() + room.width() - size.width();
    else if (align & Qt::AlignHCenter)
        x = room.left() + (room.width() - size.width()) / 2;
    if (align & Qt::AlignBottom)
        y = room.top() + room.height() - size.height();
    else if (align & Qt::AlignVCenter)
        y = room.top() + (room.height() - size.height()) / 2;
    // A text wider than its room is cut here instead of running over the frame.
    p.setClipRect(room);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    // Whole pixels keep the text from landing between pixels when centring leaves a fraction.
    p.drawStaticText(QPointF(qRound(x), qRound(y)), t);
}

} // namespace kivo
