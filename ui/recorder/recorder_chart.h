// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recorder's strip chart, reached through three operations only.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QCustomPlot;
class QCPGraph;
class QCPLayer;
class QWidget;

namespace kivo {

enum class ChartAxis { Left, Bottom };

// A child of its window, found there by name like a control.
class RecorderChart : public QObject {
    Q_OBJECT
public:
    // `decimal` is the locale's decimal separator for the axis labels.
    RecorderChart(QWidget* parent, QString decimal);

    // The axis shows exactly min..max afterwards (either order; an empty range
    // is widened around its value); the chart is redrawn.
    void SetAxisRange(ChartAxis axis, double min, double max);
    // Removes every point; the chart is redrawn.
    void ClearSeries();
    // Appends a point after the last one; its points are redrawn at the next turn of the event loop.
    void AddPoint(double x, double y);
    // Replaces every point with `count` others, in order of x; the chart is redrawn.
    void SetPoints(std::size_t count, const std::function<std::pair<double, double>(std::size_t)>& point);

    // Two sensors: a second series in its own colour, and a legend naming both.
    void showSecondSeries();
    bool hasSecondSeries() const { return second_ != nullptr; }
    void AddSecondPoint(double x, double y);
    void SetSecondPoints(std::size_t count, const std::function<std::pair<double, double>(std::size_t)>& point);
    int secondPointCount() const;
    // One more entry in the chart's context menu, after the picture's export.
    void addMenuAction(const QString& text, std::function<void()> action);
    QStringList menuTexts() const;

    QWidget* widget() const;
    int pointCount() const;
    // Points above and below the temperature axis's range: each is marked at
    // that edge (a triangle pointing out), so no sample is lost from sight.
    int pointsAbove() const { return above_; }
    int pointsBelow() const { return below_; }
    // The lowest and highest temperature of the points (of both series); false without points.
    bool dataRange(double& low, double& high) const;
    double rangeMin(ChartAxis axis) const;
    double rangeMax(ChartAxis axis) const;

    // The title of an exported picture: what it shows and when.
    void setExportTitle(std::function<QString()> title) { exportTitle_ = std::move(title); }
    // The chart as a picture: SVG for a name ending in .svg, else PNG.
    // Raises EFCreateError when the file cannot be written.
    void savePicture(const QString& name);
    static QString ExportText();
    // The export's dialog, from the keyboard (Ctrl+E) as from the menu; its errors are shown.
    void askExport();

private:
    void exportPicture();
    // A graph's points replaced by `count` others, in order of x.
    static void Fill(QCPGraph& graph, std::size_t count,
                     const std::function<std::pair<double, double>(std::size_t)>& point);
    void redraw();                 // the whole chart, once this turn of the event loop
    void redrawPoints();           // the points alone, where nothing else changed
    QCPGraph* addMarks(int shape); // a QCPScatterStyle::ScatterShape
    void markAll();                // the marks anew, for a new range or new points
    void mark(double x, double y); // one point's, when it lies beyond the range

    QCustomPlot* plot_;
    QCPLayer* points_; // the series and marks, in a picture of their own
    bool wholePending_ = false, pointsPending_ = false;
    QCPGraph* series_;
    QCPGraph* second_ = nullptr; // the second sensor's, of two
    QCPGraph* aboveMarks_;       // the points beyond the range, at its top
    QCPGraph* belowMarks_;       // and at its bottom
    int above_ = 0, below_ = 0;
    std::function<QString()> exportTitle_;
    std::vector<std::pair<QString, std::function<void()>>> menuActions_;
};

// A number as "###0.##": at most two decimals, trailing zeros and a bare
// separator dropped, at least one digit before it.
QString ChartLabel(double value, const QString& decimal);

} // namespace kivo
