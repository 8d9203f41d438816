// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/alarm_page.h"

#include "measure/temperature.h"
#include "platform/number_text.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QVBoxLayout>

#include <cmath>

namespace kivo {

namespace {
// Lets the user set the alarm limits and times, keeps them in the user's settings store opened
// here, and lists the alarms of the run. Settings travel in a circle: load() fills the widgets
// from the store and calls read(), which checks the fields, updates the settings held in memory,
// writes the store and emits settingsChanged if a rule really changed. Every later edit enters at
// read(). The second sensor has limits of its own, in force once setTwoSensors() has been called,
// and shares the rest. addEvent() and the two status setters only display what they are given.
QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kivo"), QStringLiteral("kivo"));
}
} // namespace

// The rules' rows: the limits, the times, the sound.
void AlarmPage::addRules()
{
    QFormLayout* form = form_;
    // Names each field as it is made; the check boxes and the list get their names in the
    // constructor.
    auto field = [&](const char* name, int width) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setMaximumWidth(width);
        return e;
    };
    auto withUnit = [&](QWidget* w, const QString& unit) {
        auto* row = new QHBoxLayout;
        row->addWidget(w);
        row->addWidget(new QLabel(unit, this));
        row->addStretch(1);
        return row;
    };
    // The check box stands as the row's label, and setRowVisible later finds the row by it, so
    // hiding the row takes the field and its unit along.
    ckBelow_ = new QCheckBox(QStringLiteral("&Below"), this);
    edBelow_ = field("edBelow", 60);
    form->addRow(ckBelow_, withUnit(edBelow_, QStringLiteral("°C")));
    ckAbove_ = new QCheckBox(QStringLiteral("&Above"), this);
    edAbove_ = field("edAbove", 60);
    form->addRow(ckAbove_, withUnit(edAbove_, QStringLiteral("°C")));
    // The second sensor's, shown with two sensors only.
    ckBelow2_ = new QCheckBox(QStringLiteral("Sensor &2 below"), this);
    edBelow2_ = field("edBelow2", 60);
    form->addRow(ckBelow2_, withUnit(edBelow2_, QStringLiteral("°C")));
    ckAbove2_ = new QCheckBox(QStringLiteral("Sensor 2 above"), this);
    edAbove2_ = field("edAbove2", 60);
    form->addRow(ckAbove2_, withUnit(edAbove2_, QStringLiteral("°C")));
    form->setRowVisible(ckBelow2_, false);
    form->setRowVisible(ckAbove2_, false);
    edHysteresis_ = field("edHysteresis", 60);
    form->addRow(QStringLiteral("Ends back inside by"), withUnit(edHysteresis_, QStringLiteral("°C")));
    edDelay_ = field("edDelay", 60);
    form->addRow(QStringLiteral("Rings after"), withUnit(edDelay_, QStringLiteral("s outside")));
    ckQuiet_ = new QCheckBox(QStringLiteral("No rea&ding for"), this);
    edQuiet_ = field("edQuiet", 60);
    form->addRow(ckQuiet_, withUnit(edQuiet_, QStringLiteral("s")));
    ckSound_ = new QCheckBox(QStringLiteral("Sound"), this);
    form->addRow(QString(), ckSound_);
}

