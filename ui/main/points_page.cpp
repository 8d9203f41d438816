// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/points_page.h"

#include "platform/exceptions.h"
#include "platform/number_text.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>

namespace kivo {

// The timer's timing network with the thermistor where the model puts it:
// supply, R1, the discharge pin, R2, the capacitor, ground.
class CircuitPicture : public QWidget {
public:
    // The fixed size fits paintEvent's absolute coordinates, whose lowest stroke is at y 104 of
    // 106.
    explicit CircuitPicture(QWidget* parent) : QWidget(parent) { setFixedSize(140, 106); }
    void setModel(PointModel model, int thermistorSide)
    {
        model_ = model;
        // The side says which resistor is marked: -1 is R1, 1 is R2. ntc-r1 and ntc-r2 settle it
        // by themselves, so the argument counts only for the other models, such as ntc-b, where
        // the thermistor may be in either place.
        side_ = model == PointModel::NtcR1 ? -1 : model == PointModel::NtcR2 ? 1 : thermistorSide;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        const QColor mark = palette().color(QPalette::Highlight);
        p.setPen(QPen(ink, 1.5));
        const int x = 44, top = 4;
        // These two models assume no circuit, so a sentence takes the drawing's place and side_
        // goes unread.
        if (model_ == PointModel::Line || model_ == PointModel::Curve) {
            p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
                       model_ == PointModel::Line
                           ? tr("Any sensor whose wave's share follows the temperature in a straight line.")
                           : tr("Any sensor whose wave's share rises or falls steadily with the temperature."));
            return;
        }
        // Draws one resistor 26 high with its top at y. The pen goes back to plain ink before the
        // name, so that the marked colour and width do not spill into the text and the wires drawn
        // next.
        auto resistor = [&](int y, const QString& name, bool thermistor) {
            p.setPen(QPen(thermistor ? mark : ink, thermistor ? 2.5 : 1.5));
            p.drawRect(x - 6, y, 12, 26);
            if (thermistor)
                p.drawLine(x - 12, y + 30, x + 12, y - 4); // the thermistor's slash
            p.setPen(QPen(ink, 1.5));
            p.drawText(x + 16, y + 18, thermistor ? name + tr(" thermistor") : name + tr(" 10 k"));
        };
        // From here down each part starts where the last one ends. With top at 4: R1 spans 22 to
        // 48, its wire runs to the pin's dot at 56, R2 spans 58 to 84, its wire reaches the first
        // plate at 92, the second plate is at 97 and the ground bar at 104. Moving one part means
        // moving those below it.
        p.drawText(x - 12, top + 8, tr("+V"));
        p.drawLine(x, top + 12, x, top + 18);
        resistor(top + 18, tr("R1"), side_ < 0);
        p.drawLine(x, top + 44, x, top + 52);
        p.drawEllipse(QPoint(x, top + 52), 2, 2);
        p.drawText(x - 38, top + 56, tr("DIS"));
        resistor(top + 54, tr("R2"), side_ > 0);
        p.drawLine(x, top + 80, x, top + 88);
        p.drawText(x - 38, top + 92, tr("THR"));
        p.drawLine(x - 10, top + 88, x + 10, top + 88); // the capacitor
        p.drawLine(x - 10, top + 93, x + 10, top + 93);
        p.drawLine(x, top + 93, x, top + 100);
        p.drawText(x + 16, top + 94, tr("C"));
        p.drawLine(x - 8, top + 100, x + 8, top + 100);
    }

private:
    // The same state as the combo box's first item, so a paint before the first setModel still
    // draws a whole circuit.
    PointModel model_ = PointModel::NtcR1;
    int side_ = -1;
};

