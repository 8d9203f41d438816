#pragma once
// A status bar of fixed 80-pixel panels, side by side; panels beyond the
// window's width are cut off rather than widening the window.
#include <QLabel>
#include <QStatusBar>

#include <vector>

namespace kivo {

inline std::vector<QLabel*> AddStatusPanels(QStatusBar* bar, int count)
{
    bar->setSizeGripEnabled(false);
    auto* strip = new QWidget(bar);
    strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    strip->setFixedHeight(19);
    bar->addWidget(strip, 1);
    std::vector<QLabel*> panels;
    for (int i = 0; i < count; ++i) {
        auto* p = new QLabel(strip);
        p->setGeometry(i * 80, 0, 78, 19);
        p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels.push_back(p);
    }
    return panels;
}

} // namespace kivo
