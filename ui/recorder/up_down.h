// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Up-down arrows attached to an edit: a click steps the position within its
// range (no wrap-around) and writes it into the edit; typed text stays free.
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace kivo {

class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* associate, int min, int max, int position, QWidget* parent);
    void click(bool up);

private:
    QLineEdit* associate_;
    int min_, max_, position_;
};

} // namespace kivo
