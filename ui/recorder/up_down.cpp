// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/recorder/up_down.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kivo {

// Steps a number held in a line edit with two stacked arrow buttons, both routed to click(). Each
// click takes its start from the edit, moves it by one within the limits and writes it back; the
// constructor leaves the edit's text alone.
TUpDown::TUpDown(QLineEdit* associate, int min, int max, int position, QWidget* parent)
    : QWidget(parent), associate_(associate), min_(min), max_(max), position_(position)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (bool up : {true, false}) {
        auto* b = new QToolButton(this);
        b->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // A click on an arrow leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, up] { click(up); });
        layout->addWidget(b);
    }
}

void TUpDown::click(bool up)
{
    // Start from what the edit shows when it holds a number in range.
    bool ok = false;
    const int typed = associate_->text().trimmed().toInt(&ok);
    if (ok && typed >= min_ && typed <= max_)
        position_ = typed;
    // With limits 1 to 10 and position 4, a typed 50 is ignored and up gives 5; a typed 10 stays
    // 10.
    position_ = up ? std::min(max_, position_ + 1) : std::max(min_, position_ - 1);
    associate_->setText(QString::number(position_));
}

} // namespace kivo
