// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/recorder/recorder_chart.h"

#include "platform/exceptions.h"
#include "platform/number_text.h"
#include "ui/contrast.h"
#include "ui/error_display.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QSaveFile>
#include <QSvgGenerator>

#include <cmath>

namespace kivo {

QString ChartLabel(double value, const QString& decimal)
{
    FormatSettings fs;
    fs.DecimalSeparator = decimal.toStdString();
    QString s = QString::fromStdString(FormatFixed(value, 2, fs));
    // Zeros go only after a separator was found, and the loop stops at it, so 10.00 becomes "10"
    // and not "1", and 2.50 becomes "2.5". A small negative value such as -0.001 comes out as
    // "-0.00", is cut to "-0" and loses its sign at the end.
    if (s.contains(decimal)) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(decimal))
            s.chop(decimal.size());
    }
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

namespace {
// A point's mark, drawn once into a picture that each point copies: a
// hundred antialiased discs drawn anew cost more than the rest of the chart.
// A copy stands at whole pixels, half a pixel from where a drawn mark would;
// on a screen of more pixels than points the picture would be scaled, so
// there the marks are drawn.
QCPScatterStyle Scatter(QCPScatterStyle::ScatterShape shape, const QColor& edge, const QColor& fill, double size)
{
    const QCPScatterStyle drawn(shape, QPen(edge, 1), QBrush(fill), size);
    if (qApp->devicePixelRatio() > 1)
        return drawn;
    const int side = static_cast<int>(std::ceil(size)) + 3;
    QPixmap stamp(side, side);
    stamp.fill(Qt::transparent);
    QCPPainter p(&stamp);
    p.setRenderHint(QPainter::Antialiasing);
    drawn.applyTo(&p, drawn.pen());
    drawn.drawShape(&p, side / 2.0, side / 2.0);
    p.end();
    return QCPScatterStyle(stamp);
}

class LabelTicker : public QCPAxisTicker {
public:
    explicit LabelTicker(QString decimal) : decimal_(std::move(decimal)) {}

protected:
    QString getTickLabel(double tick, const QLocale&, QChar, int) override { return ChartLabel(tick, decimal_); }

private:
    QString decimal_;
};
// Black axes and ticks on all four sides, figures in `ink` below and left
// only, a grey grid from those two.
void StyleAxes(QCustomPlot& plot, const QColor& ink, const QString& decimal)
{
    const auto ticker = QSharedPointer<QCPAxisTicker>(new LabelTicker(decimal));
    for (QCPAxis* a : plot.axisRect()->axes()) {
        a->setBasePen(QPen(Qt::black));
        a->setTickPen(QPen(Qt::black));
        a->setSubTickPen(QPen(Qt::black));
        a->setLabel(QString());
        a->setTickLabelColor(ink);
        a->setLabelColor(ink);
        a->setTicker(ticker);
        a->setRange(0, 10);
        a->grid()->setPen(QPen(Qt::gray, 0, Qt::SolidLine));
        a->grid()->setSubGridVisible(false);
        a->grid()->setZeroLinePen(QPen(Qt::gray, 0, Qt::SolidLine));
    }
    for (QCPAxis* a : {plot.xAxis2, plot.yAxis2}) {
        a->setVisible(true);
        a->setTickLabels(false);
        a->grid()->setVisible(false);
    }
    plot.xAxis->setTickLabels(true);
    plot.yAxis->setTickLabels(true);
    plot.xAxis->grid()->setVisible(true);
    plot.yAxis->grid()->setVisible(true);
}

} // namespace

