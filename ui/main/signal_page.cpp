// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/signal_page.h"

#include "platform/number_text.h"
#include "ui/contrast.h"
#include "ui/figure_label.h"
#include "ui/widget_kit.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {
// Below this span noise decides the crossings: valid, but not to be trusted.
constexpr int WeakSpan = 32;

// Red for what needs the user's hand, readable on the page in a light or a
// dark palette; the palette is only touched on a change.
void setWarning(QLabel* l, bool on, QColor otherwise)
{
    const QColor colour = Readable(on ? QColor(0xc0, 0, 0) : otherwise, l->palette().color(l->backgroundRole()));
    if (l->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
}
} // namespace

// The block as a line: sample index across, level 0 to 255 up, the block's
// average dashed, a clipped level in red.
class SignalPlot : public QWidget {
public:
    explicit SignalPlot(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        samples_.reserve(BufferBytes);
    }

    void setBlock(const BlockOutcome& b)
    {
        samples_.assign(b.Data, b.Data + (b.Data ? b.Samples : 0));
        avg_ = static_cast<double>(b.Stats.Avg);
        clipLow_ = b.Samples > 0 && b.Stats.InMin == 0;
        clipHigh_ = b.Samples > 0 && b.Stats.InMax == 255;
        // Only the inside of the frame changes (a clipped level's red line lies
        // on it): the axis' figures are not sent to the display again.
        update(plotArea().toAlignedRect().adjusted(-2, -2, 2, 2));
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        background_ = QImage();
        QWidget::resizeEvent(e);
    }
    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange)
            background_ = QImage();
        QWidget::changeEvent(e);
    }

    void paintEvent(QPaintEvent* e) override
    {
        // The white, the grid, its figures and the frame change only with the
        // size: painted once, then copied into the picture at every paint,
        // where the paint falls (the inside of the frame, as a rule).
        const qreal ratio = devicePixelRatioF();
        if (background_.isNull() || background_.devicePixelRatio() != ratio || background_.size() != size() * ratio)
            paintBackground(ratio);
        const QRect dirty = e->rect();
        const QRect pixels =
            QRectF(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio).toAlignedRect() & frame_.rect();
        const auto rowBytes = static_cast<std::size_t>(pixels.width()) * sizeof(QRgb);
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            std::memcpy(frame_.scanLine(y) + pixels.left() * sizeof(QRgb),
                        background_.constScanLine(y) + pixels.left() * sizeof(QRgb), rowBytes);
        const QRectF area = plotArea();
        if (clipLow_ || clipHigh_) {
            QPainter c(&frame_);
            c.setPen(QPen(Qt::red, 2));
            for (const auto& [on, level] : {std::pair{clipLow_, 0}, std::pair{clipHigh_, 255}})
                if (on)
                    c.drawLine(QPointF(area.left(), yOf(area, level)), QPointF(area.right(), yOf(area, level)));
        }
        writeAverage(area, ratio);
        writeWave(area, ratio);
        QPainter p(this);
        p.drawImage(QRectF(dirty), frame_, QRectF(pixels));
    }

private:
    QRectF plotArea() const { return QRectF(rect()).adjusted(26, 6, -6, -6); }
    static double yOf(const QRectF& area, double level) { return area.bottom() - level / 255.0 * area.height(); }

    // The wave, written into the picture as pixels: one column of pixels holds
    // several samples and is drawn over their range and the step from the
    // column before, so a narrow spike shows as it is and the cost stays with
    // the width. A stroked line through the same points cost most of the page.
    void writeWave(const QRectF& area, qreal ratio)
    {
        if (samples_.empty())
            return;
        const int left = static_cast<int>(area.left() * ratio);
        const int columns = std::min(std::max(1, static_cast<int>(area.width() * ratio)), frame_.width() - left);
        const int rows = frame_.height();
        const double perColumn = static_cast<double>(samples_.size()) / columns;
        const auto rowOf = [&](int level) {
            // The row a one-pixel line at that height lights.
            return std::clamp(static_cast<int>(yOf(area, level) * ratio), 0, rows - 1);
        };
        const QRgb colour = qRgb(0, 70, 160);
        uchar* const bits = frame_.bits();
        const qsizetype stride = frame_.bytesPerLine();
        int previous = -1; // the row the column before ended on
        for (int c = 0; c < columns; ++c) {
            const std::size_t from = static_cast<std::size_t>(c * perColumn);
            const std::size_t to =
                std::min(samples_.size(), std::max(from + 1, static_cast<std::size_t>((c + 1) * perColumn)));
            if (from >= samples_.size())
                break;
            const auto [lo, hi] = std::minmax_element(samples_.begin() + static_cast<std::ptrdiff_t>(from),
                                                      samples_.begin() + static_cast<std::ptrdiff_t>(to));
            int top = rowOf(*hi), bottom = rowOf(*lo);
            if (previous >= 0) {
                top = std::min(top, previous);
                bottom = std::max(bottom, previous);
            }
            previous = rowOf(samples_[to - 1]);
            for (int y = top; y <= bottom; ++y)
                reinterpret_cast<QRgb*>(bits + y * stride)[left + c] = colour;
        }
    }

    // The block's average, dashed as a pen of one pixel dashes (four on, two
    // off), written into the picture beneath the wave.
    void writeAverage(const QRectF& area, qreal ratio)
    {
        if (samples_.empty())
            return;
        const int row = static_cast<int>(yOf(area, avg_) * ratio);
        if (row < 0 || row >= frame_.height())
            return;
        const int left = std::max(0, static_cast<int>(area.left() * ratio));
        const int right = std::min(frame_.width() - 1, static_cast<int>(area.right() * ratio));
        auto* line = reinterpret_cast<QRgb*>(frame_.scanLine(row));
        const QRgb colour = qRgb(0, 140, 0);
        for (int x = left; x <= right; ++x)
            if ((x - left) % 6 < 4)
                line[x] = colour;
    }

    void paintBackground(qreal ratio)
    {
        background_ = QImage(size() * ratio, QImage::Format_RGB32);
        background_.setDevicePixelRatio(ratio);
        background_.fill(Qt::white);
        QPainter p(&background_);
        const QRectF area = plotArea();
        p.setFont(font());
        for (const int level : {0, 64, 128, 192, 255}) {
            const double y = yOf(area, level);
            p.setPen(QPen(QColor(210, 210, 210), 0));
            p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
            p.setPen(Qt::darkGray);
            p.drawText(QRectF(0, y - 8, area.left() - 3, 16), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(level));
        }
        p.setPen(QPen(Qt::black, 0));
        p.drawRect(area);
        frame_ = QImage(background_.size(), background_.format());
        frame_.setDevicePixelRatio(ratio);
    }

    std::vector<std::uint8_t> samples_;
    QImage background_, frame_;
    double avg_ = 0;
    bool clipLow_ = false, clipHigh_ = false;
};

