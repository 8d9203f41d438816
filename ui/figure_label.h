// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A label for a figure that changes at every block: the status panels and
// the reading. A plain label lays its text out (shapes it) at every paint,
// which was most of the window's painting; this one keeps the layouts of
// its last few texts, and a figure that goes back and forth (990 Hz, 1012 Hz;
// 23.3 C, 23.4 C) is laid out once. It looks as a plain label: one line of
// plain text, aligned within the frame, margins and indent as QLabel takes
// them. Other texts are left to QLabel.
#include <QLabel>
#include <QStaticText>

#include <array>

namespace kivo {

class FigureLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    const QStaticText& laidOut(const QString& text);

    std::array<QStaticText, 8> recent_;
    std::size_t next_ = 0;
};

} // namespace kivo