RecorderChart::RecorderChart(QWidget* parent, QString decimal) : QObject(parent), plot_(new QCustomPlot(parent))
{
    const QBrush around = parent ? parent->palette().button() : QBrush(Qt::lightGray);
    plot_->setBackground(around);
    // The ticks' figures and the axes' names stand on that background: in
    // the palette's text colour, readable in a light and a dark palette.
    const QColor ink =
        Readable(parent ? parent->palette().color(QPalette::ButtonText) : QColor(Qt::black), around.color());
    plot_->axisRect()->setBackground(Qt::white);
    plot_->legend->setVisible(false);
    plot_->axisRect()->setupFullAxesBox(false);
    StyleAxes(*plot_, ink, decimal);
    plot_->xAxis->setLabel(QObject::tr("sample"));
    plot_->yAxis->setLabel(QObject::tr("\u00B0C"));

    // The points on a layer of their own, kept as its own picture: a new
    // point draws that layer alone, and the grid, axes and figures are
    // copied as they were drawn (a whole chart cost most of a sample).
    plot_->addLayer(QStringLiteral("points"), plot_->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    points_ = plot_->layer(QStringLiteral("points"));
    points_->setMode(QCPLayer::lmBuffered);
    connect(plot_, &QCustomPlot::beforeReplot, this, [this] { wholePending_ = false; });

    series_ = plot_->addGraph(plot_->xAxis, plot_->yAxis);
    series_->setLayer(points_);
    series_->setPen(QPen(Qt::black, 1));
    series_->setLineStyle(QCPGraph::lsLine);
    series_->setScatterStyle(Scatter(QCPScatterStyle::ssDisc, Qt::red, Qt::red, 5));
    // A long recording keeps its points; only the visible part is drawn.
    series_->setAdaptiveSampling(true);
    aboveMarks_ = addMarks(QCPScatterStyle::ssTriangle);
    belowMarks_ = addMarks(QCPScatterStyle::ssTriangleInverted);

    // Zoom with the wheel, pan by dragging; the recorder's next range replaces them.
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(plot_, &QWidget::customContextMenuRequested, plot_, [this](const QPoint& at) {
        QMenu menu(plot_);
        menu.addAction(ExportText(), [this] { askExport(); });
        for (const auto& [text, action] : menuActions_)
            menu.addAction(text, [&action = action] { guarded(action); });
        menu.exec(plot_->mapToGlobal(at));
    });
}

// The marks of points beyond the range: no line, a dark-red triangle each.
QCPGraph* RecorderChart::addMarks(int shape)
{
    QCPGraph* g = plot_->addGraph(plot_->xAxis, plot_->yAxis);
    g->setLayer(points_);
    g->setLineStyle(QCPGraph::lsNone);
    g->setScatterStyle(
        Scatter(static_cast<QCPScatterStyle::ScatterShape>(shape), QColor(0x80, 0, 0), QColor(0xc0, 0, 0), 9));
    return g;
}

void RecorderChart::SetAxisRange(ChartAxis axis, double min, double max)
{
    if (min > max)
        std::swap(min, max);
    if (min == max) {
        min -= 1;
        max += 1;
    }
    QCPAxis* a = axis == ChartAxis::Left ? plot_->yAxis : plot_->xAxis;
    a->setRange(min, max);
    if (axis == ChartAxis::Left)
        markAll();
    redraw();
}

// A mark sits just inside the edge, a fortieth of the range in, so its
// triangle shows whole.
void RecorderChart::mark(double x, double y)
{
    const QCPRange r = plot_->yAxis->range();
    const double inset = r.size() / 40;
    if (y > r.upper) {
        aboveMarks_->addData(x, r.upper - inset);
        ++above_;
    } else if (y < r.lower) {
        belowMarks_->addData(x, r.lower + inset);
        ++below_;
    }
}

void RecorderChart::markAll()
{
    aboveMarks_->data()->clear();
    belowMarks_->data()->clear();
    above_ = below_ = 0;
    for (auto it = series_->data()->constBegin(); it != series_->data()->constEnd(); ++it)
        mark(it->key, it->value);
    if (second_)
        for (auto it = second_->data()->constBegin(); it != second_->data()->constEnd(); ++it)
            mark(it->key, it->value);
}

bool RecorderChart::dataRange(double& low, double& high) const
{
    bool found = false;
    QCPRange r = series_->data()->valueRange(found);
    if (second_) {
        bool more = false;
        const QCPRange r2 = second_->data()->valueRange(more);
        if (more)
            r = found ? QCPRange(std::min(r.lower, r2.lower), std::max(r.upper, r2.upper)) : r2;
        found = found || more;
    }
    low = r.lower;
    high = r.upper;
    return found;
}

void RecorderChart::showSecondSeries()
{
    if (second_)
        return;
    second_ = plot_->addGraph(plot_->xAxis, plot_->yAxis);
    second_->setLayer(points_);
    second_->setPen(QPen(QColor(0, 0x50, 0xc0), 1));
    second_->setLineStyle(QCPGraph::lsLine);
    second_->setScatterStyle(Scatter(QCPScatterStyle::ssSquare, QColor(0, 0x50, 0xc0), QColor(0, 0x50, 0xc0), 5));
    second_->setAdaptiveSampling(true);
    series_->setName(QStringLiteral("Sensor 1"));
    second_->setName(QStringLiteral("Sensor 2"));
    // Only the two series in the legend, not the marks beyond the range.
    plot_->legend->clearItems();
    plot_->legend->addItem(new QCPPlottableLegendItem(plot_->legend, series_));
    plot_->legend->addItem(new QCPPlottableLegendItem(plot_->legend, second_));
    plot_->legend->setVisible(true);
    // Above the plot in a row of its own, side by side: over it, it would hide the points.
    plot_->plotLayout()->insertRow(0);
    plot_->plotLayout()->addElement(0, 0, plot_->legend);
    plot_->plotLayout()->setRowStretchFactor(0, 0.001);
    plot_->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    plot_->legend->setBorderPen(Qt::NoPen);
    plot_->legend->setBrush(Qt::NoBrush);
    plot_->legend->setTextColor(plot_->xAxis->labelColor());
    plot_->legend->setMargins(QMargins(0, 0, 0, 0));
    redraw();
}

void RecorderChart::AddSecondPoint(double x, double y)
{
    if (!second_)
        return;
    second_->addData(x, y);
    mark(x, y);
    redrawPoints();
}

void RecorderChart::SetSecondPoints(std::size_t count,
                                    const std::function<std::pair<double, double>(std::size_t)>& point)
{
    if (!second_)
        return;
    Fill(*second_, count, point);
    markAll();
    redraw();
}

int RecorderChart::secondPointCount() const
{
    return second_ ? second_->dataCount() : 0;
}

// Drawn once a turn of the event loop however many changes came: a tick
// changes the points and the range, and a hidden recorder (while the signal
// is not valid) drew the whole chart for each.
void RecorderChart::redraw()
{
    wholePending_ = true;
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void RecorderChart::redrawPoints()
{
    if (wholePending_ || pointsPending_)
        return;
    pointsPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pointsPending_ = false;
            if (!wholePending_)
                points_->replot(); // the whole chart where its pictures are not drawn yet
        },
        Qt::QueuedConnection);
}

