// SPDX-License-Identifier: GPL-3.0-or-later
// The hub's settings from the command line and the password file, checked
// before anything connects.
#include "hub/mqtt_publisher.h"

#include "hub/mqtt_text.h"
#include "platform/secret_file.h"
#include "platform/shown_text.h"

#include <mosquitto.h>

#include <cstdlib>

namespace kivo {

using detail::lowerFirst;
using detail::plain;

Result<MqttAddress> ParseMqttUrl(const std::string& url)
{
    const Failure refused{Fault::Invalid,
                          "'" + url +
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
    // Set once the scheme is known and before the port is looked for, so that an explicit port
    // replaces it.
    address.port = address.tls ? 8883 : 1883;
    const auto colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']') == std::string::npos) {
        const std::string p = rest.substr(colon + 1);
        // The length is tested before std::stoi runs: five digits make at most 99999, which an int
        // holds, and the range test then refuses 0 and whatever is above 65535.
        if (p.empty() || p.size() > 5 || !std::all_of(p.begin(), p.end(), ::isdigit) || std::stoi(p) == 0 ||
            std::stoi(p) > 65535)
            return refused;
        address.port = std::stoi(p);
        rest.erase(colon);
    }
    // An '@' is refused because a user name or password has no place in the address: they come
    // from ReadMqttCredentials. A second trailing slash or a path fails here too.
    if (rest.empty() || rest.find_first_of("/@ ") != std::string::npos)
        return refused;
    address.host = rest;
    return address;
}

// Gives back the cleaned prefix, not the one given: kivo/lab// becomes kivo/lab, so a level
// appended after a slash leaves no empty level between. Refusals quote the text as it was given.
Result<std::string> CheckMqttTopic(const std::string& given)
{
    std::string topic = given;
    // Stops at one character, so a prefix of nothing but slashes ends as "/" and is refused as
    // empty below.
    while (topic.size() > 1 && topic.back() == '/')
        topic.pop_back();
    const auto refuse = [&](const std::string& why) {
        return Failure{Fault::Invalid, "'" + ShownText(given) + "' cannot be a topic: " + why};
    };
    if (topic.empty() || topic == "/")
        return refuse("it is empty");
    if (topic.find_first_of("+#") != std::string::npos)
        return refuse("+ and # are wildcards");
    if (topic[0] == '$')
        return refuse("topics that start with $ are the broker's own");
    // The broker's own test of UTF-8: it refuses overlong forms and surrogates too.
    if (mosquitto_validate_utf8(topic.c_str(), static_cast<int>(topic.size())) != MOSQ_ERR_SUCCESS ||
        std::any_of(topic.begin(), topic.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }))
        return refuse("it holds a control character or is not UTF-8");
    // Counts bytes, not characters: a prefix of two-byte letters reaches the limit after 100 of
    // them.
    if (topic.size() > 200)
        return refuse("it is longer than 200 bytes");
    return topic;
}

std::string MqttPublisher::DeviceId(const std::string& topic)
{
    // The default prefix kivo/HOST keeps the id it always had, kivo_HOST.
    const std::string rest = topic.rfind("kivo/", 0) == 0 ? topic.substr(5) : topic;
    // kivo/lab.pc gives kivo_lab_pc, and home/kivo gives kivo_home_kivo.
    return "kivo_" + plain(rest);
}

// Without a file the environment is asked, and a variable that is not set leaves its field empty
// without a refusal. A file must hold a line break and a user name; the password may be empty, and
// lines after the second are ignored.
Result<MqttCredentials> ReadMqttCredentials(const std::string& passwordFile)
{
    MqttCredentials c;
    if (passwordFile.empty()) {
        // Secrets never on the command line, where ps shows them.
        if (const char* u = std::getenv("KIVO_MQTT_USER"))
            c.user = u;
        if (const char* p = std::getenv("KIVO_MQTT_PASSWORD"))
            c.password = p;
        return c;
    }
    const Failure unreadable{Fault::Io,
                             "cannot read a user name and a password, a line each, from '" + passwordFile + "'"};
    const Result<SecretFile> file = ReadSecretFile(passwordFile, 4096);
    if (!file) {
        switch (file.failure().fault) {
        case Fault::NotPlain:
            return Failure{Fault::NotPlain,
                           "'" + passwordFile + "' is not a plain file: the user name and the password go in one"};
        case Fault::Unreadable:
            return Failure{Fault::Unreadable,
                           "'" + passwordFile + "' is longer than 4 KB: it should hold a user name and a password"};
        // lowerFirst lets the reader's reason follow the colon as part of one sentence, without
        // its full stop.
        default: return Failure{file.failure().fault, unreadable.why + ": " + lowerFirst(file.why())};
        }
    }
    c.readableByOthers = file->readableByOthers;
    const std::string& text = file->text;
    const auto end = text.find('\n');
    // One line without a line break is refused, not taken as a user name without a password.
    if (end == std::string::npos)
        return unreadable;
    c.user = text.substr(0, end);
    const auto end2 = text.find('\n', end + 1);
    // For "ada\nsecret\n" end is 3 and end2 is 10, so 6 characters are taken from position 4.
    // Without a second line break the password runs to the end of the text.
    c.password = text.substr(end + 1, end2 == std::string::npos ? std::string::npos : end2 - end - 1);
    for (std::string* s : {&c.user, &c.password})
        if (!s->empty() && s->back() == '\r')
            s->pop_back();
    // Tested after the '\r' is gone, so a first line of only "\r\n" counts as empty too.
    if (c.user.empty())
        return unreadable;
    return c;
}

} // namespace kivo
