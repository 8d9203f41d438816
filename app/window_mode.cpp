// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_mode.h"

#include "app/locale_format.h"
#include "hub/hub_feed.h"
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

#include <cmath>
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
        return "Kivo lost the MQTT broker at " + e.where + (e.detail.empty() ? "" : " (" + e.detail + ")") +
               ". It goes on measuring and connects again by itself.";
    case MqttEvent::Kind::Back: return "The MQTT broker at " + e.where + " is back.";
    case MqttEvent::Kind::Shared:
        return "Another Kivo (" + e.detail + ") publishes under " + e.topic +
               " too, so the hub cannot tell the two apart. Give each its own --mqtt-topic.";
    case MqttEvent::Kind::OpenSecret:
        return "The password file " + e.detail +
               " can be read by other users of this computer. Make it yours alone (chmod 600).";
    }
    return {};
}

// The hub in the window: its feed below the recorder, its news on standard
// error and on the Alarm page; when something fails, in a box beside the
// window too, once each until it changes. Its connections have it as their
// context, so they go with it.
class WindowHub : public QObject {
public:
    WindowHub(const MqttOptions& options, MainWindow& mainWindow, RecorderWindow& recorderWindow, const Clock& clock,
              WebFeed* web)
        : mainWindow_(mainWindow), recorder_(recorderWindow.recorder()), web_(web)
    {
        feed_ = std::make_unique<HubFeed>(options, clock, [this](const MqttEvent& e) {
            QMetaObject::invokeMethod(
                this, [this, e] { say(e); }, Qt::QueuedConnection);
        });
        if (auto started = feed_->start(); !started) {
            const std::string& why = started.why();
            std::fprintf(stderr, "kivo: %s.\n", why.c_str());
            mainWindow.showHubStatus(QString::fromLocal8Bit(why.c_str()) + '.');
            QTimer::singleShot(0, this, [why] { ErrorDisplay::showMessage(QString::fromLocal8Bit(why.c_str())); });
            feed_.reset();
            return;
        }
        recorder_.addFeed(feed_.get());
        if (web_)
            web_->useBroker();
        connect(&mainWindow, &MainWindow::alarmsChanged, this,
                [this] { feed_->alarmsChanged(mainWindow_.alarms(), mainWindow_.secondAlarms()); });
    }
    ~WindowHub() override
    {
        recorder_.removeFeed(feed_.get());
        feed_.reset();
    }
    WindowHub(const WindowHub&) = delete;
    WindowHub& operator=(const WindowHub&) = delete;

private:
    void say(const MqttEvent& e)
    {
        const std::string sentence = MqttWindowSentence(e);
        if (web_)
            web_->brokerNews(e.kind);
        std::fprintf(stderr, "kivo: %s\n", sentence.c_str());
        if (e.kind != MqttEvent::Kind::OpenSecret)
            mainWindow_.showHubStatus(QString::fromStdString(sentence));
        if (e.kind != MqttEvent::Kind::Publishing && e.kind != MqttEvent::Kind::Back)
            ErrorDisplay::showMessage(QString::fromStdString(sentence));
    }

    MainWindow& mainWindow_;
    Recorder& recorder_;
    WebFeed* web_;
    std::unique_ptr<HubFeed> feed_;
};

QString UpperFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// --http and --influx in the window: bound to the recorder below the
// recorder window; their news on standard error, a failure in a box too.
class WindowWeb : public QObject {
public:
    WindowWeb(const WebOptions& options, MainWindow& mainWindow, RecorderWindow& recorderWindow, const Clock& clock,
              int sensors)
        : recorder_(recorderWindow.recorder()), outlets_(options, clock, sensors, [this](const std::string& sentence) {
              QMetaObject::invokeMethod(
                  this, [sentence] { say(sentence); }, Qt::QueuedConnection);
          })
    {
        const Result<std::string> started = outlets_.start();
        if (!started) {
            const std::string& why = started.why();
            std::fprintf(stderr, "kivo: %s.\n", why.c_str());
            mainWindow.showWebStatus(UpperFirst(QString::fromLocal8Bit(why.c_str())) + '.');
            QTimer::singleShot(0, this,
                               [why] { ErrorDisplay::showMessage(QString::fromLocal8Bit(why.c_str()) + '.'); });
            return;
        }
        if (!started->empty()) { // on the Alarm page too: a window has no terminal to read it from
            std::fprintf(stderr, "kivo: %s\n", started->c_str());
            mainWindow.showWebStatus(UpperFirst(QString::fromStdString(*started)));
        }
        if (InfluxWriter* influx = outlets_.influx())
            recorder_.addSink(*influx);
        if (WebFeed* feed = outlets_.feed()) {
            recorder_.addFeed(feed);
            connect(&mainWindow, &MainWindow::inputLost, this, [feed] { feed->inputLost(); });
            connect(&mainWindow, &MainWindow::alarmsChanged, this,
                    [feed, &mainWindow] { feed->alarmsChanged(mainWindow.alarms(), mainWindow.secondAlarms()); });
        }
    }
    ~WindowWeb() override
    {
        if (InfluxWriter* influx = outlets_.influx())
            recorder_.removeSink(*influx);
        recorder_.removeFeed(outlets_.feed());
    }
    WindowWeb(const WindowWeb&) = delete;
    WindowWeb& operator=(const WindowWeb&) = delete;