namespace {
// One entry of the combo box: a model and the thermistor's place, -1 for R1 and 1 for R2. ntc-b
// needs both, as it is listed once for each place.
struct ModelItem {
    PointModel model;
    int side;
};
// The combo box's items, in its order.
constexpr ModelItem ModelOrder[] = {{PointModel::NtcR1, -1}, {PointModel::NtcR2, 1},  {PointModel::NtcB, -1},
                                    {PointModel::NtcB, 1},   {PointModel::Curve, -1}, {PointModel::Line, -1}};
// Bounds the clamps on the combo box's index and the search in reload.
constexpr int ModelItems = static_cast<int>(std::size(ModelOrder));

// Makes a reason that was written to stand inside a sentence fit to open one. The cast to unsigned
// char is needed because toupper is undefined for negative char values, which bytes of non-ASCII
// text can be. Empty text comes back as it is.
std::string Capitalised(std::string s)
{
    if (!s.empty())
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

QString Fixed(double v, int decimals, const FormatSettings& fs)
{
    return QString::fromStdString(FormatFixed(static_cast<Extended>(v), decimals, fs));
}
} // namespace

// The measurement is kept as a pointer because setMeasurement exchanges it later. The controls
// must exist before they are laid out and connected, and showPoints comes last because it writes
// to nearly all of them.
PointsPage::PointsPage(const FormatSettings& fs, Measurement& measurement, QWidget* parent)
    : QWidget(parent), fs_(fs), measurement_(&measurement)
{
    makeControls();
    layOut();
    connectControls();
    showPoints();
}

void PointsPage::makeControls()
{
    cbModel_ = new QComboBox(this);
    // The items must stand in the order of ModelOrder: the index chosen here is used directly as
    // an index there. A new model needs an entry at the same place in both.
    cbModel_->addItem(tr("ntc-r1: thermistor as R1"));
    cbModel_->addItem(tr("ntc-r2: thermistor as R2"));
    cbModel_->addItem(tr("ntc-b: thermistor of known B as R1"));
    cbModel_->addItem(tr("ntc-b: thermistor of known B as R2"));
    cbModel_->addItem(tr("curve: smooth, any sensor"));
    cbModel_->addItem(tr("line: straight"));
    edBeta_ = new QLineEdit(this);
    edBeta_->setPlaceholderText(tr("3950 (K)"));
    lblBeta_ = new QLabel(tr("T&hermistor B:"), this);
    lblBeta_->setBuddy(edBeta_);
    picture_ = new CircuitPicture(this);
    edRef_ = new QLineEdit(this);
    edBeta_->setToolTip(tr("The thermistor's B constant in kelvins, from its datasheet (B25/85 for 0 to 80 \u00b0C)"));
    btnTake_ = new QPushButton(tr("&Take point"), this);
    lblProgress_ = new QLabel(this);
    lblProgress_->setWordWrap(true);
    tblPoints_ = new QTableWidget(0, 4, this);
    tblPoints_->setHorizontalHeaderLabels({tr("\u00b0C"), tr("Tlow"), tr("Hz"), tr("Residual K")});
    tblPoints_->verticalHeader()->setVisible(false);
    tblPoints_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, since removeClicked takes out just the current row.
    tblPoints_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The cells are a view of points_. Text typed into them would not reach the points or the
    // file.
    tblPoints_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblPoints_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblPoints_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    tblPoints_->setMinimumHeight(66);
    btnRemove_ = new QPushButton(tr("Remo&ve point"), this);
    lblFit_ = new QLabel(this);
    lblFit_->setWordWrap(true);
    cbModel_->setObjectName(QStringLiteral("cbModel"));
    edRef_->setObjectName(QStringLiteral("edRef"));
    edBeta_->setObjectName(QStringLiteral("edBeta"));
    btnTake_->setObjectName(QStringLiteral("btnTake"));
    btnRemove_->setObjectName(QStringLiteral("btnRemove"));
    lblProgress_->setObjectName(QStringLiteral("lblProgress"));
    tblPoints_->setObjectName(QStringLiteral("tblPoints"));
    lblFit_->setObjectName(QStringLiteral("lblFit"));
}

void PointsPage::layOut()
{
    auto* lblModel = new QLabel(tr("&Model:"), this);
    lblModel->setBuddy(cbModel_);
    auto* lblRef = new QLabel(tr("&Reference \u00b0C:"), this);
    lblRef->setBuddy(edRef_);
    auto* lblTable = new QLabel(tr("&Points:"), this);
    lblTable->setBuddy(tblPoints_);
    // Passing the page as parent installs the grid as its layout, which addSensorChoice counts on
    // when it casts layout() back to a grid.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    // The model on top, the reference and the button beside the circuit,
    // the points beneath: it fits the window's small page.
    // Each field beside its label, so that ntc-b's B fits the small page too.
    auto* take = new QVBoxLayout;
    auto* fields = new QGridLayout;
    fields->addWidget(lblBeta_, 0, 0);
    fields->addWidget(edBeta_, 0, 1);
    fields->addWidget(lblRef, 1, 0);
    fields->addWidget(edRef_, 1, 1);
    take->addLayout(fields);
    take->addWidget(btnTake_);
    take->addStretch(1);
    grid->addWidget(lblModel, 0, 0);
    grid->addWidget(cbModel_, 0, 1, 1, 2);
    grid->addLayout(take, 1, 0, 1, 2);
    grid->addWidget(picture_, 1, 2);
    grid->addWidget(lblProgress_, 2, 0, 1, 3);
    grid->addWidget(lblTable, 3, 0);
    grid->addWidget(btnRemove_, 3, 1, 1, 2, Qt::AlignRight);
    grid->addWidget(tblPoints_, 4, 0, 1, 3);
    grid->addWidget(lblFit_, 5, 0, 1, 3);
    // The table takes the spare height; the rows above and below keep to what their contents need.
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    setTabOrder(cbModel_, edBeta_);
    setTabOrder(edBeta_, edRef_);
    setTabOrder(edRef_, btnTake_);
    setTabOrder(btnTake_, tblPoints_);
    setTabOrder(tblPoints_, btnRemove_);
}

void PointsPage::connectControls()
{
    connect(btnTake_, &QPushButton::clicked, this, [this] { takeClicked(); });
    // Enter acts just as the button does, so while a point is being taken it cancels.
    connect(edRef_, &QLineEdit::returnPressed, this, [this] { takeClicked(); });
    connect(btnRemove_, &QPushButton::clicked, this, [this] { removeClicked(); });
    // activated fires on the user's choice only. The setCurrentIndex in reload therefore does not
    // come back through modelChosen and write the file that was just read.
    connect(cbModel_, &QComboBox::activated, this, [this] { modelChosen(); });
    // Only a B that was edited changes the file: passing through the field does not.
    connect(edBeta_, &QLineEdit::editingFinished, this, [this] {
        if (edBeta_->isModified()) {
            // Cleared before the choice is handled, so that leaving the field again without typing
            // does nothing.
            edBeta_->setModified(false);
            modelChosen();
        }
    });
}

// Turns the combo box and the B field into a model choice, or into a failure whose text is a full
// sentence ready for the page. offer and modelChosen both go through it, so a point and a change
// of model meet the same checks.
Result<ModelChoice> PointsPage::chosenModel() const
{
    // With nothing selected the index is -1, which the clamp turns into the first entry.
    const ModelItem item = ModelOrder[std::clamp(cbModel_->currentIndex(), 0, ModelItems - 1)];
    ModelChoice chosen{item.model, item.side, 0};
    // Only ntc-b needs a B; the others carry 0 and never read the field, whatever is typed there.
    if (item.model != PointModel::NtcB)
        return chosen;
    Extended beta = 0;
    try {
        // Read with the page's format settings, as the user types it. Text that is not a number
        // throws, and the handler tells an empty field from a wrong one.
        beta = StrToFloat(edBeta_->text().toStdString(), fs_);
    } catch (const Exception&) {
        return Failure{Fault::Invalid,
                       edBeta_->text().isEmpty()
                           ? tr("Type the thermistor's B constant first (its datasheet's B25/85, "
                                "as in 3950).")
                                 .toStdString()
                           : tr("'%1' is not a B constant in kelvins.").arg(edBeta_->text()).toStdString()};
    }
    // The same bounds as the file's: the text names the field and the rule.
    const Result<ModelChoice> checked = ModelChoiceOf("ntc-b,circuit=" + std::string(item.side < 0 ? "r1" : "r2") +
                                                      ",B=" + FixedText(static_cast<double>(beta), 6));
    // The full stop matters to offer, which adds a second sentence behind this text.
    if (!checked)
        return Failure{Fault::Invalid, checked.why() + "."};
    return checked;
}

QString PointsPage::chosenName() const
{
    return QString::fromLatin1(ModelName(ModelOrder[std::clamp(cbModel_->currentIndex(), 0, ModelItems - 1)].model));
}

// Replaces the page's points by those of the file that belongs to this settings path, and sets the
// model controls to match. It ends in showPoints, so the measurement gets the new points as well.
void PointsPage::reload(const std::string& settingsPath)
{
    path_ = PointsPathFor(settingsPath);
    // Dropped before loading, so that a file that fails to load leaves no points rather than those
    // of the earlier path.
    points_.reset();
    Result<std::optional<PointCalibration>> loaded = LoadPoints(path_);
    if (loaded)
        points_ = std::move(*loaded);
    // A load can succeed and still bring no points; the model and B on the page then stay as they
    // were.
    if (points_) {
        // ntc-b stands in the list twice, so its circuit is compared too. Without that, entries 2
        // and 3 would both match and the later one would win, showing a thermistor in R1 as one in
        // R2.
        for (int i = 0; i < ModelItems; ++i)
            if (ModelOrder[i].model == points_->model &&
                (points_->model != PointModel::NtcB || ModelOrder[i].side == points_->circuit))
                cbModel_->setCurrentIndex(i);
        // setText also clears the field's modified flag, so a B from the file does not count as an
        // edit.
        if (points_->model == PointModel::NtcB)
            edBeta_->setText(QString::fromStdString(FormatFixed(points_->beta, 0, fs_)));
    }
    // The file is read by the measurement; what it refused is said here.
    const std::string refused = measurement_->pointsNote();
    // The refusal was copied before this call, which hands the measurement its points anew, and is
    // shown after it, because showPoints rewrites lblFit_.
    showPoints();
    if (!refused.empty())
        lblFit_->setText(QString::fromStdString(refused) + tr(". The Calibration page's two points convert."));
}

// A point can be taken only from a running capture, so its end also ends a taking that is under
// way.
void PointsPage::setCapturing(bool on)
{
    capturing_ = on;
    if (!on && taker_)
        finishTaking(tr("No point taken: the capture stopped."));
}

void PointsPage::setMeasurement(Measurement& measurement, const std::string& settingsPath)
{
    // The same measurement again changes nothing: no reload, and a taking under way goes on.
    if (&measurement == measurement_)
        return;
    // The taker has been fed the other sensor's blocks and must not go on with this one's. It ends
    // before the pointer and the path change.
    if (taker_)
        finishTaking(tr("No point taken: the page shows the other sensor now."));
    measurement_ = &measurement;
    reload(settingsPath);
}

void PointsPage::addSensorChoice(QWidget* choice)
{
    // Row 6 lies below the fit's text in row 5, the last that layOut fills, and spans all three
    // columns.
    static_cast<QGridLayout*>(layout())->addWidget(choice, 6, 0, 1, 3);
}

void PointsPage::takeClicked()
{
    // The button starts and cancels. A taker that exists is the page's only sign that a point is
    // being taken: offer, setCapturing and setMeasurement go by it too.
    if (taker_) {
        finishTaking(tr("No point taken."));
        return;
    }
    Extended ref = 0;
    try {
        ref = StrToFloat(edRef_->text().toStdString(), fs_);
    } catch (const Exception& e) {
        lblProgress_->setText(tr("Type the reference temperature first: %1.").arg(QString::fromStdString(e.what())));
        edRef_->setFocus();
        return;
    }
    // Absolute zero itself is refused and 1000 is allowed. Written as a negated range, the test
    // also refuses a NaN, which would pass a pair of "too low" and "too high" comparisons.
    if (!(ref > -273.15L && ref <= 1000)) {
        lblProgress_->setText(tr("%1 \u00b0C is no reference temperature.").arg(edRef_->text()));
        return;
    }
    // Tested after the temperature, so a mistyped reference is reported even with no capture
    // running.
    if (!capturing_) {
        lblProgress_->setText(tr("Press Start first: a point is taken from the running signal."));
        return;
    }
    // From now on every block given to offer feeds this taker, until it takes a point, gives up or
    // is cancelled.
    taker_ = std::make_unique<PointTaker>(static_cast<double>(ref));
    btnTake_->setText(tr("Cancel &taking"));
    lblProgress_->setText(tr("Waiting for a settled reading \u2026"));
}

// Takes each measured block and does nothing unless a point is being taken. The taker decides when
// the reading has held long enough; this method shows its progress and, at the end, adds the point
// and stores the set.
void PointsPage::offer(const BlockOutcome& block)
{
    if (!taker_)
        return;
    const PointTaker::Progress p = taker_->feed(block);
    // Rounded up, so that 2.1 s left reads as 3 and the count does not show 0 while time remains.
    const int left = static_cast<int>(std::ceil(p.secondsLeft));
    switch (p.stage) {
    case PointTaker::Stage::Settling:
        lblProgress_->setText(tr("Waiting for a settled reading, at least %1 s \u2026").arg(left));
        return;
    case PointTaker::Stage::Holding: lblProgress_->setText(tr("Hold the sensor still \u2026 %1 s").arg(left)); return;
    case PointTaker::Stage::GaveUp:
        // The text is made before finishTaking runs, so everLive is still asked of a living taker.
        finishTaking(taker_->everLive()
                         ? tr("No point taken in %1 s: the reading did not hold still. Let the sensor reach the "
                              "reference temperature, then try again.")
                               .arg(PointGiveUpSeconds)
                         : tr("No point taken in %1 s: no settled reading came. The Signal page shows why.")
                               .arg(PointGiveUpSeconds));
        return;
    case PointTaker::Stage::Taken: break;
    }
    // Copied out now, because finishTaking destroys the taker before the point is stored.
    const CalPoint point = taker_->point();
    // AddPoint works on a copy: if it refuses the point, points_, the table and the file stay as
    // they were.
    std::optional<PointCalibration> current = points_;
    // The model is read when the point arrives, not when the button was pressed, so a choice made
    // during the wait counts.
    const Result<ModelChoice> model = chosenModel();
    if (!model) {
        finishTaking(QString::fromStdString(model.why()) + tr(" No point taken."));
        return;
    }
    const Result<PointAdded> added = AddPoint(std::move(current), point, *model);
    if (!added) {
        finishTaking(QString::fromStdString(Capitalised(added.why()) + " (" + PointText(point) + ")."));
        return;
    }
    // Ends the taking without a text of its own; store then writes either the success or why the
    // saving failed.
    finishTaking({});
    store(added->points, QString::fromStdString(added->said));
}

// The single way out of a taking, whether it succeeded, failed or was cancelled. An empty text
// leaves the progress line as it is.
void PointsPage::finishTaking(const QString& said)
{
    taker_.reset();
    btnTake_->setText(tr("&Take point"));
    if (!said.isEmpty())
        lblProgress_->setText(said);
}

// Makes a changed set the current one: first the file, then points_, then the page and the
// measurement. Callers pass a changed copy, never points_ edited in place, so a failed save leaves
// the old set in use.
void PointsPage::store(const PointCalibration& points, const QString& said)
{
    // No points means no file, rather than a file with an empty list.
    if (points.points.empty()) {
        QFile::remove(QString::fromStdString(path_));
        points_.reset();
    } else {
        // Returns before points_ is assigned and before showPoints, so what converts still agrees
        // with the last set that was stored.
        if (Result<> saved = SavePoints(path_, points); !saved) {
            lblProgress_->setText(tr("Not saved: %1").arg(QString::fromStdString(saved.why())));
            return;
        }
        points_ = points;
    }
    lblProgress_->setText(said);
    showPoints();
}

void PointsPage::removeClicked()
{
    const int row = tblPoints_->currentRow();
    // The current row is -1 when none is chosen. showPoints fills the rows in the order of the
    // points, so a row number is also the index of its point.
    if (!points_ || row < 0 || row >= static_cast<int>(points_->points.size())) {
        lblProgress_->setText(tr("Choose a point in the table first."));
        return;
    }
    PointCalibration points = *points_;
    const CalPoint gone = points.points[static_cast<std::size_t>(row)];
    points.points.erase(points.points.begin() + row);
    // Removing the last point leaves an empty set, for which store deletes the file.
    store(points, tr("Point at %1 \u00b0C removed.").arg(Fixed(gone.celsius, 2, fs_)));
}

// Runs after a choice in the combo box and after an edited B. Points already taken are kept and
// put under the new model.
void PointsPage::modelChosen()
{
    const Result<ModelChoice> model = chosenModel();
    if (!model) {
        // Needed even on failure: choosing ntc-b with no B yet must bring up the B field, or there
        // would be nowhere to type it. Once typed, the field's editingFinished leads back here.
        showPoints();
        lblProgress_->setText(QString::fromStdString(model.why()));
        return;
    }
    // Without points there is nothing to store; the choice waits in the combo box until offer
    // reads it for the first point. An unchanged choice does not rewrite the file.
    if (!points_ || points_->choice() == *model) {
        showPoints();
        return;
    }
    PointCalibration points = *points_;
    points.choose(*model);
    store(points, tr("The model is now %1.").arg(QString::fromStdString(ModelText(*model))));
}

// Brings the page and the measurement in line with points_ and the combo box: fits the points,
// hands over the result, then redraws the circuit, the table and the text on the fit. Call it
// after every change to either. It leaves the progress line alone, so callers may write that
// before or after.
void PointsPage::showPoints()
{
    const ModelItem chosen = ModelOrder[std::clamp(cbModel_->currentIndex(), 0, ModelItems - 1)];
    picture_->setModel(chosen.model, chosen.side);
    lblBeta_->setVisible(chosen.model == PointModel::NtcB);
    edBeta_->setVisible(chosen.model == PointModel::NtcB);
    // The fit is made on a copy, so points_ stays the set as it was loaded or stored.
    std::optional<PointCalibration> fitted = points_;
    // Stands for "no fit" when there are no points. Its empty reason is never shown, because the
    // branch for n == 0 comes first.
    Result<> fit = Failure{Fault::Other, ""};
    if (fitted)
        fit = fitted->fit();
    // Only a set that could be fitted is handed over. Otherwise the measurement gets none, and the
    // Calibration page's two points convert.
    measurement_->usePoints(fit ? fitted : std::nullopt);
    const std::size_t n = points_ ? points_->points.size() : 0;
    // The rows must exist before setItem can fill them; a smaller count drops the surplus rows
    // with their items.
    tblPoints_->setRowCount(static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const CalPoint& p = points_->points[i];
        // What the model converts: the wave's share, or Tlow for the earlier form.
        const bool byShare = points_->timed();
        const QString cells[] = {Fixed(p.celsius, 2, fs_),
                                 byShare ? Fixed(p.share, 5, fs_) : Fixed(static_cast<double>(p.tlow), 5, fs_),
                                 Fixed(byShare ? p.waveFrequency : p.frequency, 1, fs_),
                                 fit ? Fixed(fitted->quality().residuals[i], 3, fs_) : QStringLiteral("-")};
        // The table owns its items and deletes the old one when a new one takes its cell.
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            tblPoints_->setItem(static_cast<int>(i), c, item);
        }
    }
    // The heading follows the same test as the cells, so that shares do not stand under Tlow. The
    // header item exists because makeControls set the labels.
    tblPoints_->horizontalHeaderItem(1)->setText(points_ && points_->timed() ? tr("Share") : tr("Tlow"));
    btnRemove_->setEnabled(n > 0);
    const QString model = chosenName();
    if (n == 0) {
        // Depends on the model chosen, so the text changes with the combo box even before a point
        // is taken.
        const std::size_t needs = MinimumPoints(chosen.model);
        lblFit_->setText(
            needs == 1 ? tr("No points: the Calibration page's two points convert. %1 needs one point.").arg(model)
                       : tr("No points: the Calibration page's two points convert. %1 needs %2 points.")
                             .arg(model)
                             .arg(needs));
    } else if (!fit) {
        lblFit_->setText(tr("Not in use yet: %1. The Calibration page's two points convert.")
                             .arg(QString::fromStdString(fit.why())));
    } else if (fitted->quality().betweenPoints) {
        lblFit_->setText(tr("In use: %1 through %2 points. Between them within about %3 K.")
                             .arg(model)
                             .arg(n)
                             .arg(Fixed(*fitted->quality().betweenPoints, 2, fs_)));
    } else {
        lblFit_->setText(
            n == 1 ? tr("In use: %1 through one point. A second point elsewhere would show the error there.").arg(model)
                   : tr("In use: %1 through %2 points. A point between them would show the error there.")
                         .arg(model)
                         .arg(n));
    }
    // Added after the branches, so it follows the text on the fit whether or not the points are in
    // use.
    if (points_ && points_->earlierForm())
        lblFit_->setText(lblFit_->text() + tr(" Points of the earlier form (Tlow only) convert as before; retaken, "
                                              "every point holds the wave's own share, which is more exact."));
}

} // namespace kivo
