#pragma once
// The reading for a home-automation hub over MQTT: a retained JSON state per
// sample, an availability topic the broker turns to "offline" when Kivo dies
// (its will), and Home Assistant's discovery messages, so the hub shows a
// temperature sensor, a "signal valid" sensor and an alarm sensor of one
// device without anything typed by hand. libmosquitto's own thread connects,
// reconnects (waiting up to 30 s between tries) and sends; nothing here waits
// for the network.
#include "measure/timed_log.h"
#include "platform/result.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct mosquitto;

namespace kivo {

struct MqttOptions {
    std::string url;          // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    std::string caFile;       // --mqtt-ca, for mqtts
    std::string passwordFile; // --mqtt-password-file: the user name, then the password, a line each
    std::string topic;        // --mqtt-topic; empty: kivo/<host name>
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
        Unreachable, // a first connection failed (detail: why)
        Lost,        // a connection that stood went away
        Back,        // and stands again
    };
    Kind kind = Kind::Publishing;
    std::string where;  // HOST:PORT
    std::string topic;  // the topics' prefix
    std::string detail; // for Refused and Unreachable
};

class MqttPublisher {
public:
    // `told` hears each event, on libmosquitto's thread or the caller's: the
    // view words it and takes it to its own thread.
    MqttPublisher(MqttOptions options, std::function<void(const MqttEvent&)> told);
    ~MqttPublisher(); // says "offline" and disconnects
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Checks the options and starts connecting; refused, with one sentence,
    // for options that cannot work (a bad address, an unreadable password file).
    Result<> start();
    // The state after a sample; `alarm` is "none" or the alarm's words.
    void publish(const TimedSample& sample, const std::string& alarm);

    const std::string& topic() const { return topic_; }
    // The state's JSON, as published.
    static std::string StateJson(const TimedSample& sample, const std::string& alarm);

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    void announce(); // discovery, availability and the last state
    bool connectedOnce();
    void unreachable(const std::string& why); // said once, until a connection stands

    // How long a broker may leave the first connection unanswered before it is said.
    static constexpr std::chrono::seconds UnansweredConnect{30};

    MqttOptions options_;
    std::function<void(const MqttEvent&)> told_;
    void tell(MqttEvent::Kind kind, const std::string& detail = {}); // with mutex_ held
    std::string host_, topic_, id_, where_;
    int port_ = 1883;
    std::optional<MosquittoLibrary> library_; // set up while its client lives
    std::unique_ptr<mosquitto, MosquittoDestroy> mosq_;
    std::chrono::steady_clock::time_point startedAt_;
    std::mutex mutex_; // the state and what has been said, shared with the network thread
    std::string state_;
    bool connectedOnce_ = false, lostSaid_ = false, refusedSaid_ = false;
};

// A broker's address: mqtt://HOST[:PORT] and mqtts://; refused with a sentence for anything else.
struct MqttAddress {
    std::string host;
    int port = 1883;
    bool tls = false;
};
Result<MqttAddress> ParseMqttUrl(const std::string& url);

} // namespace kivo