    WebFeed* feed() const { return outlets_.feed(); }

private:
    static void say(const std::string& sentence)
    {
        std::fprintf(stderr, "kivo: %s\n", sentence.c_str());
        if (sentence.rfind("cannot ", 0) == 0 || sentence.find(" refused ") != std::string::npos)
            ErrorDisplay::showMessage(QString::fromStdString(sentence));
    }

    Recorder& recorder_;
    WebOutlets outlets_;
};

// Kivo with its windows: what the windows need, made and bound in one place,
// and gone in the reverse order, the bindings before what they bind.
class WindowMode {
public:
    WindowMode(QApplication& app, const WindowOptions& options)
        : app_(app), options_(options), fs_(FormatSettingsFor(QLocale::system())),
          journals_(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
          mainWindow_(fs_, options.source), recorderWindow_(fs_, clock_)
    {
        recorderWindow_.setAttribute(Qt::WA_QuitOnClose, false);
        // Whatever else is still up (a recorder, an error box), the program
        // ends with its main window.
        QObject::connect(&mainWindow_, &MainWindow::closed, &app_, &QCoreApplication::quit, Qt::QueuedConnection);
        if (!options.settings.empty())
            mainWindow_.setSettingsPath(options.settings);
        mainWindow_.setSensors(options.sensors);
        recorderWindow_.setSensors(options.sensors);
        mainWindow_.setRecorder(&recorderWindow_);
        mainWindow_.show();
        mainWindow_.activateWindow();
        if (options.start)
            QTimer::singleShot(0, mainWindow_.findChild<QPushButton*>(QStringLiteral("btnStart")), &QPushButton::click);
        claimJournal();
        QTimer::singleShot(0, &recorderWindow_, [this] { offerLeftJournals(); });
        // Every valid block's figures, for what goes out to other programs.
        QObject::connect(&mainWindow_, &MainWindow::signalFigures, &recorderWindow_,
                         [this](const TBlockStats& stats) { recorderWindow_.recorder().figures(stats); });
        QObject::connect(&mainWindow_, &MainWindow::secondFigures, &recorderWindow_,
                         [this](const TBlockStats& stats) { recorderWindow_.recorder().figures(stats, 2); });
        if (!options.web.http.empty() || !options.web.influx.empty())
            web_ = std::make_unique<WindowWeb>(options.web, mainWindow_, recorderWindow_, clock_, options.sensors);
        if (!options.mqtt.url.empty())
            hub_ = std::make_unique<WindowHub>(options.mqtt, mainWindow_, recorderWindow_, clock_,
                                               web_ ? web_->feed() : nullptr);
    }

    int run()
    {
        if (options_.ready)
            options_.ready(mainWindow_, recorderWindow_);
        const int code = app_.exec();
        recorderWindow_.endJournal(); // a normal end: nothing to restore next time
        return code;
    }

private:
    // The recorder's journal: this run's.
    void claimJournal()
    {
        const Result<QString> journal = journals_.claim();
        if (!journal) {
            std::fprintf(stderr, "kivo: no journal for the recorder (%s); a recording is kept only in its window.\n",
                         journal.why().c_str());
            // and said in the window when a recording starts
            recorderWindow_.setJournalUnavailable(QString::fromLocal8Bit(journal.why().c_str()));
            return;
        }
        recorderWindow_.setJournalPath(journal->toLocal8Bit().toStdString());
    }

    // What a crashed run left behind, offered once the windows are up.
    void offerLeftJournals()
    {
        const auto ask = [this](const QString& question) {
            return QMessageBox::question(&mainWindow_, QStringLiteral("Kivo"), question,
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
        };
        const auto tell = [](const QString& sentence) { ErrorDisplay::showMessage(sentence); };
        // A long journal takes a moment: say how far it got.
        std::unique_ptr<QProgressDialog> shown;
        const auto progress = [&](std::size_t done, std::size_t all) {
            if (all < 50000)
                return;
            if (!shown) {
                shown = std::make_unique<QProgressDialog>(QStringLiteral("Putting the recorder's log back…"), QString(),
                                                          0, 1000, &mainWindow_);
                shown->setWindowModality(Qt::WindowModal);
                shown->setMinimumDuration(0);
            }
            shown->setValue(static_cast<int>(done * 1000 / all));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        if (OfferLeftJournals(journals_, recorderWindow_, ask, tell, progress)) {
            recorderWindow_.show();
            recorderWindow_.raise();
        }
    }

    QApplication& app_;
    const WindowOptions& options_;
    const FormatSettings fs_;
    const SystemClock clock_;
    JournalFolder journals_;
    // The main window first: closing it ends the program, the recorder with it.
    MainWindow mainWindow_;
    RecorderWindow recorderWindow_;
    std::unique_ptr<WindowWeb> web_;
    std::unique_ptr<WindowHub> hub_; // last: gone first, with its connections
};

} // namespace

int RunWindows(QApplication& app, const WindowOptions& options)
{
    WindowMode mode(app, options);
    return mode.run();
}

} // namespace kivo