void RecorderChart::addMenuAction(const QString& text, std::function<void()> action)
{
    menuActions_.emplace_back(text, std::move(action));
}

QStringList RecorderChart::menuTexts() const
{
    QStringList texts{ExportText()};
    for (const auto& entry : menuActions_)
        texts << entry.first;
    return texts;
}

QWidget* RecorderChart::widget() const
{
    return plot_;
}

void RecorderChart::ClearSeries()
{
    series_->data()->clear();
    series_->data()->squeeze(); // a long log's points let go, not kept for the next recording
    if (second_) {
        second_->data()->clear();
        second_->data()->squeeze();
    }
    markAll();
    redraw();
}

void RecorderChart::AddPoint(double x, double y)
{
    series_->addData(x, y);
    mark(x, y);
    redrawPoints();
}

void RecorderChart::Fill(QCPGraph& graph, std::size_t count,
                         const std::function<std::pair<double, double>(std::size_t)>& point)
{
    QVector<QCPGraphData> data;
    data.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const auto [x, y] = point(i);
        data.append(QCPGraphData(x, y));
    }
    graph.data()->set(data, true);
}

void RecorderChart::SetPoints(std::size_t count, const std::function<std::pair<double, double>(std::size_t)>& point)
{
    Fill(*series_, count, point);
    markAll();
    redraw();
}