// The widgets must exist before load() fills them, and the signals are connected last. A
// settingsChanged emitted by this first load() comes before a caller can connect to it, so the
// owner has to fetch the starting settings itself.
AlarmPage::AlarmPage(const FormatSettings& fs, QWidget* parent) : QWidget(parent), fs_(fs)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    form_ = new QFormLayout;
    outer->addLayout(form_);
    addRules();
    outer->addWidget(new QLabel(QStringLiteral("Alarms of this run:"), this));
    lbAlarms_ = new QListWidget(this);
    outer->addWidget(lbAlarms_, 1);
    lblHub_ = new QLabel(this);
    lblHub_->setObjectName(QStringLiteral("lblHub"));
    lblHub_->setWordWrap(true);
    lblHub_->setTextInteractionFlags(Qt::TextSelectableByMouse); // the page's address, to copy
    lblHub_->hide();
    outer->addWidget(lblHub_);
    edHysteresis_->setToolTip(QStringLiteral("At least 0.1 °C, so that a reading wavering at a limit rings once"));
    edDelay_->setToolTip(QStringLiteral("At least 1 s, at most a week (604800 s)"));
    edQuiet_->setToolTip(QStringLiteral("At least 1 s, at most a week (604800 s)"));
    const std::pair<QObject*, const char*> names[] = {
        {ckBelow_, "ckBelow"}, {ckAbove_, "ckAbove"}, {ckBelow2_, "ckBelow2"}, {ckAbove2_, "ckAbove2"},
        {ckQuiet_, "ckQuiet"}, {ckSound_, "ckSound"}, {lbAlarms_, "lbAlarms"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));

    load();
    // A check box takes effect at once, a field when Enter is pressed or the focus leaves it, so a
    // half-typed number is not judged.
    for (QCheckBox* box : {ckBelow_, ckAbove_, ckQuiet_, ckSound_, ckBelow2_, ckAbove2_})
        connect(box, &QCheckBox::toggled, this, &AlarmPage::read);
    for (QLineEdit* e : {edBelow_, edAbove_, edHysteresis_, edDelay_, edQuiet_, edBelow2_, edAbove2_})
        connect(e, &QLineEdit::editingFinished, this, &AlarmPage::read);
}

void AlarmPage::setTwoSensors()
{
    // Must be set before load(), whose read() ignores the second sensor's limits while this is
    // false.
    two_ = true;
    ckBelow_->setText(QStringLiteral("Sensor 1 &below"));
    ckAbove_->setText(QStringLiteral("Sensor 1 &above"));
    form_->setRowVisible(ckBelow2_, true);
    form_->setRowVisible(ckAbove2_, true);
    load();
}

// The second sensor's rules: its own limits, with the hysteresis, delay and quiet time of the
// first.
AlarmSettings AlarmPage::settings2() const
{
    AlarmSettings s = settings_;
    s.low = low2_;
    s.high = high2_;
    return s;
}

QString AlarmPage::number(double v) const
{
    // As typed in this locale, without trailing zeros.
    QString text = QString::fromStdString(FormatFixed(v, 2, fs_));
    // The separator must not be empty, since at(0) needs a first character.
    const QChar sep = QString::fromStdString(fs_.DecimalSeparator).at(0);
    // Zeros go only where there is a fraction: "30.50" becomes "30.5" and "5.00" becomes "5",
    // while a text such as "100" without a separator must keep its zeros.
    if (text.contains(sep)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(sep))
            text.chop(1);
    }
    return text;
}

// Fills every widget from the store, with defaults for keys not yet there, then lets read() check
// the values and put them in force. Runs again from setTwoSensors(), when the signals are already
// connected.
void AlarmPage::load()
{
    QSettings s = store();
    // A default object supplies the hysteresis and times used where nothing is stored.
    const AlarmSettings d;
    // Without the blockers a check box changing here would run read() halfway through, and the
    // fields not yet filled would overwrite their stored values. The line edits need none: setText
    // does not emit editingFinished.
    const QSignalBlocker b1(ckBelow_), b2(ckAbove_), b3(ckQuiet_), b4(ckSound_);
    ckBelow_->setChecked(s.value(QStringLiteral("alarm/below_on"), false).toBool());
    edBelow_->setText(number(s.value(QStringLiteral("alarm/below"), 5.0).toDouble()));
    ckAbove_->setChecked(s.value(QStringLiteral("alarm/above_on"), false).toBool());
    edAbove_->setText(number(s.value(QStringLiteral("alarm/above"), 30.0).toDouble()));
    edHysteresis_->setText(number(s.value(QStringLiteral("alarm/hysteresis"), d.hysteresis).toDouble()));
    edDelay_->setText(QString::number(s.value(QStringLiteral("alarm/delay_s"), qint64(d.delayMs / 1000)).toLongLong()));
    ckQuiet_->setChecked(s.value(QStringLiteral("alarm/quiet_on"), false).toBool()); // alarms are asked for
    edQuiet_->setText(QString::number(s.value(QStringLiteral("alarm/quiet_s"), qint64(d.quietMs / 1000)).toLongLong()));
    ckSound_->setChecked(s.value(QStringLiteral("alarm/sound"), false).toBool());
    const QSignalBlocker b5(ckBelow2_), b6(ckAbove2_);
    ckBelow2_->setChecked(s.value(QStringLiteral("alarm/below2_on"), false).toBool());
    edBelow2_->setText(number(s.value(QStringLiteral("alarm/below2"), 5.0).toDouble()));
    ckAbove2_->setChecked(s.value(QStringLiteral("alarm/above2_on"), false).toBool());
    edAbove2_->setText(number(s.value(QStringLiteral("alarm/above2"), 30.0).toDouble()));
    read();
}

