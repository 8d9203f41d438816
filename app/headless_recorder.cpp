// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/headless_recorder.h"

#include "app/alarm_program.h"
#include "app/headless_analyser.h"
#include "app/headless_capture.h"
#include "app/service_notifier.h"
#include "app/stop_signals.h"
#include "capture/input_selection.h"
#include "capture/wav_file.h"
#include "hub/hub_feed.h"
#include "platform/number_text.h"
#include "platform/process.h"
#include "record/record_sinks.h"
#include "record/recorder.h"
#include <memory>

#include <QCoreApplication>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace kivo {

std::int64_t SettleMs(std::uint32_t avgCount)
{
    const double blockMs = 1000.0 * BufferBytes / SampleRate;
    // Never less than the few seconds an input may take to deliver after it
    // opened (a sound server just started, a device waking up).
    return std::max<std::int64_t>(std::llround(8.5 * std::max<std::uint32_t>(avgCount, 1) * blockMs), MinSettleMs);
}

namespace {

// The broker's news, as the command line says it.
std::string MqttSentence(const MqttEvent& e)
{
    switch (e.kind) {
    case MqttEvent::Kind::Publishing: return "publishing to the MQTT broker at " + e.where + " under " + e.topic + ".";
    case MqttEvent::Kind::Refused:
        return "the MQTT broker at " + e.where + " refused the connection (" + e.detail +
               "); Kivo goes on logging and tries again.";
    case MqttEvent::Kind::Unreachable:
        return "cannot reach the MQTT broker at " + e.where + " (" + e.detail +
               "); Kivo goes on logging and tries again.";
    case MqttEvent::Kind::Lost:
        return "lost the MQTT broker at " + e.where + (e.detail.empty() ? "" : " (" + e.detail + ")") +
               "; Kivo goes on logging and connects again by itself.";
    case MqttEvent::Kind::Back: return "the MQTT broker at " + e.where + " is back.";
    case MqttEvent::Kind::Shared:
        return "another Kivo (" + e.detail + ") publishes under " + e.topic +
               " too: the hub cannot tell the two apart; give each its own --mqtt-topic.";
    case MqttEvent::Kind::OpenSecret:
        return "warning: '" + e.detail +
               "' can be read by other users of this computer; make it yours alone (chmod 600).";
    }
    return {};
}

class HeadlessRecorder {
public:
    // `waitForInput`: an input that does not open yet (a sound server that is
    // not up, a device not plugged in) is tried again every second.
    HeadlessRecorder(const RecordOptions& options, SourceFactory source, int sensors, bool waitForInput, LogSink& log,
                     std::int64_t firstNumber, HubFeed* hub, WebOutlets& web, std::FILE* err, const Clock& clock)
        : options_(options), clock_(clock), log_(log), recorder_(clock, options.format), hub_(hub), web_(web),
          err_(err), status_(IsTerminal(err)), capture_(std::move(source), options.format, err)
    {
        recorder_.addSink(log_);
        if (web.influx())
            recorder_.addSink(*web.influx());
        if (hub)
            recorder_.addFeed(hub);
        if (WebFeed* feed = web.feed()) {
            recorder_.addFeed(feed);
            feed->setHeld([this] { return std::pair<std::int64_t, std::int64_t>(log_.held(), 0); });
        }
        capture_.onBlock = [this](const BlockOutcome& o) { measured(o); };
        if (sensors == 2) {
            capture_.twoSensors();
            recorder_.setSensors(2);
            capture_.onSecondBlock = [this](const BlockOutcome& o) { measuredSecond(o); };
            alarms_.setSensor(1);
            alarms2_.setSensor(2);
        }
        capture_.onInput = [this](const InputNews& n) { inputNews(n); };
        capture_.beforeSaying = [this] { clearStatus(); };
        if (waitForInput)
            capture_.waitForInput();
        recorder_.renumber(firstNumber); // an earlier log's numbers go on
        tick_.setSingleShot(true);
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, [this] { tick(); });
        if (options.alarmsOn) {
            alarms_.configure(options.alarms, clock_.monotonicMs());
            alarms2_.configure(options.alarms2, clock_.monotonicMs());
            alarmTick_.setInterval(1000);
            QObject::connect(&alarmTick_, &QTimer::timeout, [this] {
                alarms_.tick(clock_.monotonicMs());
                if (recorder_.sensors() == 2)
                    alarms2_.tick(clock_.monotonicMs());
                tellAlarms();
            });
            if (!options.onAlarm.empty())
                program_ = std::make_unique<AlarmProgram>(options.onAlarm, err);
        }
    }

    bool prepare() { return capture_.prepare(false, options_.settings); }
    void start()
    {
        capture_.start();
        showStatus();
    }

