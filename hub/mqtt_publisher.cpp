// SPDX-License-Identifier: GPL-3.0-or-later
#include "hub/mqtt_publisher.h"

#include "hub/mqtt_text.h"

#include "platform/number_text.h"
#include "platform/process.h"
#include "platform/shown_text.h"

#include <QRandomGenerator>
#include <QString>
#include <QSysInfo>

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kivo {

namespace {

using detail::jsonText;
using detail::lowerFirst;
using detail::plain;

constexpr int QoS = 1;
constexpr int KeepAliveS = 20;

} // namespace

MqttPublisher::MqttPublisher(MqttOptions options, std::function<void(const MqttEvent&)> told)
    : options_(std::move(options)), told_(std::move(told))
{}

MosquittoLibrary::MosquittoLibrary()
{
    mosquitto_lib_init();
}

MosquittoLibrary::~MosquittoLibrary()
{
    mosquitto_lib_cleanup();
}

void MosquittoDestroy::operator()(mosquitto* client) const
{
    mosquitto_destroy(client);
}

MqttPublisher::~MqttPublisher()
{
    stopping_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
    mosq_.reset();
}

Result<> MqttPublisher::start(const HubState& initial)
{
    const auto secrets = readOptions();
    if (!secrets)
        return secrets.failure();
    if (auto made = tryClient(*secrets); !made)
        return made;
    user_ = secrets->user;
    password_ = secrets->password;
    const std::string machine = plain(QSysInfo::machineHostName().toStdString());
    runId_ = plain(machine) + "-" + std::to_string(ProcessId()) + "-" +
             std::to_string(QRandomGenerator::global()->bounded(1000000));
    runJson_ = "{\"run\":" + jsonText(runId_) + ",\"host\":" + jsonText(machine) +
               ",\"pid\":" + std::to_string(ProcessId()) + "}";
    {
        const std::lock_guard lock(mutex_);
        state_ = StateJson(initial, alarmWords_);
        HubAlarms none;
        none.utcMs = initial.sample.utcMs;
        none.utcOffsetMinutes = initial.sample.utcOffsetMinutes;
        if (options_.sensors == 2)
            none.second = std::array<bool, 3>{};
        alarms_ = AlarmJson(none);
    }
    if (auto opened = openWakePipe(); !opened)
        return opened;
    thread_ = std::thread([this] { run(); });
    return {};
}

Result<MqttCredentials> MqttPublisher::readOptions()
{
    const auto address = ParseMqttUrl(options_.url);
    if (!address)
        return address.failure();
    host_ = address->host;
    port_ = address->port;
    tls_ = address->tls;
    where_ = host_ + ":" + std::to_string(port_);
    const std::string machine = plain(QSysInfo::machineHostName().toStdString());
    const auto topic = CheckMqttTopic(options_.topic.empty() ? "kivo/" + machine : options_.topic);
    if (!topic)
        return topic.failure();
    topic_ = *topic;
    id_ = DeviceId(topic_);
    if (tls_ && !options_.caFile.empty()) {
        if (std::ifstream ca(options_.caFile); !ca)
            return Failure{Fault::Io,
                           "cannot read '" + options_.caFile + "', the certificate authority for the broker"};
    } else if (!tls_ && !options_.caFile.empty()) {
        return Failure{Fault::Invalid, "--mqtt-ca goes with an mqtts:// address"};
    }
    auto credentials = ReadMqttCredentials(options_.passwordFile);
    if (credentials && credentials->readableByOthers)
        tell(MqttEvent::Kind::OpenSecret, options_.passwordFile);
    return credentials;
}

// Tried once here: an option libmosquitto refuses is said at once, not at the first connection.
Result<> MqttPublisher::tryClient(const MqttCredentials& secrets)
{
    library_.emplace();
    mosq_.reset(mosquitto_new(nullptr, true, this));
    if (!mosq_)
        return Failure{Fault::Other, "cannot make an MQTT client"};
    if (!secrets.user.empty() &&
        mosquitto_username_pw_set(mosq_.get(), secrets.user.c_str(),
                                  secrets.password.empty() ? nullptr : secrets.password.c_str()) != MOSQ_ERR_SUCCESS)
        return Failure{Fault::Invalid, "the MQTT user name or password cannot be used"};
    if (tls_) {
        const char* file = options_.caFile.empty() ? nullptr : options_.caFile.c_str();
        if (mosquitto_tls_set(mosq_.get(), file, file ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr) !=
            MOSQ_ERR_SUCCESS)
            return Failure{Fault::Unreadable, "cannot use '" + options_.caFile + "' to check the broker's certificate"};
    }
    mosq_.reset(); // the thread makes its own
    return {};
}

// How the caller wakes the network thread.
Result<> MqttPublisher::openWakePipe()
{
    if (auto opened = wake_.open(); !opened)
        return Failure{Fault::Other, "cannot start the MQTT client's thread"};
    return {};
}

void MqttPublisher::publish(const HubState& state)
{
    {
        const std::lock_guard lock(mutex_);
        state_ = StateJson(state, alarmWords_);
        stateDirty_ = true;
    }
    wake();
}

void MqttPublisher::publishAlarms(const HubAlarms& alarms)
{
    {
        const std::lock_guard lock(mutex_);
        alarms_ = AlarmJson(alarms);
        alarmWords_ = alarms.words;
        alarmsDirty_ = true;
    }
    wake();
}

void MqttPublisher::tell(MqttEvent::Kind kind, const std::string& detail)
{
    if (told_)
        told_(MqttEvent{kind, where_, topic_, detail});
}

void MqttPublisher::wake()
{
    wake_.wake();
}

bool MqttPublisher::waitFor(std::chrono::milliseconds ms)
{
    const auto until = std::chrono::steady_clock::now() + ms;
    while (!stopping_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        wake_.wait(-1, false, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
    }
    return false;
}

// Which check the broker's certificate failed, in the words a user acts on.
std::string MqttPublisher::certificateWords(long result) const
{
    switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return "TLS: the broker's certificate is signed by an authority Kivo does not trust" +
               std::string(options_.caFile.empty() ? "; give the authority's certificate with --mqtt-ca"
                                                   : ", not by the one in '" + options_.caFile + "'");
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    // libmosquitto checks the host name itself, once the chain is trusted;
    // its refusal reads as no particular error.
    case X509_V_ERR_UNSPECIFIED:
        return "TLS: the broker's certificate is for another name than " + host_ +
               "; connect by the name the certificate gives";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "TLS: the broker's certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "TLS: the broker's certificate is not valid yet, or this computer's clock is behind";
    default:
        return "TLS: the broker's certificate is not trusted: " + lowerFirst(X509_verify_cert_error_string(result));
    }
}

std::string MqttPublisher::reasonOf(int rc, int err) const
{
    switch (rc) {
    case MOSQ_ERR_ERRNO: return err != 0 ? lowerFirst(std::strerror(err)) : "the connection was closed";
    case MOSQ_ERR_EAI: return "no such host";
    case MOSQ_ERR_TLS:
        if (verifyResult_ != 0)
            return certificateWords(verifyResult_);
        if (const auto at = logError_.rfind(':'); at != std::string::npos && at + 1 < logError_.size())
            return "TLS: " + lowerFirst(logError_.substr(logError_.find_first_not_of(' ', at + 1)));
        return "the TLS handshake failed";
    case MOSQ_ERR_CONN_REFUSED: return refusal_.empty() ? "refused" : refusal_;
    case MOSQ_ERR_KEEPALIVE: return "the broker stopped answering";
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN: return "the connection was closed";
    default: return lowerFirst(mosquitto_strerror(rc));
    }
}

// A fresh client for every connection: nothing of a connection that failed
// (a broken TLS session, messages queued for it) carries over.
Result<> MqttPublisher::connectOnce()
{
    mosq_.reset(mosquitto_new(nullptr, true, this));
    if (!mosq_)
        return Failure{Fault::Other, "cannot make an MQTT client"};
    mosquitto* m = mosq_.get();
    mosquitto_connect_callback_set(m, &MqttPublisher::onConnect);
    mosquitto_message_callback_set(m, &MqttPublisher::onMessage);
    mosquitto_publish_callback_set(m, &MqttPublisher::onPublish);
    // Why a TLS handshake failed reaches no callback: libmosquitto's log tells it.
    mosquitto_log_callback_set(m, [](mosquitto* client, void* self, int level, const char* text) {
        if (level != MOSQ_LOG_ERR || text == nullptr)
            return;
        auto* publisher = static_cast<MqttPublisher*>(self);
        publisher->logError_ = text;
        // The handshake's session still stands here: it tells which check failed.
        auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(client));
        if (ssl == nullptr)
            return;
        publisher->verifyResult_ = SSL_get_verify_result(ssl);
    });
    const std::string offline = "offline";
    mosquitto_will_set(m, (topic_ + "/availability").c_str(), static_cast<int>(offline.size()), offline.data(), QoS,
                       true);
    if (!user_.empty())
        mosquitto_username_pw_set(m, user_.c_str(), password_.empty() ? nullptr : password_.c_str());
    if (tls_) {
        const char* file = options_.caFile.empty() ? nullptr : options_.caFile.c_str();
        if (mosquitto_tls_set(m, file, file ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr) !=
            MOSQ_ERR_SUCCESS)
            return Failure{Fault::Unreadable, "cannot use '" + options_.caFile + "' to check the broker's certificate"};
    }
    connected_ = announceDue_ = onlineDue_ = runDue_ = discoveryDue_ = false;
    refusal_.clear();
    logError_.clear();
    verifyResult_ = 0;
    stateMids_.clear();
    errno = 0;
    const int rc = mosquitto_connect_async(m, host_.c_str(), port_, KeepAliveS);
    // Under TLS a refusal leaves only this; a handshake under way is none.
    connectErrno_ = errno == EINPROGRESS || errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
    if (rc != MOSQ_ERR_SUCCESS)
        return Failure{rc == MOSQ_ERR_EAI ? Fault::NotFound : Fault::NoAnswer, reasonOf(rc, errno)};
    return {};
}

