/*
 * Sends each sample to an MQTT broker as retained JSON and reports changes of the connection
 * through a callback. start() checks address, topic and credentials, sets up the libmosquitto
 * client and starts its network thread; publish() then stores the newest state and hands it to the
 * client. On each successful connection onConnect() calls announce(), which sends the discovery
 * messages, "online" and the stored state again. The state and the flags for what has been said
 * are shared by both threads under mutex_, while the topic and id strings are set before the
 * thread starts and only read afterwards.
 */
#include "app/mqtt_publisher.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QSysInfo>

#include <mosquitto.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kivo {

namespace {

// Topic levels and ids: letters, digits, '-' and '_' only.
std::string plain(std::string s)
{
    // Works byte by byte, so "my pc.lan" becomes "my_pc_lan"; the cast is needed because isalnum
    // is undefined for negative char values.
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return s.empty() ? std::string("kivo") : s;
}

// Control characters are dropped rather than escaped, since JSON forbids them raw inside a string.
// The unsigned comparison lets the bytes of UTF-8 text through, which would count as below 32
// where char is signed.
std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 32)
            out += c;
    }
    return out + "\"";
}

} // namespace

Result<MqttAddress> ParseMqttUrl(const std::string& url)
{
    const Failure refused{"'" + url +
                          "' is not a broker's address: give mqtt://HOST or mqtt://HOST:PORT (mqtts:// for TLS)"};
    MqttAddress address;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        address.tls = true;
        rest = url.substr(8);
    } else {
        return refused;
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    address.port = address.tls ? 8883 : 1883;
    const auto colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']') == std::string::npos) {
        const std::string p = rest.substr(colon + 1);
        // The order of these tests matters: std::stoi throws on empty or non-numeric text, and at
        // most five digits keep it from overflowing. Port 0 and everything above 65535 are
        // refused.
        if (p.empty() || p.size() > 5 || !std::all_of(p.begin(), p.end(), ::isdigit) || std::stoi(p) == 0 ||
            std::stoi(p) > 65535)
            return refused;
        address.port = std::stoi(p);
        rest.erase(colon);
    }
    // Runs after the port is cut off, so ":1883" alone is refused for its empty host. A path or a
    // "user@" part is refused too, because neither would be used.
    if (rest.empty() || rest.find_first_of("/@ ") != std::string::npos)
        return refused;
    address.host = rest;
    return address;
}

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
    // mosq_ is null until start() gets as far as making the client, so a publisher refused earlier
    // has nobody to tell.
    if (!mosq_)
        return;
    // A clean end is no death: the broker sends no will, so say it here.
    const std::string offline = "offline";
    mosquitto_publish(mosq_.get(), nullptr, (topic_ + "/availability").c_str(), static_cast<int>(offline.size()),
                      offline.data(), 1, true);
    // Disconnecting comes before loop_stop, which without force waits for the network thread to
    // end by itself. After it no callback can reach this object, and the members can go; mosq_ is
    // declared after library_ and so is destroyed before the library's cleanup.
    mosquitto_disconnect(mosq_.get());
    mosquitto_loop_stop(mosq_.get(), false);
}

namespace {
struct Credentials {
    std::string user, password;
};

// Secrets never on the command line, where ps shows them: the environment's,
// or a file's (the user name, then the password, a line each).
Result<Credentials> ReadCredentials(const std::string& passwordFile)
{
    Credentials c;
    if (const char* u = std::getenv("KIVO_MQTT_USER"))
        c.user = u;
    if (const char* p = std::getenv("KIVO_MQTT_PASSWORD"))
        c.password = p;
    // A password file, when given, replaces both values from the environment; both of its lines
    // must be there, or the read fails.
    if (passwordFile.empty())
        return c;
    std::ifstream in(passwordFile);
    if (!in || !std::getline(in, c.user) || !std::getline(in, c.password))
        return Failure{"cannot read a user name and a password, a line each, from '" + passwordFile + "'"};
    // A file with CRLF line ends leaves a '\r' that would otherwise count as part of the name or
    // password.
    for (std::string* s : {&c.user, &c.password})
        if (!s->empty() && s->back() == '\r')
            s->pop_back();
    return c;
}
} // namespace

