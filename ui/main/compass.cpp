// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/compass.h"

#include <QPainter>

#include <cmath>

namespace kivo {

// Draws a hub disc and a needle over the picture beneath, keeping repaints small. A new heading
// invalidates just the old and new needle rectangles, while the other setters ask for the whole
// widget. paintEvent draws through paintGauge and then records in lastNeedle_ where the needle
// went, which the next heading change needs. The hub comes from a cached image, and needleTip
// serves both the painting and the repaint region. Colours hold red in the low byte, so clNavy,
// 0x800000, becomes blue 128.
QColor toQColor(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TCompass::TCompass(QWidget* owner)
    : QWidget(owner), heading_(90), needleLength_(82), needleWidth_(2), needleColor_(clNavy), color_(clWhite),
      centerCircleWidth_(23), centerCircleColor_(clBlack), outerCircleWidth_(2), size_(0)
{
    // No background of its own: the picture beneath shows around the needle.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(184, 184);
}

TCompass::~TCompass() = default;

template <typename T> void TCompass::setIfChanged(T& field, T v)
{
    if (field == v)
        return;
    field = v;
    requestRepaint();
}

void TCompass::requestRepaint()
{
    update();
}

void TCompass::setHeading(std::int32_t v)
{
    if (v == heading_)
        return; // nothing moves: no paint
    heading_ = v;
    // Only where the needle was and where it goes: the picture beneath is
    // repainted 21 times a second, so the smaller the region the better.
    update(lastNeedle_.united(needleRect()));
}

// The box from the centre to the tip. It is normalized because the tip may lie left of or above
// the centre, and the padding covers the pen's half width, round cap and smoothed edge: 3 pixels
// at width 2.
QRect TCompass::needleRect() const
{
    const int pad = std::abs(needleWidth_) / 2 + 2;
    return QRect(QPoint(width() / 2, height() / 2), needleTip(width(), height()))
        .normalized()
        .adjusted(-pad, -pad, pad, pad);
}

// Heading 0 points up and grows clockwise; y is flipped because widget rows count downward. At 184
// x 184, length 82 and heading 90, dx is 82 and dy 0, so the tip is (174, 92).
QPoint TCompass::needleTip(int w, int h) const
{
    // The offsets and then the tip are truncated toward zero, each in turn, so
    // painting and the repaint region agree to the pixel.
    const double angle = heading_ * M_PI / 180;
    const int dx = static_cast<int>(std::trunc(std::sin(angle) * needleLength_));
    const int dy = static_cast<int>(std::trunc(std::cos(angle) * needleLength_));
    return {static_cast<int>(std::trunc(w / 2.0 + dx)), h - static_cast<int>(std::trunc(h / 2.0 + dy))};
}

void TCompass::setNeedleLength(std::int32_t v)
{
    setIfChanged(needleLength_, v);
}
void TCompass::setNeedleWidth(std::int32_t v)
{
    setIfChanged(needleWidth_, v);
}
void TCompass::setColor(TColor v)
{
    setIfChanged(color_, v);
}
void TCompass::setOuterCircleWidth(std::int32_t v)
{
    setIfChanged(outerCircleWidth_, v);
}
void TCompass::setCenterCircleWidth(std::int32_t v)
{
    setIfChanged(centerCircleWidth_, v);
}
void TCompass::setCenterCircleColor(TColor v)
{
    setIfChanged(centerCircleColor_, v);
}
void TCompass::setNeedleColor(TColor v)
{
    setIfChanged(needleColor_, v);
}

// size_ starts at 0 although the constructor makes the widget 184 square, so a first setSize(184)
// still passes the check.
void TCompass::setSize(std::int32_t v)
{
    if (size_ == v)
        return;
    size_ = v;
    resize(v, height());
    resize(width(), v);
    requestRepaint();
}

void TCompass::paintGauge(QPainter& p, int w, int h) const
{
    const double W = w, H = h;
    const int margin = 4;
    // For W 184 and a hub width of 23 this is 4 + trunc(76.5) = 80, so the box runs from 80 to
    // 104.
    const int inset = margin + static_cast<int>(std::trunc((W - 2 * margin - centerCircleWidth_) / 2));
    const QPoint tip = needleTip(w, h);

    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(QPointF(inset, inset), QPointF(w - inset, h - inset));
    const int pad = outerCircleWidth_ / 2 + 2;
    const QRect area = box.toAlignedRect().adjusted(-pad, -pad, pad, pad).normalized();
    const QPen hubPen = outerCircleWidth_ > 0 ? QPen(toQColor(centerCircleColor_), outerCircleWidth_) : QPen(Qt::NoPen);
    // The cached hub holds for one area and one hubKey(); whatever else its look comes to depend
    // on must join that key, or a stale hub stays on screen.
    if (hubRect_ != area || hub_.isNull() || hubKey_ != hubKey()) {
        hubRect_ = area;
        hubKey_ = hubKey();
        hub_ = QImage(area.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        hub_.fill(Qt::transparent);
        QPainter hp(&hub_);
        hp.setRenderHint(QPainter::Antialiasing, true);
        hp.translate(-area.topLeft());
        hp.setPen(hubPen);
        hp.setBrush(toQColor(color_));
        hp.drawEllipse(box);
    }
    p.drawImage(area.topLeft(), hub_);

    QPen needlePen(toQColor(needleColor_), needleWidth_, Qt::SolidLine, Qt::RoundCap);
    p.setPen(needleWidth_ > 0 ? needlePen : QPen(Qt::NoPen));
    p.drawLine(QPointF(static_cast<int>(std::trunc(W / 2)), static_cast<int>(std::trunc(H / 2))), QPointF(tip));
}

std::array<std::int32_t, 4> TCompass::hubKey() const
{
    return {color_, centerCircleColor_, outerCircleWidth_, centerCircleWidth_};
}

void TCompass::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintGauge(p, width(), height());
    lastNeedle_ = needleRect();
}

} // namespace kivo