    // Ctrl+C, SIGTERM: the samples taken are all written; end as --for does.
    void stop() { end(); }

    // A line of its own on standard error, the status line drawn again below it.
    void say(const std::string& sentence)
    {
        capture_.say(sentence);
        showStatus();
    }

    std::int64_t samples() const { return recorder_.samples(); }
    // Samples held for a full disk were still unwritten when the run ended.
    bool lostAtEnd() const { return lostAtEnd_; }

private:
    void measured(const BlockOutcome& o)
    {
        if (o.Valid) {
            recorder_.measured(capture_.measurement().state().Temp);
            recorder_.figures(o.Stats);
        }
        if (!o.Live) {
            recorder_.notLive();
            if (!recording_ && settleBlocks_ != o.SettleBlocks) {
                settleBlocks_ = o.SettleBlocks;
                showStatus();
            }
            return;
        }
        recorder_.reading(o.Reading);
        if (options_.alarmsOn) {
            alarms_.reading(o.Reading, clock_.monotonicMs());
            tellAlarms();
        }
        // Settled before the longest wait: the recording starts now (with
        // two sensors, once both are).
        if (!recording_ && recorder_.live(recorder_.sensors()))
            arm(0);
    }

    // The second sensor's block: its own part of each sample, its own alarms.
    void measuredSecond(const BlockOutcome& o)
    {
        if (o.Valid) {
            recorder_.measured(capture_.secondMeasurement().state().Temp, 2);
            recorder_.figures(o.Stats, 2);
        }
        if (!o.Live) {
            recorder_.notLive(2);
            return;
        }
        recorder_.reading(o.Reading, 2);
        if (options_.alarmsOn) {
            alarms2_.reading(o.Reading, clock_.monotonicMs());
            tellAlarms();
        }
        if (!recording_ && recorder_.live(1))
            arm(0);
    }
    void inputNews(const InputNews& n)
    {
        switch (n.kind) {
        case InputNews::Kind::Opened: opened(); break;
        case InputNews::Kind::NotThereYet:
            if (n.reason != openReason_) { // said once, and again only when the reason changes
                openReason_ = n.reason;
                say("the sound input is not there yet (" + n.reason +
                    "); Kivo tries again every second, Ctrl+C ends the tries.");
            }
            break;
        case InputNews::Kind::Lost: recorder_.inputLost(); break;
        }
    }

    // The wait for a true reading is counted from here: no sample comes
    // before the input is there.
    void opened()
    {
        if (recording_ || settleUntil_ != NotOpen)
            return;
        if (!openReason_.empty())
            capture_.say("the sound input is open.");
        std::uint32_t avgCount = capture_.measurement().calibration().AvgCount;
        if (capture_.hasSecond())
            avgCount = std::max<std::uint32_t>(avgCount, capture_.secondMeasurement().calibration().AvgCount);
        settleUntil_ = clock_.monotonicMs() + SettleMs(avgCount);
        arm(settleUntil_ - clock_.monotonicMs());
        service_.ready(statusText());
        showStatus();
        if (options_.alarmsOn) { // a sensor that stays quiet counts from here
            alarms_.restart(clock_.monotonicMs());
            alarms2_.restart(clock_.monotonicMs());
            alarmTick_.start();
        }
    }

    // Each start and end of an alarm: a line on standard error, and the program.
    void tellAlarms()
    {
        const bool two = recorder_.sensors() == 2;
        if (!alarms_.eventsWaiting() && !(two && alarms2_.eventsWaiting()))
            return;
        const std::int64_t now = clock_.nowMs();
        const CivilTime local = clock_.local(now);
        const std::string at = IsoLocalTime(local);
        // The hub hears of it at once, not with the next sample.
        if (hub_)
            hub_->alarmsChanged(alarms_, two ? &alarms2_ : nullptr);
        if (WebFeed* feed = web_.feed())
            feed->alarmsChanged(alarms_, two ? &alarms2_ : nullptr);
        std::vector<AlarmEvent> events = alarms_.take();
        if (two)
            for (const AlarmEvent& e : alarms2_.take())
                events.push_back(e);
        for (const AlarmEvent& e : events) {
            char temp[40] = "";
            if (e.celsius)
                std::snprintf(temp, sizeof temp, ", %.2f C", *e.celsius);
            std::string what = AlarmWords(e);
            if (e.kind == AlarmKind::Quiet && e.started)
                what += " for " + std::to_string(alarms_.settings().quietMs / 1000) + " s";
            clearStatus();
            std::fprintf(err_, "kivo: %s: %s%s, at %s.\n", e.started ? "alarm" : "alarm over", what.c_str(), temp,
                         at.c_str());
            if (program_)
                program_->run(e, at);
        }
        showStatus();
    }

