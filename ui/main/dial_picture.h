#pragma once
// The dial face beneath the needle: 200 x 197 pixels, stretched onto the
// 265 x 257 image control so that its scale centre lies under the gauge's.
#include <QImage>
#include <QPointF>

namespace kivo::dial {

constexpr int PictureWidth = 200, PictureHeight = 197;
constexpr int ControlWidth = 265, ControlHeight = 257; // Image1
// The gauge's centre (page 156, 150) in the image control's coordinates.
constexpr double CentreX = 132, CentreY = 130;
// Radii in screen pixels once stretched: the needle (82) ends inside the tick ring.
constexpr double TickInner = 74, MinorTickInner = 83, TickOuter = 92, NumeralRadius = 105, FaceRadius = 117;
// The white reading window, in picture pixels.
constexpr int WindowLeft = 72, WindowRight = 127, WindowTop = 131, WindowBottom = 155;

// Angle from the top, clockwise, in degrees, of a scale value (0..80 over 240 degrees).
constexpr double angleOf(double celsius)
{
    return celsius * 3 - 120;
}

// Draws the picture (needs a GUI application for its fonts).
QImage DrawDialPicture();

} // namespace kivo::dial
