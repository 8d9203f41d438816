#include "app/window_mode.h"

#include "app/locale_format.h"
#include "measure/recording_session.h"
#include "platform/clock.h"
#include "ui/error_display.h"
#include "ui/main/main_window.h"
#include "ui/recorder/journal_files.h"
#include "ui/recorder/recorder_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace kivo {

namespace {
// The broker's news, as the window says it.
std::string MqttWindowSentence(const MqttEvent& e)
{
    switch (e.kind) {
    case MqttEvent::Kind::Publishing: return "Publishing to the MQTT broker at " + e.where + " under " + e.topic + ".";
    case MqttEvent::Kind::Refused:
        return "The MQTT broker at " + e.where + " refused the connection (" + e.detail +
               "). Kivo goes on measuring and tries again.";
    case MqttEvent::Kind::Unreachable:
        return "Kivo cannot reach the MQTT broker at " + e.where + " (" + e.detail +
               "). It goes on measuring and tries again.";
    case MqttEvent::Kind::Lost:
        return "Kivo lost the MQTT broker at " + e.where + ". It goes on measuring and connects again by itself.";
    case MqttEvent::Kind::Back: return "The MQTT broker at " + e.where + " is back.";
    }
    return {};
}
} // namespace

int RunWindows(QApplication& app, const WindowOptions& options)
{
    const FormatSettings fs = FormatSettingsFor(QLocale::system());
    // The main window first: closing it ends the program, the recorder with it.
    TForm1 form1(fs, options.source);
    const SystemClock clock;
    TForm2 form2(fs, clock);
    form2.setAttribute(Qt::WA_QuitOnClose, false);
    // Whatever else is still up (a recorder, an error box), the program ends
    // with its main window.
    QObject::connect(&form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    form1.setRecorder(&form2);
    if (!options.settings.empty())
        form1.setSettingsPath(options.settings);
    form1.show();
    form1.activateWindow();
    if (options.start)
        QTimer::singleShot(0, form1.findChild<QPushButton*>(QStringLiteral("btnStart")), &QPushButton::click);

    // The recorder's journal: this run's, and what a crashed run left behind.
    JournalFolder journals(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const QString journal = journals.claim();
    if (journal.isEmpty()) {
        std::fprintf(stderr, "kivo: no journal for the recorder (%s); a recording is kept only in its window.\n",
                     qPrintable(journals.whyNot()));
        form2.setJournalUnavailable(journals.whyNot()); // and said in the window when a recording starts
    }
    form2.setJournalPath(journal.toLocal8Bit().toStdString());
    QTimer::singleShot(0, &form2, [&] {
        const auto ask = [&](const QString& question) {
            return QMessageBox::question(&form1, QStringLiteral("Kivo"), question, QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::Yes) == QMessageBox::Yes;
        };
        const auto tell = [&](const QString& sentence) { ErrorDisplay::showMessage(sentence); };
        // A long journal takes a moment: say how far it got.
        std::unique_ptr<QProgressDialog> shown;
        const auto progress = [&](std::size_t done, std::size_t all) {
            if (all < 50000)
                return;
            if (!shown) {
                shown = std::make_unique<QProgressDialog>(QStringLiteral("Putting the recorder's log back…"), QString(),
                                                          0, 1000, &form1);
                shown->setWindowModality(Qt::WindowModal);
                shown->setMinimumDuration(0);
            }
            shown->setValue(static_cast<int>(done * 1000 / all));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        if (OfferLeftJournals(journals, form2, ask, tell, progress)) {
            form2.show();
            form2.raise();
        }
    });
    // The reading for a hub: each recorder sample while it records, else once a second.
    std::unique_ptr<MqttPublisher> mqtt;
    RecordingSession published(clock); // between the recorder's samples
    QTimer everySecond;
    if (!options.mqtt.url.empty()) {
        // The broker's news on standard error and, when something fails, in a
        // box beside the window, once each until it changes.
        mqtt = std::make_unique<MqttPublisher>(options.mqtt, [&form1](const MqttEvent& e) {
            QMetaObject::invokeMethod(
                &form1,
                [e] {
                    const std::string sentence = MqttWindowSentence(e);
                    std::fprintf(stderr, "kivo: %s\n", sentence.c_str());
                    if (e.kind != MqttEvent::Kind::Publishing && e.kind != MqttEvent::Kind::Back)
                        ErrorDisplay::showMessage(QString::fromStdString(sentence));
                },
                Qt::QueuedConnection);
        });
        if (auto started = mqtt->start(); !started) {
            const std::string& why = started.why();
            std::fprintf(stderr, "kivo: %s.\n", why.c_str());
            QTimer::singleShot(0, &form1, [why] { ErrorDisplay::showMessage(QString::fromLocal8Bit(why.c_str())); });
            mqtt.reset();
        }
    }
    if (mqtt) {
        QObject::connect(&form1, &TForm1::temperatureMeasured, &form1,
                         [&](double celsius) { published.measured(celsius); });
        QObject::connect(&form1, &TForm1::readingConfirmed, &form1,
                         [&](double celsius) { published.reading(celsius); });
        QObject::connect(&form1, &TForm1::signalLost, &form1, [&] { published.notLive(); });
        QObject::connect(&form2, &TForm2::sampleTaken, &form1,
                         [&](const TimedSample& s) { mqtt->publish(s, form1.alarms().state()); });
        everySecond.setInterval(1000);
        QObject::connect(&everySecond, &QTimer::timeout, &form1, [&] {
            if (form2.recording())
                return;
            mqtt->publish(published.sampleNow(0), form1.alarms().state());
        });
        everySecond.start();
    }
    if (options.ready)
        options.ready(form1, form2);
    const int code = app.exec();
    form2.endJournal(); // a normal end: nothing to restore next time
    return code;
}

} // namespace kivo
