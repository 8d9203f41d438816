#pragma once
// The recorder window: samples the current temperature on a schedule.
#include <QWidget>

namespace kivo {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // Written by the main window after every valid block; read at every tick.
    double CurrentTemp = 0;
};

} // namespace kivo