// Takes all widgets together into a new set of rules, then compares, keeps, stores and announces
// it, in that order. Serves as the slot for every edit and as the last step of load().
void AlarmPage::read()
{
    // A field that does not read keeps its last value and says so in red.
    auto real = [&](QLineEdit* e, double& into, double min, double max = 1e6) {
        bool ok = true;
        try {
            // The number is read with the same format settings number() writes with, so a decimal
            // separator put in the field by load() is understood again.
            const double v = static_cast<double>(CalibrationNumber(e->text().toStdString(), fs_));
            // `into` is written only when the number is finite and within its range; otherwise the
            // caller's starting value stands.
            ok = std::isfinite(v) && v >= min && v <= max;
            if (ok)
                into = v;
        } catch (const std::exception&) {
            ok = false;
        }
        // The empty style sheet takes the red away again once the field reads.
        e->setStyleSheet(ok ? QString() : QStringLiteral("color: #c00000"));
    };
    // Starts from the rules in force, so whatever this page does not edit is carried over.
    AlarmSettings next = settings_;
    // Starting values for fields that do not read: the limit in force, or 5 and 30 for a limit
    // that is off, the same numbers load() falls back on. The fields show seconds while the rules
    // hold milliseconds, hence the division.
    double below = next.low.value_or(5), above = next.high.value_or(30), delay = next.delayMs / 1000.0,
           quiet = next.quietMs / 1000.0;
    constexpr double MaxSeconds = MaxAlarmTimeMs / 1000.0;
    real(edBelow_, below, -1e6);
    real(edAbove_, above, -1e6);
    real(edHysteresis_, next.hysteresis, MinAlarmHysteresis);
    real(edDelay_, delay, MinAlarmDelayMs / 1000.0, MaxSeconds);
    real(edQuiet_, quiet, 1, MaxSeconds);
    // No value means the limit is off. The number itself lives on in `below` and is stored further
    // down, so ticking the box again brings it back.
    next.low = ckBelow_->isChecked() ? std::optional<double>(below) : std::nullopt;
    next.high = ckAbove_->isChecked() ? std::optional<double>(above) : std::nullopt;
    next.delayMs = std::llround(delay * 1000);
    // Zero stands for the unticked box; a ticked one gives at least 1000, as the field accepts
    // nothing under 1 s.
    next.quietMs = ckQuiet_->isChecked() ? std::llround(quiet * 1000) : 0;
    // The second sensor's fields are checked and coloured even with one sensor, but their limits
    // stay empty until two_ is set.
    double below2 = low2_.value_or(5), above2 = high2_.value_or(30);
    real(edBelow2_, below2, -1e6);
    real(edAbove2_, above2, -1e6);
    const std::optional<double> low2 = two_ && ckBelow2_->isChecked() ? std::optional<double>(below2) : std::nullopt;
    const std::optional<double> high2 = two_ && ckAbove2_->isChecked() ? std::optional<double>(above2) : std::nullopt;
    // Passing through a field changes nothing: only a real change reaches
    // the rules, whose alarms would otherwise end and ring again.
    const bool changed = !(next == settings_) || low2 != low2_ || high2 != high2_;
    // Kept before the signal goes out, so a slot that calls settings2() gets the new limits.
    settings_ = next;
    low2_ = low2;
    high2_ = high2;

    // Written at every call, changed rules or not: the sound choice and the numbers of limits that
    // are off do not count as a change, yet must be remembered.
    QSettings s = store();
    s.setValue(QStringLiteral("alarm/below_on"), ckBelow_->isChecked());
    s.setValue(QStringLiteral("alarm/below"), below);
    s.setValue(QStringLiteral("alarm/above_on"), ckAbove_->isChecked());
    s.setValue(QStringLiteral("alarm/above"), above);
    s.setValue(QStringLiteral("alarm/hysteresis"), next.hysteresis);
    s.setValue(QStringLiteral("alarm/delay_s"), delay);
    s.setValue(QStringLiteral("alarm/quiet_on"), ckQuiet_->isChecked());
    s.setValue(QStringLiteral("alarm/quiet_s"), quiet);
    s.setValue(QStringLiteral("alarm/sound"), ckSound_->isChecked());
    // With one sensor these keys are left alone, so a run without the second sensor does not touch
    // its stored limits.
    if (two_) {
        s.setValue(QStringLiteral("alarm/below2_on"), ckBelow2_->isChecked());
        s.setValue(QStringLiteral("alarm/below2"), below2);
        s.setValue(QStringLiteral("alarm/above2_on"), ckAbove2_->isChecked());
        s.setValue(QStringLiteral("alarm/above2"), above2);
    }
    if (changed)
        emit settingsChanged();
}

