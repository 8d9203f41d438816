#pragma once
// A status bar of fixed panels, 80 pixels wide unless their texts need more,
// side by side; panels beyond the window's width are cut off rather than
// widening the window.
#include <QLabel>
#include <QStatusBar>

#include <vector>

namespace kivo {

inline std::vector<QLabel*> AddStatusPanels(QStatusBar* bar, int count, int width = 80)
{
    bar->setSizeGripEnabled(false);
    auto* strip = new QWidget(bar);
    strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    strip->setFixedHeight(19);
    bar->addWidget(strip, 1);
    std::vector<QLabel*> panels;
    for (int i = 0; i < count; ++i) {
        auto* p = new QLabel(strip);
        p->setGeometry(i * width, 0, width - 2, 19);
        p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        p->setObjectName(QStringLiteral("Panel%1").arg(i));
        panels.push_back(p);
    }
    return panels;
}

} // namespace kivo
