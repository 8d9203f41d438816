#include "ui/recorder/recorder_chart.h"

#include "platform/exceptions.h"
#include "platform/number_text.h"
#include "ui/error_display.h"

#include <qcustomplot.h>

#include <QFileDialog>
#include <QMenu>
#include <QSaveFile>

#include <cmath>

namespace kivo {

QString ChartLabel(double value, const QString& decimal)
{
    FormatSettings fs;
    fs.DecimalSeparator = decimal.toStdString();
    QString s = QString::fromStdString(FormatFixed(value, 2, fs));
    if (s.contains(decimal)) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(decimal))
            s.chop(decimal.size());
    }
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

namespace {
class LabelTicker : public QCPAxisTicker {
public:
    explicit LabelTicker(QString decimal) : decimal_(std::move(decimal)) {}

protected:
    QString getTickLabel(double tick, const QLocale&, QChar, int) override { return ChartLabel(tick, decimal_); }

private:
    QString decimal_;
};
} // namespace

RecorderChart::RecorderChart(QWidget* parent, QString decimal) : plot_(new QCustomPlot(parent))
{
    plot_->setBackground(parent ? parent->palette().button() : QBrush(Qt::lightGray));
    plot_->axisRect()->setBackground(Qt::white);
    plot_->legend->setVisible(false);
    plot_->axisRect()->setupFullAxesBox(false);
    const auto ticker = QSharedPointer<QCPAxisTicker>(new LabelTicker(decimal));
    for (QCPAxis* a : plot_->axisRect()->axes()) {
        a->setBasePen(QPen(Qt::black));
        a->setTickPen(QPen(Qt::black));
        a->setSubTickPen(QPen(Qt::black));
        a->setLabel(QString());
        a->setTicker(ticker);
        a->setRange(0, 10);
        a->grid()->setPen(QPen(Qt::gray, 0, Qt::SolidLine));
        a->grid()->setSubGridVisible(false);
        a->grid()->setZeroLinePen(QPen(Qt::gray, 0, Qt::SolidLine));
    }
    for (QCPAxis* a : {plot_->xAxis2, plot_->yAxis2}) {
        a->setVisible(true);
        a->setTickLabels(false);
        a->grid()->setVisible(false);
    }
    plot_->xAxis->setTickLabels(true);
    plot_->yAxis->setTickLabels(true);
    plot_->xAxis->grid()->setVisible(true);
    plot_->yAxis->grid()->setVisible(true);

    series_ = plot_->addGraph(plot_->xAxis, plot_->yAxis);
    series_->setPen(QPen(Qt::black, 1));
    series_->setLineStyle(QCPGraph::lsLine);
    series_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QPen(Qt::red, 1), QBrush(Qt::red), 5));
    // A long recording keeps its points; only the visible part is drawn.
    series_->setAdaptiveSampling(true);

    // Zoom with the wheel, pan by dragging; the recorder's next range replaces them.
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(plot_, &QWidget::customContextMenuRequested, plot_, [this](const QPoint& at) {
        QMenu menu(plot_);
        menu.addAction(QObject::tr("Save chart as PNG..."), [this] { guarded([this] { savePng(); }); });
        for (const auto& [text, action] : menuActions_)
            menu.addAction(text, [&action = action] { guarded(action); });
        menu.exec(plot_->mapToGlobal(at));
    });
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
    plot_->replot();
}

void RecorderChart::addMenuAction(const QString& text, std::function<void()> action)
{
    menuActions_.emplace_back(text, std::move(action));
}

QStringList RecorderChart::menuTexts() const
{
    QStringList texts{QObject::tr("Save chart as PNG...")};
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
    plot_->replot();
}

void RecorderChart::AddPoint(double x, double y)
{
    series_->addData(x, y);
    plot_->replot(QCustomPlot::rpImmediateRefresh);
}

int RecorderChart::pointCount() const
{
    return series_->dataCount();
}

double RecorderChart::rangeMin(ChartAxis axis) const
{
    return (axis == ChartAxis::Left ? plot_->yAxis : plot_->xAxis)->range().lower;
}

double RecorderChart::rangeMax(ChartAxis axis) const
{
    return (axis == ChartAxis::Left ? plot_->yAxis : plot_->xAxis)->range().upper;
}

void RecorderChart::savePng()
{
    QString name = QFileDialog::getSaveFileName(plot_, QObject::tr("Save chart as PNG"), QString(),
                                                QObject::tr("PNG pictures (*.png)"));
    if (name.isEmpty())
        return;
    if (!name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        name += QLatin1String(".png");
    // Written whole or not at all, like the log.
    QSaveFile file(name);
    const QPixmap picture = plot_->toPixmap();
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit())
        throw EFCreateError(name.toLocal8Bit().toStdString());
}

} // namespace kivo