void AlarmPage::setHubStatus(const QString& text)
{
    hubText_ = text;
    showOutlets();
}

void AlarmPage::setWebStatus(const QString& text)
{
    webText_ = text;
    showOutlets();
}

// The hub's line first, then where the page is.
void AlarmPage::showOutlets()
{
    // With one of the two empty, joining them gives just the other, without a stray line break;
    // with both empty the label is hidden.
    const QString text = hubText_.isEmpty() || webText_.isEmpty() ? hubText_ + webText_ : hubText_ + '\n' + webText_;
    lblHub_->setText(text);
    lblHub_->setVisible(!text.isEmpty());
}

// Asks the check box directly: the sound is not part of the rules, so toggling it alone emits no
// settingsChanged.
bool AlarmPage::soundOn() const
{
    return ckSound_->isChecked();
}

// A start adds a line marked as still on; an end adds none but completes the line of its start. At
// the limit the oldest lines are deleted first, which is needed because takeItem hands the item
// over to the caller.
void AlarmPage::addEvent(const AlarmEvent& e, const QString& when)
{
    const QString what = QString::fromStdString(AlarmWords(e));
    // Packs kind and sensor into one number: kind 2 of sensor 1 gives 12, of sensor 0 gives 2.
    // This stays unambiguous while the kinds are numbered below 10.
    const int kind = static_cast<int>(e.kind) + 10 * e.sensor; // a sensor's end ends its own start
    if (e.started) {
        QString text = when + QStringLiteral("  ") + what;
        if (e.celsius)
            text +=
                QStringLiteral(", ") + QString::fromStdString(FormatFixed(*e.celsius, 1, fs_)) + QStringLiteral(" C");
        // A run's list keeps its latest alarms, not all of months.
        while (lbAlarms_->count() >= MaxListed)
            delete lbAlarms_->takeItem(0);
        // Constructed with the list as parent, the item adds itself at the end and belongs to the
        // list.
        auto* item = new QListWidgetItem(text + QStringLiteral(" (still on)"), lbAlarms_);
        // The line without its suffix, from which the end builds the final text; the number beside
        // it is what the end looks for.
        item->setData(Qt::UserRole, text);
        item->setData(Qt::UserRole + 1, kind);
        return;
    }
    // Searches from the newest line back, so an end closes the latest open start of its kind and
    // sensor. If that line has already been dropped from the list, nothing happens.
    for (int i = lbAlarms_->count() - 1; i >= 0; --i) {
        QListWidgetItem* item = lbAlarms_->item(i);
        // The suffix marks a line as open, so it must match the one added at the start letter for
        // letter.
        if (item->data(Qt::UserRole + 1).toInt() == kind && item->text().endsWith(" (still on)")) {
            // "10:05  ... (still on)" becomes "10:05  ... to 10:20", and without the suffix it is
            // not matched again.
            item->setText(item->data(Qt::UserRole).toString() + QStringLiteral(" to ") + when);
            return;
        }
    }
}

} // namespace kivo