// The connection's life: until it fails (the reason) or Kivo ends (empty).
std::string MqttPublisher::serve()
{
    const auto opened = std::chrono::steady_clock::now();
    mosquitto* m = mosq_.get();
    while (true) {
        if (stopping_) {
            closing();
            return {};
        }
        const int sock = mosquitto_socket(m);
        if (sock < 0)
            return refusal_.empty() ? "the connection was closed" : refusal_;
        const WakeSignal::Ready ready = wake_.wait(sock, mosquitto_want_write(m), 1000);
        const bool readable = ready.readable;
        errno = 0;
        int rc = MOSQ_ERR_SUCCESS;
        if (readable)
            rc = mosquitto_loop_read(m, 1);
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m) >= 0 && mosquitto_want_write(m))
            rc = mosquitto_loop_write(m, 1);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_loop_misc(m);
        if (rc != MOSQ_ERR_SUCCESS)
            return reasonOf(rc, errno);
        // A connection that failed under TLS reaches libmosquitto's reads as
        // nothing at all (mqtts:// to a closed port): the socket tells, or
        // what the connect itself met.
        if (!connected_ && ready.failed) {
            int failed = SocketError(sock);
            if (failed == 0)
                failed = connectErrno_;
            if (failed != 0)
                return lowerFirst(std::strerror(failed));
        }
        if (!connected_ && std::chrono::steady_clock::now() - opened > UnansweredConnect)
            return "no answer in " + std::to_string(UnansweredConnect.count()) + " s";
        // What the callbacks asked for goes out here, outside libmosquitto's own calls.
        if (std::exchange(announceDue_, false))
            announce();
        if (std::exchange(onlineDue_, false))
            send(topic_ + "/availability", "online");
        if (std::exchange(runDue_, false))
            send(topic_ + "/run", runJson_);
        if (std::exchange(discoveryDue_, false))
            rediscover();
        if (connected_)
            sendPending();
    }
}

