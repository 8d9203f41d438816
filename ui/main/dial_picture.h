// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dial face beneath the needle: 200 x 197 pixels, stretched onto the
// 265 x 257 image control so that its scale centre lies under the gauge's.
#include <QImage>
#include <QPointF>

namespace kivo::dial {

constexpr int PictureWidth = 200, PictureHeight = 197;
// Where the window puts the picture (dialImage) and the gauge (compass) on its
// page: the picture is drawn for exactly this place, so both come from here.
constexpr int ControlLeft = 24, ControlTop = 20, ControlWidth = 265, ControlHeight = 257;
constexpr int GaugeLeft = 64, GaugeTop = 58, GaugeSize = 184, NeedleLength = 82;
// The gauge's centre in the image control's coordinates.
constexpr double CentreX = GaugeLeft + GaugeSize / 2 - ControlLeft;
constexpr double CentreY = GaugeTop + GaugeSize / 2 - ControlTop;
static_assert(CentreX == 132 && CentreY == 130);
// Radii in screen pixels once stretched: the needle (82) ends inside the tick ring.
constexpr double TickInner = 74, MinorTickInner = 83, TickOuter = 92, NumeralRadius = 105, FaceRadius = 117;
// The reading's white box, centred under the hub with its top here on the
// page. It is the label's own frame, as wide as its text: a window drawn into
// the picture fitted one width of text only, and "Temp C" spilled out of it.
constexpr int ReadingTop = 196;
constexpr int ReadingCentreX = ControlLeft + static_cast<int>(CentreX);

// Angle from the top, clockwise, in degrees, of a scale value (0..80 over 240 degrees).
constexpr double angleOf(double celsius)
{
    return celsius * 3 - 120;
}

// Draws the picture (needs a GUI application for its fonts).
QImage DrawDialPicture();

} // namespace kivo::dial
