#include "capture/input_selection.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

// The parsing of the --input text, apart from the sources it makes: the file
// analysis links it without the sound system.
namespace kivo {

namespace {
bool parseNumber(const std::string& text, double& out)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

// A path to something, or a name with a sound file's ending: such a text is
// meant as a file, and a wrong one gets the file's own sentence rather than
// the report of a sound input that does not exist.
bool looksLikeFile(const std::string& text)
{
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(text, ec)))
        return true;
    if (text.find('/') != std::string::npos)
        return true;
#ifdef _WIN32
    if (text.find('\\') != std::string::npos)
        return true;
#endif
    std::string ext = std::filesystem::path(text).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {".wav", ".wave", ".flac", ".ogg", ".oga", ".opus", ".aif", ".aiff", ".aifc", ".au",
                              ".snd", ".caf", ".w64", ".rf64", ".mp3"})
        if (ext == known)
            return true;
    return false;
}
} // namespace

bool ParseInputChoice(const std::string& text, InputChoice& choice, std::string& error)
{
    choice = InputChoice{};
    if (text.empty() || text == "default")
        return true;
    if (text == "simulate" || text.rfind("simulate:", 0) == 0) {
        choice.kind = InputChoice::Kind::Simulate;
        if (text == "simulate")
            return true;
        std::string value = text.substr(9);
        const auto tilde = value.find('~');
        bool ok = parseNumber(value.substr(0, tilde), choice.celsius);
        if (ok && tilde != std::string::npos)
            ok = parseNumber(value.substr(tilde + 1), choice.swing);
        if (!ok || choice.celsius < -50 || choice.celsius > 150 || std::fabs(choice.swing) > 100) {
            error = "'" + text +
                    "' is not a simulated temperature: use simulate:CELSIUS (-50 to 150), "
                    "optionally simulate:CELSIUS~SWING";
            return false;
        }
        return true;
    }
    if (looksLikeFile(text)) {
        choice.kind = InputChoice::Kind::File;
        choice.name = text;
        return true;
    }
    choice.name = text;
    return true;
}

} // namespace kivo