SignalPage::SignalPage(const FormatSettings& fs, QWidget* parent) : QWidget(parent), fs_(fs)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(6);
    plot_ = new SignalPlot(this);
    // Room to give where the verdict below runs long, rather than the figures laid over the wave.
    plot_->setMinimumHeight(100);
    outer->addWidget(plot_, 1);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    outer->addLayout(grid);
    // Each as wide as its widest text, for good: a figure that changes ten
    // times a second then asks no new layout of the page; opaque, so it
    // repaints alone, and keeping its recent texts laid out.
    auto figure = [&](int row, int column, const char* name, const QString& widest) {
        auto* l = new FigureLabel(QStringLiteral("-"), this);
        l->setAutoFillBackground(true);
        l->setObjectName(QLatin1String(name));
        l->setFixedSize(l->fontMetrics().horizontalAdvance(widest) + 4, l->sizeHint().height());
        grid->addWidget(l, row, column, Qt::AlignLeft);
        return l;
    };
    const QString decimal = fromText(fs_.DecimalSeparator);
    lblInMin_ = figure(0, 0, "lblInMin", QStringLiteral("In Min 255 clipped"));
    lblInMax_ = figure(0, 1, "lblInMax", QStringLiteral("In Max 255 clipped"));
    lblAvg_ = figure(1, 0, "lblAvg", QStringLiteral("Average 255") + decimal + QStringLiteral("0"));
    lblFreq_ = figure(1, 1, "lblFreq", QStringLiteral("22050 Hz"));
    lblHigh_ = figure(2, 0, "lblHigh", QStringLiteral("High share 100") + decimal + QStringLiteral("0 %"));
    // What limits the calibrated reading: the wave's shorter phase, and how
    // far the input rounds its edges.
    // Wider than a column: a row of its own, or its end would be cut at the window's edge.
    lblEdges_ = figure(3, 0, "lblEdges",
                       QStringLiteral("Shorter phase 999") + decimal + QStringLiteral("9, edges 99") + decimal +
                           QStringLiteral("9 samples"));
    lblEdges_->setToolTip(QStringLiteral("The wave's shorter phase, and the time constant of its edges as the "
                                         "input rounds them, in samples"));
    grid->removeWidget(lblEdges_);
    grid->addWidget(lblEdges_, 3, 0, 1, 2, Qt::AlignLeft);
    lblValid_ = new QLabel(QStringLiteral("Press Start to see the signal"), this);
    lblValid_->setObjectName(QStringLiteral("lblValid"));
    lblValid_->setWordWrap(true);
    outer->addWidget(lblValid_);
    plot_->setObjectName(QStringLiteral("pbSignal"));

    nowMs_ = [] {
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return timer.elapsed();
    };
}

void SignalPage::offer(const BlockOutcome& block)
{
    if (!isVisible())
        return;
    const std::int64_t now = nowMs_();
    if (updated_ && now - lastUpdate_ < MinUpdateMs)
        return;
    updated_ = true;
    lastUpdate_ = now;
    showBlock(block);
}

