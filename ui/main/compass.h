// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dial gauge's needle: a control that draws only a hub disc and a needle
// over whatever lies beneath it (the dial picture); it fills no background.
#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>

namespace kivo {

// A colour as red + 256 * green + 65536 * blue.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clNavy = 0x800000;
constexpr TColor clWhite = 0xFFFFFF;
QColor toQColor(TColor c);

class TCompass : public QWidget {
    Q_OBJECT
public:
    explicit TCompass(QWidget* owner = nullptr);
    ~TCompass() override;
    Q_DISABLE_COPY_MOVE(TCompass)

    std::int32_t Heading() const { return heading_; }
    std::int32_t NeedleLength() const { return needleLength_; }
    std::int32_t NeedleWidth() const { return needleWidth_; }
    TColor Color() const { return color_; }
    std::int32_t Size() const { return size_; }
    std::int32_t OuterCircleWidth() const { return outerCircleWidth_; }
    std::int32_t CenterCircleWidth() const { return centerCircleWidth_; }
    TColor CenterCircleColor() const { return centerCircleColor_; }
    TColor NeedleColor() const { return needleColor_; }

    // Heading repaints even when unchanged (every valid block writes it); the
    // others only when the value changes.
    void setHeading(std::int32_t v);
    void setNeedleLength(std::int32_t v);
    void setNeedleWidth(std::int32_t v);
    void setColor(TColor v);
    void setSize(std::int32_t v);
    void setOuterCircleWidth(std::int32_t v);
    void setCenterCircleWidth(std::int32_t v);
    void setCenterCircleColor(TColor v);
    void setNeedleColor(TColor v);

    // Draws hub and needle for a W x H area onto `p`, origin at its top left.
    void paintGauge(QPainter& p, int w, int h) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    template <typename T> void setIfChanged(T& field, T v);
    void requestRepaint();

    std::int32_t heading_;
    std::int32_t needleLength_;
    std::int32_t needleWidth_;
    TColor needleColor_;
    TColor color_;
    std::int32_t centerCircleWidth_;
    TColor centerCircleColor_;
    std::int32_t outerCircleWidth_;
    std::int32_t size_;
    // The hub changes rarely; it is drawn once and reused at every paint.
    mutable QImage hub_;
    mutable QRect hubRect_;
    mutable std::array<std::int32_t, 4> hubKey_{};
    QRect lastNeedle_; // where the last paint put the needle
    QRect needleRect() const;
    QPoint needleTip(int w, int h) const;
    std::array<std::int32_t, 4> hubKey() const;
};

} // namespace kivo