    void tick()
    {
        if (capture_.finished())
            return;
        const std::int64_t now = clock_.monotonicMs();
        if (!recording_) {
            // The first sample waits for a true reading, at most SettleMs.
            if (now < settleUntil_ && !recorder_.live()) {
                arm(settleUntil_ - now);
                return;
            }
            recording_ = true;
            // --for counts from the grid's own origin, so its last sample is taken however late this tick ran.
            const std::int64_t origin = recorder_.start(options_.everyMs, recorder_.nextNumber());
            endAt_ = options_.forMs < 0 ? -1 : origin + options_.forMs;
        }
        if (std::optional<Recorder::Taken> taken = recorder_.tick(); taken && !tookSample(*taken))
            return;
        if (endAt_ >= 0 && recorder_.dueMs() > endAt_) {
            end();
            return;
        }
        arm(recorder_.msUntilDue());
    }

    // The log's refusal ends the run; what it says of itself goes between the status lines.
    bool tookSample(const Recorder::Taken& taken)
    {
        if (!taken.refused) {
            capture_.fail(taken.refused.why());
            return false;
        }
        for (const std::string& news : taken.news)
            capture_.say(news + ".");
        showStatus();
        return true;
    }

    void arm(std::int64_t ms) { tick_.start(static_cast<int>(std::clamp<std::int64_t>(ms, 0, 3600000))); }

    void end()
    {
        service_.stopping();
        tick_.stop();
        alarmTick_.stop();
        if (program_)
            program_->finish();
        clearStatus();
        if (Result<> flushed = log_.flushHeld(); !flushed) {
            capture_.say(flushed.why() + ": the disk had no room for them until the end.");
            lostAtEnd_ = true;
        }
        // The database's last try is short: the log has every sample anyway.
        if (web_.influx())
            if (const std::string lost = web_.influx()->finish(std::chrono::seconds(5)); !lost.empty())
                capture_.say(lost + ".");
        capture_.finish();
    }

    // One line on a terminal, redrawn in place; nothing when standard error
    // goes to a file or a pipe, where only errors belong. A service manager
    // is told the same line.
    void showStatus()
    {
        const std::string text = statusText();
        service_.status(text);
        if (!status_)
            return;
        if (shown_ && text == shownText_)
            return; // the same line: nothing to redraw
        std::fprintf(err_, "\r\033[Kkivo: %s", text.c_str());
        std::fflush(err_);
        shown_ = true;
        shownText_ = text;
    }

    std::string statusText() const
    {
        std::string text;
        if (settleUntil_ == NotOpen) {
            text = "waiting for the sound input" + (openReason_.empty() ? "" : " (" + openReason_ + ")");
        } else if (!recording_) {
            // The count follows the running average; without a steady wave, the longest wait.
            const std::int64_t ms = settleBlocks_ > 0 ? std::int64_t(settleBlocks_) * BufferBytes * 1000 / SampleRate
                                                      : settleUntil_ - clock_.monotonicMs();
            text = "settling, about " + std::to_string(std::max<std::int64_t>(ms + 999, 0) / 1000) +
                   " s before the first sample";
        } else {
            const TimedSample last = recorder_.last().value_or(TimedSample{});
            const auto reading = [](const std::optional<double>& t, bool valid) {
                char temp[32] = "no reading yet";
                if (t)
                    std::snprintf(temp, sizeof temp, "%.2f C", *t);
                return std::string(temp) + (valid ? "" : " (signal not valid)");
            };
            const std::string at = IsoLocalTime(UtcMsToCivil(last.utcMs, last.utcOffsetMinutes)).substr(11, 8);
            text = reading(last.temperature, last.valid);
            if (last.second)
                text = "sensor 1 " + text + ", sensor 2 " + reading(last.second->temperature, last.second->valid);
            text += " at " + at + ", " + CountText(static_cast<std::uint64_t>(recorder_.samples()), "sample");
            if (const std::size_t held = log_.held(); held > 0)
                text += " (" + CountText(held, "sample") + " held: no room on the disk)";
        }
        return text;
    }

    void clearStatus()
    {
        if (shown_)
            std::fputs("\n", err_);
        shown_ = false;
    }

    const RecordOptions& options_;
    const Clock& clock_;
    LogSink& log_;
    QTimer tick_;
    Recorder recorder_; // the grid, what a sample holds, the numbers, the road to the log and the hub
    bool recording_ = false;
    static constexpr std::int64_t NotOpen = std::numeric_limits<std::int64_t>::max();
    std::int64_t settleUntil_ = NotOpen;
    std::string openReason_; // the last reason said why the input did not open
    std::int64_t endAt_ = -1;
    HubFeed* hub_;
    WebOutlets& web_;
    std::FILE* err_;
    bool lostAtEnd_ = false;
    AlarmWatch alarms_;
    AlarmWatch alarms2_; // the second sensor's, of two
    QTimer alarmTick_;
    std::unique_ptr<AlarmProgram> program_;
    std::uint32_t settleBlocks_ = 0; // what the last block said, while settling
    const bool status_;
    ServiceNotifier service_;
    bool shown_ = false;
    std::string shownText_;
    HeadlessCapture capture_;
};

} // namespace

