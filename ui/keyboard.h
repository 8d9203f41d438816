// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Enter presses the focused button, as Space does, in windows that are not
// dialogs too: people type a value, Tab to a button and press Enter.
#include <QPushButton>
#include <QWidget>

namespace kivo {

inline void PressButtonsWithEnter(QWidget* window)
{
    for (QPushButton* b : window->findChildren<QPushButton*>())
        b->setAutoDefault(true);
}

} // namespace kivo
