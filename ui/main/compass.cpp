#include "compass.h"

#include <QPainter>

#include <cmath>

namespace kivo {

QColor toQColor(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TCompass::TCompass(QWidget* owner)
    : QWidget(owner), FHeading(90), FNeedleLength(82), FNeedleWidth(2), FNeedleColor(clNavy), FColor(clWhite),
      FCenterCircleWidth(23), FCenterCircleColor(clBlack), FOuterCircleWidth(2), FSize(0)
{
    // No background of its own: the picture beneath shows around the needle.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(184, 184);
}

TCompass::~TCompass() = default;

template <typename T>
void TCompass::setIfChanged(T& field, T v)
{
    if (field == v)
        return;
    field = v;
    requestRepaint();
}

void TCompass::requestRepaint()
{
    ++requests_;
    update();
}

void TCompass::setHeading(std::int32_t v)
{
    FHeading = v;
    requestRepaint();
}

void TCompass::setNeedleLength(std::int32_t v) { setIfChanged(FNeedleLength, v); }
void TCompass::setNeedleWidth(std::int32_t v) { setIfChanged(FNeedleWidth, v); }
void TCompass::setColor(TColor v) { setIfChanged(FColor, v); }
void TCompass::setOuterCircleWidth(std::int32_t v) { setIfChanged(FOuterCircleWidth, v); }
void TCompass::setCenterCircleWidth(std::int32_t v) { setIfChanged(FCenterCircleWidth, v); }
void TCompass::setCenterCircleColor(TColor v) { setIfChanged(FCenterCircleColor, v); }
void TCompass::setNeedleColor(TColor v) { setIfChanged(FNeedleColor, v); }

void TCompass::setSize(std::int32_t v)
{
    if (FSize == v)
        return;
    FSize = v;
    resize(v, height());
    resize(width(), v);
    requestRepaint();
}

void TCompass::paintGauge(QPainter& p, int w, int h) const
{
    const double W = w, H = h;
    const int margin = 4;
    const int inset = margin + static_cast<int>(std::trunc((W - 2 * margin - FCenterCircleWidth) / 2));
    const double angle = FHeading * M_PI / 180;
    const int dx = static_cast<int>(std::trunc(std::sin(angle) * FNeedleLength));
    const int dy = static_cast<int>(std::trunc(std::cos(angle) * FNeedleLength));
    const int tipX = static_cast<int>(std::trunc(W / 2 + dx));
    const int tipY = h - static_cast<int>(std::trunc(H / 2 + dy));

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPen hubPen(toQColor(FCenterCircleColor), FOuterCircleWidth);
    p.setPen(FOuterCircleWidth > 0 ? hubPen : QPen(Qt::NoPen));
    p.setBrush(toQColor(FColor));
    p.drawEllipse(QRectF(QPointF(inset, inset), QPointF(w - inset, h - inset)));

    QPen needlePen(toQColor(FNeedleColor), FNeedleWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(FNeedleWidth > 0 ? needlePen : QPen(Qt::NoPen));
    p.drawLine(QPointF(static_cast<int>(std::trunc(W / 2)), static_cast<int>(std::trunc(H / 2))),
               QPointF(tipX, tipY));
}

void TCompass::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintGauge(p, width(), height());
}

} // namespace kivo
