// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/dial_picture.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace kivo::dial {

namespace {

// Paints the dial face into an image, in the coordinates of the control that shows it; the
// painter's scale squeezes them into the picture's own size. Layers go from back to front: bezel
// and screws, face, scale and numerals, unit. polar() turns a radius and a clockwise angle from
// the top into a point, and angleOf() supplies the angle for ticks and numerals: 0 sits at -120
// degrees, 40 at the top and 80 at 120.
QPointF polar(double radius, double degreesFromTop)
{
    const double a = degreesFromTop * M_PI / 180;
    return {CentreX + radius * std::sin(a), CentreY - radius * std::cos(a)};
}

// The gradient's centre lies 2 left of and above the screw's, so the light seems to fall from
// there.
void screw(QPainter& p, QPointF c)
{
    QRadialGradient g(c - QPointF(2, 2), 9);
    g.setColorAt(0, QColor(235, 235, 235));
    g.setColorAt(1, QColor(120, 120, 120));
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(g);
    p.drawEllipse(c, 8, 8);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.drawLine(c + QPointF(-5, 3), c + QPointF(5, -3));
}

} // namespace

QImage DrawDialPicture()
{
    QImage img(PictureWidth, PictureHeight, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Draw in the control's coordinates so the art is round once stretched.
    p.scale(double(PictureWidth) / ControlWidth, double(PictureHeight) / ControlHeight);

    // Bezel: brushed mid-grey with a bevel and four screws.
    QLinearGradient bezel(0, 0, ControlWidth, ControlHeight);
    bezel.setColorAt(0, QColor(176, 176, 176));
    bezel.setColorAt(0.5, QColor(140, 140, 140));
    bezel.setColorAt(1, QColor(104, 104, 104));
    // A new QImage holds uninitialised pixels; this opaque fill covers the whole picture, so it
    // must come first.
    p.fillRect(QRectF(0, 0, ControlWidth, ControlHeight), bezel);
    p.setPen(QPen(QColor(80, 80, 80), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, ControlWidth - 2, ControlHeight - 2));
    for (QPointF c : {QPointF(16, 16), QPointF(ControlWidth - 16, 16), QPointF(16, ControlHeight - 16),
                      QPointF(ControlWidth - 16, ControlHeight - 16)})
        screw(p, c);

    // Face with a dark ring.
    p.setPen(QPen(QColor(40, 44, 46), 4));
    p.setBrush(QColor(60, 67, 70));
    p.drawEllipse(QPointF(CentreX, CentreY), FaceRadius, FaceRadius);

    // Scale arc, minor ticks every 2 degrees, major ticks and numerals every 10.
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::NoBrush);
    const QRectF arc(CentreX - TickOuter, CentreY - TickOuter, 2 * TickOuter, 2 * TickOuter);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: the start at
    // -30 degrees is the scale's 80 end, and 240 degrees further lies 0.
    p.drawArc(arc, (90 - 120) * 16, 240 * 16);
    p.setPen(QPen(Qt::white, 1.2));
    for (int c = 0; c <= 80; c += 2)
        if (c % 10 != 0)
            p.drawLine(polar(MinorTickInner, angleOf(c)), polar(TickOuter, angleOf(c)));
    QFont font("DejaVu Sans");
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    for (int c = 0; c <= 80; c += 10) {
        const QColor colour = c == 30 ? QColor(230, 40, 40) : (c == 50 || c == 60) ? QColor(40, 200, 70) : Qt::white;
        // Flat caps end the tick exactly at its two radii; the default square cap would lengthen a
        // 5 wide tick by 2.5 at each end.
        p.setPen(QPen(colour, c == 30 || c == 50 || c == 60 ? 5 : 3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(polar(TickInner, angleOf(c)), polar(TickOuter, angleOf(c)));
        p.setPen(Qt::white);
        const QPointF at = polar(NumeralRadius, angleOf(c));
        p.drawText(QRectF(at.x() - 16, at.y() - 10, 32, 20), Qt::AlignCenter, QString::number(c));
    }
    // The painter holds its own copy of the font, so the new size needs another setFont().
    font.setPixelSize(13);
    p.setFont(font);
    // Below the hub: the needle never points down there, so it never covers the unit.
    p.drawText(QRectF(CentreX - 20, CentreY + 15, 40, 18), Qt::AlignCenter, QStringLiteral("\u00B0C"));

    // The painter still exists when the return value is made, so it must let go of the image
    // first.
    p.end();
    return img;
}

} // namespace kivo::dial
