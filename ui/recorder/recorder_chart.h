#pragma once
// The recorder's strip chart, reached through three operations only.
#include <QString>

class QCustomPlot;
class QCPGraph;
class QWidget;

namespace kivo {

enum class ChartAxis { Left, Bottom };

class RecorderChart {
public:
    // `decimal` is the locale's decimal separator for the axis labels.
    RecorderChart(QWidget* parent, QString decimal);

    // The axis shows exactly min..max afterwards (either order; an empty range
    // is widened around its value); the chart is redrawn.
    void SetAxisRange(ChartAxis axis, double min, double max);
    // Removes every point; the chart is redrawn.
    void ClearSeries();
    // Appends a point after the last one and redraws before returning.
    void AddPoint(double x, double y);

    QWidget* widget() const;
    int pointCount() const;
    double rangeMin(ChartAxis axis) const;
    double rangeMax(ChartAxis axis) const;

private:
    void savePng();

    QCustomPlot* plot_;
    QCPGraph* series_;
};

// A number as "###0.##": at most two decimals, trailing zeros and a bare
// separator dropped, at least one digit before it.
QString ChartLabel(double value, const QString& decimal);

} // namespace kivo