QString SignalPage::invalidReason(const BlockOutcome& b, const FormatSettings& fs)
{
    const QString check = QStringLiteral(": is the sensor connected and the input's level up?");
    const QString waits = QStringLiteral("; the reading waits for a steady wave");
    switch (b.Fault) {
    case BlockFault::None: return {};
    case BlockFault::Empty: return QStringLiteral("no samples: the capture has stopped");
    case BlockFault::Short: return QStringLiteral("%1 samples only, too few to judge the wave").arg(b.Samples);
    case BlockFault::TooSlow:
        if (b.Stats.InMin == b.Stats.InMax)
            return QStringLiteral("flat signal at level %1").arg(b.Stats.InMin) + check;
        return QStringLiteral("frequency too low, %1 Hz: it must be above 100 Hz")
            .arg(fromText(FormatFixed(b.Stats.Frequency, 0, fs)));
    case BlockFault::Slow:
        return QStringLiteral("no wave above 100 Hz: the rises counted are noise on a slower signal (a hum?)") + check;
    case BlockFault::Gap:
        return QStringLiteral("a gap in the wave, %1 ms without a period (a dropout or a loose contact)")
                   .arg(b.Shape.longest * 1000 / SampleRate) +
               waits;
    case BlockFault::Noise: return QStringLiteral("noise rather than a wave: its periods are irregular") + waits;
    }
    return {};
}

QString SignalPage::settlingText(std::uint32_t blocks)
{
    const qint64 seconds = (static_cast<qint64>(blocks) * BufferBytes + SampleRate - 1) / SampleRate;
    return QStringLiteral("settling: the running average still holds its start value; a true reading in about "
                          "%1 s")
        .arg(seconds);
}

void SignalPage::showBlock(const BlockOutcome& b)
{
    plot_->setBlock(b);
    const TBlockStats& s = b.Stats;
    const bool empty = b.Samples == 0;
    auto level = [&](QLabel* l, const QString& name, int v, int clip) {
        const bool clipped = !empty && v == clip;
        l->setText(name + (empty ? QStringLiteral("-") : QString::number(v)) +
                   (clipped ? QStringLiteral(" clipped") : QString()));
        setWarning(l, clipped, palette().color(QPalette::WindowText));
    };
    level(lblInMin_, QStringLiteral("In Min "), s.InMin, 0);
    level(lblInMax_, QStringLiteral("In Max "), s.InMax, 255);
    lblAvg_->setText(QStringLiteral("Average ") + (empty ? QStringLiteral("-") : fromText(FormatFixed(s.Avg, 1, fs_))));
    lblFreq_->setText(fromText(FormatFixed(s.Frequency, 0, fs_)) + QStringLiteral(" Hz"));
    // The first sample of a block is not examined for being above the average.
    const Extended high = b.Samples > 1 ? static_cast<Extended>(s.AboveCount) * 100 / (b.Samples - 1) : 0;
    lblHigh_->setText(QStringLiteral("High share ") + (b.Samples > 1
                                                           ? fromText(FormatFixed(high, 1, fs_)) + QStringLiteral(" %")
                                                           : QStringLiteral("-")));
    const bool timed = !empty && b.Edges.shorterPhase > 0;
    const QString phase = fromText(FormatFixed(b.Edges.shorterPhase, 1, fs_));
    const QString edges = fromText(FormatFixed(b.Edges.edgeTimeConstant, 1, fs_));
    lblEdges_->setText(timed ? QStringLiteral("Shorter phase %1, edges %2 samples").arg(phase, edges)
                             : QStringLiteral("Shorter phase -"));
    setWarning(lblEdges_, b.Edges.tooShort(), palette().color(QPalette::WindowText));
    const QString reason = invalidReason(b, fs_);
    QString verdict = QStringLiteral("Not valid: ") + reason;
    if (b.Unreadable)
        verdict = QStringLiteral("Not read for a minute now, though above 100 Hz with a steady ratio: ") + reason +
                  QStringLiteral(". No reading is taken as true until the wave is steady.");
    if (reason.isEmpty())
        verdict =
            b.Live ? QStringLiteral("Valid signal") : QStringLiteral("Valid signal, ") + settlingText(b.SettleBlocks);
    if (reason.isEmpty() && b.Edges.tooShort())
        // Short enough to leave the wave its room on the page; the figures are in the guide.
        verdict += QStringLiteral(". Its shorter phase lasts only %1 samples: under %2 a calibrated reading is less "
                                  "exact, by up to a few tenths of a kelvin. A larger timing capacitor (a lower "
                                  "frequency) makes it longer; a line input rounds the edges less than a microphone "
                                  "input.")
                       .arg(phase)
                       .arg(ShortPhaseSamples);
    const bool weak = reason.isEmpty() && b.Live && s.InMax - s.InMin < WeakSpan;
    if (weak)
        verdict = QStringLiteral("Valid, but weak: levels %1 to %2 only; turn the input's level up")
                      .arg(s.InMin)
                      .arg(s.InMax);
    // Set once: the verdict wraps, and each new text lays the page out again.
    lblValid_->setText(verdict);
    const bool caution = weak || !b.Live || b.Edges.tooShort();
    setWarning(lblValid_, !reason.isEmpty(), caution ? QColor(0xa0, 0x50, 0) : QColor(0, 0x60, 0));
}

} // namespace kivo
