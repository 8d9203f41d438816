// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A status bar of fixed panels, 80 pixels wide unless told otherwise,
// side by side; panels beyond the window's width are cut off rather than
// widening the window.
#include "ui/figure_label.h"

#include <QLabel>
#include <QStatusBar>

#include <vector>

namespace kivo {

inline std::vector<QLabel*> AddStatusPanels(QStatusBar* bar, const std::vector<int>& widths)
{
    bar->setSizeGripEnabled(false);
    auto* strip = new QWidget(bar);
    strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    strip->setFixedHeight(19);
    bar->addWidget(strip, 1);
    std::vector<QLabel*> panels;
    int left = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        auto* p = new FigureLabel(strip);
        // A fixed size: a text change then asks no layout of its parent, which
        // would be an event more at every block.
        p->setFixedSize(widths[i] - 2, 19);
        p->move(left, 0);
        left += widths[i];
        p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Opaque: a new text repaints the panel alone, not the status bar and
        // the window behind it as well (three paints more at every one).
        p->setAutoFillBackground(true);
        // Figures and short words: drawn from the font's own glyphs and
        // widths, without the shaping pass that was most of a panel's paint.
        QFont f = p->font();
        f.setStyleStrategy(QFont::PreferNoShaping);
        p->setFont(f);
        panels.push_back(p);
    }
    return panels;
}

inline std::vector<QLabel*> AddStatusPanels(QStatusBar* bar, int count, int width = 80)
{
    return AddStatusPanels(bar, std::vector<int>(static_cast<std::size_t>(count), width));
}

} // namespace kivo
