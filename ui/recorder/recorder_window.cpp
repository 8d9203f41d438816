#include "recorder_window.h"

namespace kivo {

TForm2::TForm2(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Recorder"));
    move(524, 114);
    resize(605, 366);
}

} // namespace kivo
