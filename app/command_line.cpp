#include "app/command_line.h"

#include "platform/time_text.h"

#include <charconv>

namespace kivo {

const char* const UsageText =
    "Usage: kivo [options]\n"
    "Kivo reads a temperature sensor through the sound card's input.\n"
    "\n"
    "  (no option)              open the instrument's window on the default sound input\n"
    "  --input SOURCE           where the signal comes from:\n"
    "                             default           the system's default sound input, followed\n"
    "                                               when it changes\n"
    "                             NAME              a sound input by its name or description\n"
    "                             simulate[:C]      a simulated sensor at C degrees (25)\n"
    "                             simulate:C~S      ... swinging S degrees either side\n"
    "                             FILE.wav          a 44100 Hz sound file, looped, in real time\n"
    "  --start                  press Start as soon as the window is up\n"
    "  --settings FILE          the calibration file (default: Kivo.txt in the current folder)\n"
    "  --list-inputs            list the sound inputs: name, description, which one is\n"
    "                           the default, which are monitors of what the computer plays\n"
    "  --analyse SOURCE         print one CSV line per block instead of opening the window;\n"
    "                           SOURCE as for --input (a file is read as fast as it goes)\n"
    "  --blocks N               with --analyse: stop after N blocks\n"
    "  --invert                 with --analyse: invert the signal\n"
    "  --record SOURCE          log the temperature without the window, a line per sample\n"
    "                           with its time; SOURCE as for --input\n"
    "  --every H:M:S            with --record: the time between samples (needed)\n"
    "  --for H:M:S              with --record: stop after this long; else Ctrl+C stops it\n"
    "  --out FILE               with --record: write to FILE instead of the standard output;\n"
    "                           an earlier log there is continued, never replaced; date\n"
    "                           fields such as %Y-%m in FILE start a new file each month\n"
    "  --alarm-below T          with --record: an alarm when the reading stays below T\n"
    "                           degrees for 10 s (it ends 0.5 degrees above T)\n"
    "  --alarm-above T          with --record: the same above T\n"
    "  --alarm-quiet H:M:S      with --record: an alarm when no true reading came for this\n"
    "                           long (0:1:0 when another alarm option is given)\n"
    "  --on-alarm PROGRAM       with --record: run PROGRAM at each start and end of an alarm,\n"
    "                           with EVENT TEMPERATURE TIME as its arguments\n"
    "  --mqtt URL               publish each reading to an MQTT broker (mqtt://HOST[:PORT],\n"
    "                           mqtts:// with TLS), with Home Assistant's discovery; the\n"
    "                           user and password come from KIVO_MQTT_USER and\n"
    "                           KIVO_MQTT_PASSWORD, or from --mqtt-password-file\n"
    "  --mqtt-topic PREFIX      the topics' prefix (default: kivo/HOSTNAME)\n"
    "  --mqtt-ca FILE           with mqtts://: the certificate authority to check the broker\n"
    "  --mqtt-password-file FILE  the user name and the password, a line each\n"
    "  --help                   show this text\n"
    "  -style NAME, -reverse, -geometry WxH+X+Y, -platform NAME ...\n"
    "                           Qt's own options, for the window\n";

namespace {

// Qt's own options, which QApplication takes out of the arguments in window
// mode: those that are followed by a value, and those that are not.
bool IsQtOption(const std::string& a, bool& takesValue)
{
    static const char* const withValue[] = {"-style",         "-stylesheet",  "-platform",   "-platformpluginpath",
                                            "-platformtheme", "-plugin",      "-geometry",   "-qwindowgeometry",
                                            "-qwindowtitle",  "-qwindowicon", "-display",    "-title",
                                            "-name",          "-session",     "-font",       "-fn",
                                            "-background",    "-bg",          "-foreground", "-fg",
                                            "-button",        "-btn",         "-visual",     "-im"};
    static const char* const alone[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    for (const char* o : withValue)
        if (a == o) {
            takesValue = true;
            return true;
        }
    takesValue = false;
    for (const char* o : alone)
        if (a == o)
            return true;
    return a.rfind("-style=", 0) == 0 || a.rfind("-stylesheet=", 0) == 0 || a.rfind("-qmljsdebugger=", 0) == 0;
}

} // namespace

bool ParseDuration(const std::string& text, std::int64_t& ms)
{
    std::int64_t parts[3];
    int count = 0;
    if (!SplitTimeParts(text, ":", parts, count))
        return false;
    // The last part is seconds, the one before it minutes.
    std::int64_t h = 0, m = 0, s = parts[count - 1];
    if (count >= 2)
        m = parts[count - 2];
    if (count == 3)
        h = parts[0];
    if ((count >= 2 && s > 59) || (count == 3 && m > 59))
        return false;
    ms = ((h * 60 + m) * 60 + s) * 1000;
    return true;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine cl;
    auto fail = [&](const std::string& why) {
        cl.error = why;
        return cl;
    };
    std::string inputText;
    std::string recordSource;
    bool inputGiven = false;
    bool recordExtras = false;
    bool everyGiven = false;
    std::string qtOption; // the last one given: Qt reads them all
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--start") {
            cl.start = true;
        } else if (a == "--settings") {
            if (!value(cl.settings) || cl.settings.empty())
                return fail("--settings needs a file name");
        } else if (a == "--list-inputs") {
            cl.listInputs = true;
        } else if (a == "--input") {
            if (!value(inputText))
                return fail("--input needs a source: default, simulate:C, a WAV file or an input's name");
            inputGiven = true;
        } else if (a == "--analyse" || a == "--analyze") {
            cl.analyse = true;
            if (!value(cl.analyseOptions.source))
                return fail("--analyse needs a source: a WAV file, simulate:C or default");
        } else if (a == "--blocks") {
            std::string v;
            if (!value(v))
                return fail("--blocks needs a number");
            long long n = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 0)
                return fail("'" + v + "' is not a number of blocks");
            cl.analyseOptions.blocks = n;
        } else if (a == "--record") {
            cl.record = true;
            if (!value(recordSource))
                return fail("--record needs a source: default, simulate:C, a WAV file or an input's name");
        } else if (a == "--every") {
            std::string v;
            if (!value(v))
                return fail("--every needs the time between samples, as hours:minutes:seconds");
            if (!ParseDuration(v, cl.recordOptions.everyMs) || cl.recordOptions.everyMs < 1000)
                return fail("'" + v +
                            "' is not a valid time between samples: give hours:minutes:seconds, at least 0:0:1");
            recordExtras = true;
            everyGiven = true;
        } else if (a == "--for") {
            std::string v;
            if (!value(v))
                return fail("--for needs the recording time, as hours:minutes:seconds");
            if (!ParseDuration(v, cl.recordOptions.forMs) || cl.recordOptions.forMs == 0)
                return fail("'" + v + "' is not a valid recording time: give hours:minutes:seconds, at least 0:0:1");
            recordExtras = true;
        } else if (a == "--out") {
            if (!value(cl.recordOptions.out) || cl.recordOptions.out.empty())
                return fail("--out needs a file name");
            recordExtras = true;
        } else if (a == "--alarm-below" || a == "--alarm-above") {
            std::string v;
            double t = 0;
            const bool got = value(v);
            const auto r = std::from_chars(v.data(), v.data() + v.size(), t);
            if (!got || v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size())
                return fail(a + " needs a temperature in degrees Celsius, such as 4.5 or -18");
            (a == "--alarm-below" ? cl.recordOptions.alarms.low : cl.recordOptions.alarms.high) = t;
            cl.recordOptions.alarmsOn = recordExtras = true;
        } else if (a == "--alarm-quiet") {
            std::string v;
            std::int64_t ms = 0;
            if (!value(v) || !ParseDuration(v, ms) || ms < 1000)
                return fail("'" + v +
                            "' is not a valid time for --alarm-quiet: give hours:minutes:seconds, at least 0:0:1");
            cl.recordOptions.alarms.quietMs = ms;
            cl.recordOptions.alarmsOn = recordExtras = true;
        } else if (a == "--on-alarm") {
            if (!value(cl.recordOptions.onAlarm) || cl.recordOptions.onAlarm.empty())
                return fail("--on-alarm needs a program to run");
            cl.recordOptions.alarmsOn = recordExtras = true;
        } else if (a == "--mqtt" || a == "--mqtt-ca" || a == "--mqtt-password-file" || a == "--mqtt-topic") {
            std::string v;
            if (!value(v) || v.empty())
                return fail(a + (a == "--mqtt"         ? " needs a broker's address, such as mqtt://localhost"
                                 : a == "--mqtt-topic" ? " needs a topic"
                                                       : " needs a file name"));
            (a == "--mqtt"         ? cl.mqtt.url
             : a == "--mqtt-ca"    ? cl.mqtt.caFile
             : a == "--mqtt-topic" ? cl.mqtt.topic
                                   : cl.mqtt.passwordFile) = v;
        } else if (a == "--invert") {
            cl.analyseOptions.invert = true;
        } else if (bool takesValue = false; IsQtOption(a, takesValue)) {
            std::string v;
            if (takesValue && !value(v))
                return fail(a + " needs a value");
            qtOption = a;
        } else {
            return fail("unknown option '" + a + "'");
        }
    }
    if (cl.analyse && inputGiven)
        return fail("--analyse names its own source; leave out --input");
    if (cl.record && inputGiven)
        return fail("--record names its own source; leave out --input");
    if (cl.record && cl.analyse)
        return fail("--record and --analyse are two ways to run; choose one");
    if (!qtOption.empty() && (cl.record || cl.analyse || cl.listInputs))
        return fail("'" + qtOption + "' is one of Qt's options for the window; it does not go with " +
                    (cl.record    ? "--record"
                     : cl.analyse ? "--analyse"
                                  : "--list-inputs"));
    if (recordExtras && !cl.record)
        return fail("--every, --for, --out and the alarm options go with --record");
    if (cl.record && !everyGiven)
        return fail("--record needs --every, the time between samples (for example --every 0:1:0)");
    cl.analyseOptions.settings = cl.settings;
    cl.recordOptions.settings = cl.settings;
    cl.recordOptions.mqtt = cl.mqtt;
    if (cl.mqtt.url.empty() && (!cl.mqtt.caFile.empty() || !cl.mqtt.passwordFile.empty() || !cl.mqtt.topic.empty()))
        return fail("--mqtt-ca, --mqtt-password-file and --mqtt-topic go with --mqtt");
    if (!cl.mqtt.url.empty() && cl.analyse)
        return fail("--mqtt goes with the window or --record");
    const std::string& source = cl.analyse ? cl.analyseOptions.source : cl.record ? recordSource : inputText;
    std::string why;
    if (!ParseInputChoice(source, cl.input, why))
        return fail(why);
    return cl;
}

} // namespace kivo