int RecorderChart::pointCount() const
{
    return series_->dataCount();
}

double RecorderChart::rangeMin(ChartAxis axis) const
{
    // This is the range on screen, so it includes the user's zooming and dragging since the last
    // SetAxisRange.
    return (axis == ChartAxis::Left ? plot_->yAxis : plot_->xAxis)->range().lower;
}

double RecorderChart::rangeMax(ChartAxis axis) const
{
    return (axis == ChartAxis::Left ? plot_->yAxis : plot_->xAxis)->range().upper;
}

void RecorderChart::askExport()
{
    // An exception must not escape into Qt's event loop, from where the menu and the shortcut call
    // this, so a failed save is caught here.
    guarded([this] { exportPicture(); });
}

QString RecorderChart::ExportText()
{
    return QObject::tr("Save chart as PNG or SVG…");
}

void RecorderChart::exportPicture()
{
    const QString png = QObject::tr("PNG picture (*.png)");
    const QString svg = QObject::tr("SVG drawing (*.svg)");
    QFileDialog dialog(plot_, QObject::tr("Save chart"), QString(), png + QStringLiteral(";;") + svg);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    // The suffix follows the chosen type, and savePicture picks the format from the name alone.
    // "run" with the SVG type becomes "run.svg"; "run.svg" typed under the PNG type is still
    // written as SVG.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, svg](const QString& filter) {
        dialog.setDefaultSuffix(filter == svg ? QStringLiteral("svg") : QStringLiteral("png"));
    });
    if (dialog.exec() != QDialog::Accepted)
        return;
    savePicture(dialog.selectedFiles().value(0));
}

void RecorderChart::savePicture(const QString& name)
{
    // The picture says what it shows: a title with the samples' time span
    // above the chart, for the picture only.
    const QString title = exportTitle_ ? exportTitle_() : QString();
    plot_->replot(); // what a queued redraw has not drawn yet
    QCPTextElement* heading = nullptr;
    if (!title.isEmpty()) {
        // The new row 0 moves the chart down to row 1. The layout is the one on screen, so it has
        // to be put back below.
        plot_->plotLayout()->insertRow(0);
        heading = new QCPTextElement(plot_, title);
        plot_->plotLayout()->addElement(0, 0, heading);
    }
    const bool svg = name.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
    // Each side has its own minimum: a plot of 1000 x 300 is saved as 1000 x 400.
    const QSize size = plot_->size().expandedTo(QSize(640, 400));
    // Written whole or not at all, like the log.
    QSaveFile file(name);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && svg) {
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(title);
        QCPPainter painter(&generator);
        plot_->toPainter(&painter, size.width(), size.height());
        // Ending the painter finishes the SVG text, which has to be in the file before commit().
        ok = painter.end();
    } else if (ok) {
        ok = plot_->toPixmap(size.width(), size.height()).save(&file, "PNG");
    }
    // This runs after a failed write too, which is why errors are gathered in ok and thrown only
    // afterwards. remove() deletes the heading, and simplify() drops the row it leaves empty,
    // which would otherwise stay in the layout.
    if (heading) {
        plot_->plotLayout()->remove(heading);
        plot_->plotLayout()->simplify();
        plot_->replot();
    }
    // After a failed write commit() is not reached, and QSaveFile throws its temporary file away,
    // so a picture already under that name stays as it was.
    if (!ok || !file.commit())
        throw EFCreateError(name.toLocal8Bit().toStdString());
}

} // namespace kivo