void MqttPublisher::run()
{
    std::chrono::milliseconds backoff{1000};
    while (!stopping_) {
        const auto connecting = connectOnce();
        const std::string why = connecting ? serve() : connecting.why();
        const bool stood = connected_;
        mosq_.reset();
        connected_ = false;
        if (stopping_)
            break;
        // Said once: the first connection's failure, or the loss of one that stood.
        if (stood) {
            if (!lostSaid_)
                tell(MqttEvent::Kind::Lost, why);
            lostSaid_ = failureSaid_ = true;
            backoff = std::chrono::milliseconds(1000);
        } else if (!failureSaid_) {
            tell(!refusal_.empty() ? MqttEvent::Kind::Refused
                 : everConnected_  ? MqttEvent::Kind::Lost
                                   : MqttEvent::Kind::Unreachable,
                 why);
            failureSaid_ = true;
            lostSaid_ = lostSaid_ || everConnected_;
        }
        if (!waitFor(backoff))
            break;
        backoff = std::min(backoff * 2, std::chrono::milliseconds(30000));
    }
}

void MqttPublisher::send(const std::string& topic, const std::string& payload, bool retain, int* mid)
{
    mosquitto_publish(mosq_.get(), mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), QoS, retain);
}

// Discovery, the state and the alarms as they are now, then "online": the hub
// never sees this run online with the last run's reading.
void MqttPublisher::announce()
{
    mosquitto_subscribe(mosq_.get(), nullptr, (topic_ + "/run").c_str(), QoS);
    mosquitto_subscribe(mosq_.get(), nullptr, (topic_ + "/availability").c_str(), QoS);
    // Home Assistant says "online" when it starts: it is told again what Kivo
    // is, for a broker that kept nothing of it.
    mosquitto_subscribe(mosq_.get(), nullptr, HubStatusTopic, QoS);
    rediscover();
    send(topic_ + "/run", runJson_);
}