namespace {

// Between the status lines once `sayer` runs, plainly before.
void Say(HeadlessRecorder* sayer, std::FILE* err, const std::string& sentence)
{
    if (sayer)
        sayer->say(sentence);
    else
        std::fprintf(err, "kivo: %s\n", sentence.c_str());
}

// A sound file and the alarm program are checked before anything is written.
Result<> CheckBeforeWriting(const RecordOptions& options, const InputChoice& input)
{
    if (!options.onAlarm.empty())
        if (auto checked = AlarmProgram::Check(options.onAlarm); !checked)
            return checked;
    if (input.kind == InputChoice::Kind::File)
        if (const auto opened = WavFile::Open(input.name, ChannelRead(input)); !opened)
            return opened.failure();
    return {};
}

// The listener and the database writer, where asked for; where the page is, said.
bool StartWeb(WebOutlets& web, std::FILE* err)
{
    const Result<std::string> started = web.start();
    if (!started || !started->empty())
        std::fprintf(err, "kivo: %s%s\n", started ? started->c_str() : started.why().c_str(), started ? "" : ".");
    return bool(started);
}

// The hub's client, when --mqtt names one, told at once that there is no
// reading yet (not the last run's). Its news is said on the program's thread.
Result<std::unique_ptr<HubFeed>> StartHub(const MqttOptions& options, HeadlessRecorder* const& sayer, std::FILE* err,
                                          const Clock& clock, WebFeed* web)
{
    if (options.url.empty())
        return std::unique_ptr<HubFeed>();
    if (web)
        web->useBroker();
    auto hub = std::make_unique<HubFeed>(options, clock, [&sayer, err, web](const MqttEvent& e) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&sayer, err, web, kind = e.kind, sentence = MqttSentence(e)] {
                if (web)
                    web->brokerNews(kind);
                Say(sayer, err, sentence);
            },
            Qt::QueuedConnection);
    });
    if (auto started = hub->start(); !started)
        return started.failure();
    return hub;
}

} // namespace

int RunRecord(const RecordOptions& options, const InputChoice& input, std::FILE* out, std::FILE* err,
              const Clock& clock)
{
    auto say = [&](const std::string& sentence) {
        std::fprintf(err, "kivo: %s\n", sentence.c_str());
        return 2;
    };
    if (const Result<> checked = CheckBeforeWriting(options, input); !checked)
        return say(checked.why());
    LogSink log(out, clock, input.sensors);
    std::int64_t firstNumber = 0;
    if (!options.out.empty()) {
        const auto opened = log.open(options.out);
        if (!opened)
            return say(opened.why());
        firstNumber = *opened;
    }

    int argc = 1;
    char name[] = "kivo";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    HeadlessRecorder* sayer = nullptr; // once it runs, it says the broker's and the database's news
    WebOutlets web(options.web, clock, input.sensors, [&sayer, err](const std::string& told) {
        // On the program's thread: the database's news comes from its writer's.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&sayer, err, sentence = told] { Say(sayer, err, sentence); },
            Qt::QueuedConnection);
    });
    if (!StartWeb(web, err)) {
        log.discard();
        return 2;
    }
    auto hub = StartHub(options.mqtt, sayer, err, clock, web.feed());
    if (!hub) {
        log.discard();
        return say(hub.why());
    }
    InputChoice patient = input;
    patient.blocksPerDelivery = DeliveryFor(InputUse::Record);
    HeadlessRecorder recorder(options, MakeSourceFactory(patient), input.sensors,
                              input.kind == InputChoice::Kind::System, log, firstNumber, hub->get(), web, err, clock);
    sayer = &recorder;
    SayCalibrationSources(options.settings, input.sensors == 2, err);
    if (!recorder.prepare()) {
        log.discard();
        return 2;
    }
    // Standard output gets its header once nothing can refuse the run: a
    // refused run prints nothing there.
    log.header();
    const StopSignals stopSignals([&recorder](int) { recorder.stop(); });
    recorder.start();
    const int code = app.exec();
    sayer = nullptr;
    if (recorder.samples() == 0 && code != 0)
        log.discard();
    if (code == 0)
        log.writeHeader();
    // Samples taken and never written: the run did not do all it was asked.
    return code == 0 && recorder.lostAtEnd() ? 1 : code;
}

} // namespace kivo
