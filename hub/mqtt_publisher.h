// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reading for a home-automation hub over MQTT: a retained JSON state, the
// alarms on a topic of their own, an availability topic the broker turns to
// "offline" when Kivo dies (its will), and Home Assistant's discovery
// messages, so the hub shows one device with its sensors without anything
// typed by hand.
//
// One thread of its own owns the client: it connects, and connects again
// after every failure (waiting 1, 2, 4 … up to 30 s), sends what the caller
// handed over and says what became of the connection. Nothing the caller does
// waits for the network. While the broker is away nothing queues up: the
// latest state and alarms go out when it is back (a state carries its time).
#include "measure/alarm_rules.h"
#include "measure/block_analysis.h"
#include "measure/timed_log.h"
#include "platform/result.h"
#include "platform/wake_signal.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace kivo {

struct MqttOptions {
    std::string url;          // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    std::string caFile;       // --mqtt-ca, for mqtts
    std::string passwordFile; // --mqtt-password-file: the user name, then the password, a line each
    std::string topic;        // --mqtt-topic; empty: kivo/<host name>
    // The longest time between two states (the sample interval, or
    // --mqtt-every; 0: not given): the hub takes the reading as gone after
    // three of them, and never before a minute.
    std::int64_t everyMs = 0;
    std::optional<double> change; // --mqtt-change: publish at once on a change this large
    int sensors = 1;              // two: the device has a second temperature sensor
};

// What a state says: the sample and, for the hub's diagnostics, the signal's figures.
struct HubState {
    TimedSample sample;
    std::optional<double> frequency;          // Hz, of the latest valid block
    std::optional<double> level;              // its swing, in per cent of the input's range
    std::optional<double> frequency2, level2; // two sensors: the second's
};

// Which alarms are on, and the first of them in words ("none" when none is).
struct HubAlarms {
    bool cold = false, heat = false, quiet = false;
    // Two sensors: the second's ("cold_2", ...); the words name the sensor.
    std::optional<std::array<bool, 3>> second;
    std::string words = "none";
    std::int64_t utcMs = 0;
    int utcOffsetMinutes = 0;
};

// `second`: the second sensor's alarms, where there are two.
HubAlarms HubAlarmsOf(const AlarmWatch& watch, std::int64_t utcMs, int utcOffsetMinutes,
                      const AlarmWatch* second = nullptr);
// `lastValid`: the latest valid block's figures, where there is one.
HubState HubStateOf(const TimedSample& sample, const std::optional<TBlockStats>& lastValid,
                    const std::optional<TBlockStats>& secondValid = std::nullopt);

// The user name and the password, a line each, from a plain file of at most a
// few kilobytes; `readableByOthers` is set when its mode lets others read it.
struct MqttCredentials {
    std::string user, password;
    bool readableByOthers = false;
};
// libmosquitto set up for as long as it lives.
struct MosquittoLibrary {
    MosquittoLibrary();
    ~MosquittoLibrary();
    MosquittoLibrary(const MosquittoLibrary&) = delete;
    MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;
};
struct MosquittoDestroy {
    void operator()(mosquitto* client) const;
};

// What becomes of the connection, for the view to word: once each, until it changes.
struct MqttEvent {
    enum class Kind {
        Publishing,  // the first connection stands
        Refused,     // the broker said no (detail: its words)
        Unreachable, // the first connection failed (detail: why)
        Lost,        // a connection that stood went away (detail: why, where known)
        Back,        // and stands again
        Shared,      // another Kivo publishes under the same topic (detail: its host and process)
        OpenSecret,  // the password file can be read by others (detail: its name)
    };
    Kind kind = Kind::Publishing;
    std::string where;  // HOST:PORT
    std::string topic;  // the topics' prefix
    std::string detail; // for all but Publishing and Back
};

class MqttPublisher {
public:
    // `told` hears each event on the publisher's thread (or, for OpenSecret,
    // the caller's): the view words it and takes it to its own thread.
    MqttPublisher(MqttOptions options, std::function<void(const MqttEvent&)> told);
    ~MqttPublisher(); // says "offline", disconnects, and ends the thread within a few seconds
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Checks the options and starts connecting; refused, with one sentence,
    // for options that cannot work (a bad address or topic, an unreadable
    // password file). `initial` replaces the last run's retained state before
    // "online" is said: nothing old looks current.
    Result<> start(const HubState& initial);
    // The latest state; sent at once while connected, else with the next connection.
    void publish(const HubState& state);
    // The alarms, as soon as one starts or ends.
    void publishAlarms(const HubAlarms& alarms);