// What the hub needs to show Kivo, as it is now: at each connection, and when
// the hub started again.
void MqttPublisher::rediscover()
{
    for (const auto& [topic, payload] : discovery())
        send(topic, payload);
    std::string state, alarms;
    {
        const std::lock_guard lock(mutex_);
        state = state_;
        alarms = alarms_;
        stateDirty_ = alarmsDirty_ = false; // the latest goes out here
    }
    int mid = 0;
    send(topic_ + "/state", state, true, &mid);
    stateMids_.insert(mid);
    send(topic_ + "/alarm", alarms);
    send(topic_ + "/availability", "online");
}

void MqttPublisher::sendPending()
{
    std::string state, alarms;
    {
        const std::lock_guard lock(mutex_);
        if (alarmsDirty_)
            alarms = alarms_;
        alarmsDirty_ = false;
        // A broker that takes states slower than they come gets the latest, not a queue.
        if (stateDirty_ && stateMids_.size() < MaxUnacknowledged) {
            state = state_;
            stateDirty_ = false;
        }
    }
    if (!alarms.empty())
        send(topic_ + "/alarm", alarms);
    if (!state.empty()) {
        int mid = 0;
        send(topic_ + "/state", state, true, &mid);
        stateMids_.insert(mid);
    }
}

// A clean end: "offline" from Kivo itself, then DISCONNECT, so the broker
// drops the will. Bounded: a broker that does not answer is left after 2 s.
void MqttPublisher::closing()
{
    mosquitto* m = mosq_.get();
    if (!connected_)
        return;
    int mid = 0;
    send(topic_ + "/availability", "offline", true, &mid);
    // Acknowledged first: a socket closed with the broker's answer unread is
    // reset, and the DISCONNECT behind it lost.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const auto step = [&] {
        wake_.wait(mosquitto_socket(m), mosquitto_want_write(m), 100);
        if (mosquitto_want_write(m) && mosquitto_loop_write(m, 1) != MOSQ_ERR_SUCCESS)
            return false;
        return mosquitto_loop_read(m, 1) == MOSQ_ERR_SUCCESS;
    };
    acknowledged_ = -1;
    while (acknowledged_ != mid && mosquitto_socket(m) >= 0 && std::chrono::steady_clock::now() < until)
        if (!step())
            return;
    mosquitto_disconnect(m);
    while (mosquitto_socket(m) >= 0 && std::chrono::steady_clock::now() < until)
        if (!step())
            return;
}

// The callbacks run on the publisher's thread, inside its loop.
void MqttPublisher::onConnect(mosquitto*, void* self, int rc)
{
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc != 0) {
        p->refusal_ = mosquitto_connack_string(rc);
        return;
    }
    if (!p->everConnected_)
        p->tell(MqttEvent::Kind::Publishing);
    else if (p->lostSaid_ || p->failureSaid_)
        p->tell(MqttEvent::Kind::Back);
    p->everConnected_ = p->connected_ = true;
    p->lostSaid_ = p->failureSaid_ = false;
    p->announceDue_ = true;
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid)
{
    auto* p = static_cast<MqttPublisher*>(self);
    p->stateMids_.erase(mid);
    p->acknowledged_ = mid;
}

void MqttPublisher::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* p = static_cast<MqttPublisher*>(self);
    // Retained messages are an earlier run's; only live ones come from a run that is there now.
    if (message->retain || p->stopping_)
        return;
    const std::string topic = message->topic;
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(std::max(message->payloadlen, 0)));
    if (topic == HubStatusTopic && payload == "online") {
        p->discoveryDue_ = true;
    } else if (topic == p->topic_ + "/availability" && payload == "offline") {
        // Another run on this topic ended: this one is still there.
        p->onlineDue_ = true;
    } else if (topic == p->topic_ + "/run" && payload != p->runJson_ && p->othersSeen_.insert(payload).second) {
        std::string who = payload;
        const auto field = [&](const char* key) {
            const std::string k = std::string("\"") + key + "\":";
            const auto at = payload.find(k);
            if (at == std::string::npos)
                return std::string("?");
            const auto from = at + k.size() + (payload[at + k.size()] == '"' ? 1 : 0);
            return payload.substr(from, payload.find_first_of("\",}", from) - from);
        };
        // The network's words, shown as text: nothing in them reaches the terminal as a command.
        p->tell(MqttEvent::Kind::Shared,
                "on " + ShownText(field("host"), 64) + ", process " + ShownText(field("pid"), 16));
        // The other run hears of this one too, once.
        p->runDue_ = true;
    }
}

} // namespace kivo
