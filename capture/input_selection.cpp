// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/input_selection.h"
#include "platform/shown_text.h"

#include "capture/simulated_sensor.h"
#include "capture/system_input.h"
#include "capture/wav_file_source.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace kivo {

namespace {
// The whole text must be a number: "20x" and an empty text fail because the parse has to end
// exactly at `end`. from_chars accepts "inf" and "nan", so isfinite turns those away.
bool parseNumber(const std::string& text, double& out)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

// "C" or "C~S": a temperature within reach of the sensor and its swing.
bool parseSimulated(const std::string& text, double& celsius, double& swing)
{
    const auto tilde = text.find('~');
    // Without a '~' the substring runs to the end of the text and `swing` keeps the value the
    // caller gave it. "25~3" gives 25 and 3; "25~" fails on its empty second half.
    bool ok = parseNumber(text.substr(0, tilde), celsius);
    if (ok && tilde != std::string::npos)
        ok = parseNumber(text.substr(tilde + 1), swing);
    return ok && celsius >= -50 && celsius <= 150 && std::fabs(swing) <= 100;
}

// A path to something, or a name with a sound file's ending: such a text is
// meant as a file, and a wrong one gets the file's own sentence rather than
// the report of a sound input that does not exist.
bool looksLikeFile(const std::string& text)
{
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling link still counts as a file. With `ec`
    // a failed lookup throws nothing and simply does not count as existing.
    if (std::filesystem::exists(std::filesystem::symlink_status(text, ec)))
        return true;
    // '/' everywhere, and the system's own separator ('\\' on Windows).
    if (text.find('/') != std::string::npos ||
        text.find(static_cast<char>(std::filesystem::path::preferred_separator)) != std::string::npos)
        return true;
    std::string ext = std::filesystem::path(text).extension().string();
    // tolower is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {".wav", ".wave", ".flac", ".ogg", ".oga", ".opus", ".aif", ".aiff", ".aifc", ".au",
                              ".snd", ".caf", ".w64", ".rf64", ".mp3"})
        if (ext == known)
            return true;
    return false;
}
} // namespace

// The simulator words are tried before the file test, so a file called "simulate" has to be given
// as "./simulate".
Result<InputChoice> ParseInputChoice(const std::string& text)
{
    InputChoice choice;
    if (text.empty() || text == "default")
        return choice;
    static const std::pair<const char*, SensorCircuit> simulators[] = {
        {"simulate", SensorCircuit::Design},
        {"simulate-ntc", SensorCircuit::NtcR1},
        {"simulate-ntc-r1", SensorCircuit::NtcR1},
        {"simulate-ntc-r2", SensorCircuit::NtcR2},
    };
    for (const auto& [word, circuit] : simulators) {
        const std::string name = word;
        // The word must stand alone or be followed by ':', so "simulate-ntc:20" is not taken by
        // the shorter "simulate".
        if (text != name && text.rfind(name + ":", 0) != 0)
            continue;
        choice.kind = InputChoice::Kind::Simulate;
        choice.circuit = circuit;
        if (text == name)
            return choice;
        const std::string value = text.substr(name.size() + 1);
        const auto comma = value.find(',');
        // "simulate:20~2,30" splits at the comma: 20 with swing 2 for the first sensor, 30 with
        // the default swing for the second. A second comma fails as part of the number after the
        // first.
        bool ok = parseSimulated(value.substr(0, comma), choice.celsius, choice.swing);
        if (ok && comma != std::string::npos) {
            choice.sensors = 2;
            ok = parseSimulated(value.substr(comma + 1), choice.celsius2, choice.swing2);
        }
        if (!ok)
            return Failure{Fault::Invalid, "'" + ShownText(text) + "' is not a simulated temperature: use " + name +
                                               ":CELSIUS (-50 to 150), optionally " + name + ":CELSIUS~SWING, and " +
                                               name + ":CELSIUS,CELSIUS for two sensors"};
        return choice;
    }
    if (looksLikeFile(text))
        choice.kind = InputChoice::Kind::File;
    // A system input's name is not checked here; an unknown one passes as a valid choice.
    choice.name = text;
    return choice;
}

int ChannelRead(const InputChoice& choice)
{
    // A negative channel becomes 0 here, while the system input gets it unchanged, since -1 there
    // means a mono recording.
    return choice.sensors == 2 ? BothChannels : std::max(choice.channel, 0);
}

int DeliveryFor(InputUse use)
{
    switch (use) {
    case InputUse::Analyse: return 1;
    case InputUse::Window: return 3;
    case InputUse::Record: return 4;
    }
    return 1;
}

SourceFactory MakeSourceFactory(const InputChoice& choice)
{
    switch (choice.kind) {
    case InputChoice::Kind::Simulate:
        // The return type is spelled out because the two branches make different pointer types.
        // The choice is captured by copy, so the factory does not depend on the caller's object.
        return [c = choice]() -> std::unique_ptr<InputSource> {
            if (c.sensors == 2)
                return std::make_unique<SimulatedSensorPair>(c.celsius, c.swing, c.celsius2, c.swing2,
                                                             c.blocksPerDelivery, c.circuit);
            return std::make_unique<SimulatedSensor>(c.celsius, c.swing, c.blocksPerDelivery, c.circuit);
        };
    case InputChoice::Kind::File:
        return [c = choice] { return std::make_unique<WavFileSource>(c.name, c.blocksPerDelivery, ChannelRead(c)); };
    case InputChoice::Kind::System: break;
    }
    return [c = choice] {
        return MakeSystemInput(c.name, c.blocksPerDelivery, {}, c.sensors == 2 ? BothChannels : c.channel);
    };
}

} // namespace kivo