    const std::string& topic() const { return topic_; }
    // The state's and the alarms' JSON, as published. `alarm` goes into the
    // state as the earlier form of the hub's alarm had it.
    static std::string StateJson(const HubState& state, const std::string& alarm);
    static std::string AlarmJson(const HubAlarms& alarms);
    // Home Assistant's discovery messages: topic and payload.
    std::vector<std::pair<std::string, std::string>> discovery() const;
    // The id that names the device and its entities: from the whole prefix.
    static std::string DeviceId(const std::string& topic);

private:
    Result<MqttCredentials> readOptions(); // the address, the topic, the certificate authority, the secrets
    Result<> tryClient(const MqttCredentials& secrets);
    Result<> openWakePipe();
    void run(); // the network thread
    Result<> connectOnce();
    std::string serve();
    void sendPending();
    void announce();
    bool waitFor(std::chrono::milliseconds ms); // false when stopping
    void wake();
    void closing();
    void send(const std::string& topic, const std::string& payload, bool retain = true, int* mid = nullptr);
    void rediscover();
    // Where Home Assistant says it started ("online") or stops.
    static constexpr const char* HubStatusTopic = "homeassistant/status";
    std::string certificateWords(long result) const;
    std::string reasonOf(int rc, int err) const;
    static void onConnect(mosquitto*, void* self, int rc);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onPublish(mosquitto*, void* self, int mid);
    void tell(MqttEvent::Kind kind, const std::string& detail = {});

    // How long a broker may leave a connection unanswered before it counts as failed.
    static constexpr std::chrono::seconds UnansweredConnect{15};
    // States sent and not yet acknowledged beyond which a newer one waits.
    static constexpr int MaxUnacknowledged = 8;

    MqttOptions options_;
    std::function<void(const MqttEvent&)> told_;
    std::string host_, topic_, id_, where_, runId_, runJson_;
    int port_ = 1883;
    bool tls_ = false;
    std::string user_, password_;
    std::optional<MosquittoLibrary> library_; // set up while its client lives
    std::unique_ptr<mosquitto, MosquittoDestroy> mosq_;
    std::thread thread_;
    WakeSignal wake_; // the caller's wake for the network thread

    // Shared with the caller's thread.
    std::mutex mutex_;
    std::string state_, alarms_, alarmWords_ = "none";
    bool stateDirty_ = false, alarmsDirty_ = false;
    std::atomic<bool> stopping_{false};

    // The network thread's own.
    bool connected_ = false, everConnected_ = false, failureSaid_ = false, lostSaid_ = false;
    bool announceDue_ = false, onlineDue_ = false, runDue_ = false; // asked for by a callback
    bool discoveryDue_ = false;                                     // the hub started again
    std::string refusal_;                                           // what the broker's CONNACK said
    std::string logError_;                                          // libmosquitto's last error in words (TLS)
    int connectErrno_ = 0;    // what the connect met, where libmosquitto went on regardless
    long verifyResult_ = 0;   // why the broker's certificate was not trusted (OpenSSL's X509_V_ERR_*), 0: it was
    std::set<int> stateMids_; // states sent and not yet acknowledged
    int acknowledged_ = -1;   // the last message the broker acknowledged
    std::set<std::string> othersSeen_; // runs of other Kivos on this topic, said once each
};

// A broker's address: mqtt://HOST[:PORT] and mqtts://; refused with a sentence for anything else.
struct MqttAddress {
    std::string host;
    int port = 1883;
    bool tls = false;
};
Result<MqttAddress> ParseMqttUrl(const std::string& url);

// A prefix the broker can take: not empty, valid UTF-8 without controls, no
// wildcard, no $ level of the broker's own; refused with a sentence.
Result<std::string> CheckMqttTopic(const std::string& topic);

Result<MqttCredentials> ReadMqttCredentials(const std::string& passwordFile);

} // namespace kivo