Result<> MqttPublisher::start()
{
    const auto address = ParseMqttUrl(options_.url);
    if (!address)
        return Failure{address.why()};
    host_ = address->host;
    port_ = address->port;
    const bool tls = address->tls;
    where_ = host_ + ":" + std::to_string(port_);
    const std::string machine = plain(QSysInfo::machineHostName().toStdString());
    topic_ = options_.topic.empty() ? "kivo/" + machine : options_.topic;
    // Wildcards are legal only in subscriptions; a broker would not accept a publish to such a
    // topic.
    if (topic_.find_first_of("+#") != std::string::npos || topic_.empty())
        return Failure{"'" + topic_ + "' cannot be a topic: + and # are wildcards"};
    // "/state" and "/availability" are appended later, so a trailing slash would make an empty
    // topic level.
    while (topic_.size() > 1 && topic_.back() == '/')
        topic_.pop_back();
    // The id takes what follows the first slash: "home/cellar/temp" gives "kivo_cellar_temp", and
    // "lab", which has no slash, gives "kivo_lab". Unlike the client id below it has no random
    // part, so the hub finds the same device again after a restart.
    id_ = "kivo_" + plain(topic_.substr(topic_.find('/') == std::string::npos ? 0 : topic_.find('/') + 1));

    const Result<Credentials> credentials = ReadCredentials(options_.passwordFile);
    if (!credentials)
        return Failure{credentials.why()};
    const std::string& user = credentials->user;
    const std::string& password = credentials->password;

    library_.emplace();
    // A client id of its own: two runs with the same one would throw each other off.
    const std::string client = "kivo-" + id_ + "-" + std::to_string(QRandomGenerator::global()->bounded(1000000));
    // `this` comes back as `self` in every callback, which is one reason the class cannot be
    // copied. True asks for a clean session, fitting a client id that changes with each run.
    mosq_.reset(mosquitto_new(client.c_str(), true, this));
    if (!mosq_)
        return Failure{"cannot make an MQTT client"};
    mosquitto_connect_callback_set(mosq_.get(), &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(mosq_.get(), &MqttPublisher::onDisconnect);
    // A first connection that fails past its socket (a certificate not
    // trusted) reaches no other callback: libmosquitto's log tells it.
    mosquitto_log_callback_set(mosq_.get(), [](mosquitto*, void* self, int level, const char* text) {
        if (level == MOSQ_LOG_ERR && text != nullptr)
            static_cast<MqttPublisher*>(self)->unreachable(text);
    });
    const std::string offline = "offline";
    // The will travels in the connect request, so it has to be set before connecting. It is
    // retained on the same topic where announce() says "online", so the later of the two stands.
    mosquitto_will_set(mosq_.get(), (topic_ + "/availability").c_str(), static_cast<int>(offline.size()),
                       offline.data(), 1, true);
    mosquitto_reconnect_delay_set(mosq_.get(), 1, 30, true);
    // Without a user name the connection is anonymous, even if a password was given.
    if (!user.empty() && mosquitto_username_pw_set(mosq_.get(), user.c_str(),
                                                   password.empty() ? nullptr : password.c_str()) != MOSQ_ERR_SUCCESS)
        return Failure{"the MQTT user name or password cannot be used"};
    if (tls) {
        const char* file = options_.caFile.empty() ? nullptr : options_.caFile.c_str();
        // A given CA file is the only source of trusted certificates; without one the system's
        // directory is used.
        if (mosquitto_tls_set(mosq_.get(), file, file ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr) !=
            MOSQ_ERR_SUCCESS)
            return Failure{"cannot use '" + options_.caFile + "' to check the broker's certificate"};
    } else if (!options_.caFile.empty()) {
        return Failure{"--mqtt-ca goes with an mqtts:// address"};
    }
    // Connecting happens on libmosquitto's thread, and again after every loss.
    startedAt_ = std::chrono::steady_clock::now();
    // A failure here is told as an event and does not make start() fail; only errors in the
    // options or the client's setup do.
    if (const int rc = mosquitto_connect_async(mosq_.get(), host_.c_str(), port_, 30); rc != MOSQ_ERR_SUCCESS)
        unreachable(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
    if (mosquitto_loop_start(mosq_.get()) != MOSQ_ERR_SUCCESS)
        return Failure{"cannot start the MQTT client's thread"};
    return {};
}

// For 21.456 degrees this gives "temperature":21.46; without a temperature the field is a bare
// null, so the JSON stays valid and keeps the same keys.
std::string MqttPublisher::StateJson(const TimedSample& s, const std::string& alarm)
{
    char temp[32] = "null";
    if (s.temperature)
        std::snprintf(temp, sizeof temp, "%.2f", *s.temperature);
    return "{\"time\":\"" + IsoLocalTime(UtcMsToCivil(s.utcMs, s.utcOffsetMinutes)) + "\",\"temperature\":" + temp +
           ",\"valid\":" + (s.valid ? "true" : "false") + ",\"alarm\":" + jsonText(alarm) + "}";
}

void MqttPublisher::publish(const TimedSample& sample, const std::string& alarm)
{
    // state_ is stored before sending, so a connection made in between finds this sample in
    // announce(). The lock covers only the copy, because connectedOnce() and unreachable() take
    // the same non-recursive mutex.
    const std::string json = StateJson(sample, alarm);
    {
        const std::lock_guard lock(mutex_);
        state_ = json;
    }
    // A broker that never answers gives no callback at all: said from here.
    if (!connectedOnce() && std::chrono::steady_clock::now() - startedAt_ > UnansweredConnect)
        unreachable("no answer in " + std::to_string(UnansweredConnect.count()) + " s");
    // Not connected: it goes out with the next connection.
    mosquitto_publish(mosq_.get(), nullptr, (topic_ + "/state").c_str(), static_cast<int>(json.size()), json.data(), 1,
                      true);
}

// Runs on the network thread after each successful connection, so a broker that has lost its
// retained messages gets them all again. The three configs share one device identifier and one
// state topic, and each picks its value from the JSON with its own template.
void MqttPublisher::announce()
{
    const std::string device = "\"device\":{\"identifiers\":[" + jsonText(id_) +
                               "],\"name\":" + jsonText("Kivo " + topic_) +
                               ",\"manufacturer\":\"Kivo\",\"model\":\"sound-card thermometer\"}";
    const std::string common = "\"state_topic\":" + jsonText(topic_ + "/state") +
                               ",\"availability_topic\":" + jsonText(topic_ + "/availability") +
                               ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"," + device;
    // The alarm sensor is OFF only for the exact text "none", so publish() must be given that word
    // when there is no alarm. "online" stands last and replaces a retained "offline".
    const std::pair<std::string, std::string> configs[] = {
        {"homeassistant/sensor/" + id_ + "/temperature/config",
         "{\"name\":\"Temperature\",\"unique_id\":" + jsonText(id_ + "_temperature") +
             ",\"device_class\":\"temperature\",\"unit_of_measurement\":\"°C\",\"state_class\":\"measurement\","
             "\"value_template\":\"{{ value_json.temperature }}\"," +
             common + "}"},
        {"homeassistant/binary_sensor/" + id_ + "/valid/config",
         "{\"name\":\"Signal valid\",\"unique_id\":" + jsonText(id_ + "_valid") +
             ",\"value_template\":\"{{ 'ON' if value_json.valid else 'OFF' }}\"," + common + "}"},
        {"homeassistant/binary_sensor/" + id_ + "/alarm/config",
         "{\"name\":\"Alarm\",\"unique_id\":" + jsonText(id_ + "_alarm") +
             ",\"device_class\":\"problem\",\"value_template\":\"{{ 'OFF' if value_json.alarm == 'none' else 'ON' "
             "}}\"," +
             common + "}"},
        {topic_ + "/availability", "online"},
    };
    for (const auto& [topic, payload] : configs)
        mosquitto_publish(mosq_.get(), nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                          true);
    std::string state;
    {
        const std::lock_guard lock(mutex_);
        state = state_;
    }
    // Empty until the first publish(), when there is no state to repeat.
    if (!state.empty())
        mosquitto_publish(mosq_.get(), nullptr, (topic_ + "/state").c_str(), static_cast<int>(state.size()),
                          state.data(), 1, true);
}

bool MqttPublisher::connectedOnce()
{
    const std::lock_guard lock(mutex_);
    return connectedOnce_;
}

// Called from either thread, without mutex_ held. It shares refusedSaid_ with onConnect(), so
// repeated failures of either kind give one message; once a connection has stood, Lost and Back
// take over.
void MqttPublisher::unreachable(const std::string& why)
{
    const std::lock_guard lock(mutex_);
    if (refusedSaid_ || connectedOnce_)
        return;
    refusedSaid_ = true;
    tell(MqttEvent::Kind::Unreachable, why);
}

// told_ runs while mutex_ is locked, so it must not call publish() directly: that would wait for
// the same mutex forever.
void MqttPublisher::tell(MqttEvent::Kind kind, const std::string& detail)
{
    if (told_)
        told_(MqttEvent{kind, where_, topic_, detail});
}

// Both callbacks run on libmosquitto's thread: they send and tell, nothing more.
void MqttPublisher::onConnect(mosquitto*, void* self, int rc)
{
    auto* p = static_cast<MqttPublisher*>(self);
    {
        // This block ends before announce(), which locks mutex_ itself.
        const std::lock_guard lock(p->mutex_);
        if (rc != 0) {
            if (!p->refusedSaid_)
                p->tell(MqttEvent::Kind::Refused, mosquitto_connack_string(rc));
            p->refusedSaid_ = true;
            return;
        }
        // The first success is Publishing; a later one is Back only if a loss was told, so each
        // Back answers a Lost. Clearing the flags afterwards lets the next loss or refusal be told
        // again.
        if (!p->connectedOnce_)
            p->tell(MqttEvent::Kind::Publishing);
        else if (p->lostSaid_)
            p->tell(MqttEvent::Kind::Back);
        p->connectedOnce_ = true;
        p->lostSaid_ = p->refusedSaid_ = false;
    }
    p->announce();
}

// rc is 0 when the destructor asked for the disconnect. Before any connection has stood there is
// nothing to lose, and failures are told as Refused or Unreachable instead.
void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc)
{
    auto* p = static_cast<MqttPublisher*>(self);
    const std::lock_guard lock(p->mutex_);
    if (rc == 0 || p->lostSaid_ || !p->connectedOnce_)
        return; // asked for, or already said
    p->lostSaid_ = true;
    p->tell(MqttEvent::Kind::Lost);
}

} // namespace kivo
