// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"
#include "platform/shown_text.h"

#include "platform/time_text.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace kivo {

// Turns the argument list into a run mode and a set of checked options, or into a failure with a
// sentence for the user. ReadCommandLine lets Parse match the words against one table of options,
// takes the mode from what was found, and has OptionsOf fill a CommandLine group by group,
// stopping at the first refusal. The order matters: the checks of mode and empty values come
// first, and the source is read last because it is compared with alarm limits and MQTT options
// already read. The usage text is kept by hand, so a change to the table needs one here too.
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
    "  --channel left|right     of a stereo input or sound file, the channel measured\n"
    "                           (without it: a file's first channel, an input in mono)\n"
    "  --sensors 2              two sensors, one on each channel of a stereo input or file;\n"
    "                           simulate:C1,C2 is two simulated sensors\n"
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
    "  --alarm-above T          with --record: the same above T; 2:T sets the second sensor's\n"
    "  --alarm-quiet H:M:S      with --record: an alarm when no true reading came for this\n"
    "                           long (0:1:0 when another alarm option is given)\n"
    "  --on-alarm PROGRAM       with --record: run PROGRAM at each start and end of an alarm,\n"
    "                           with EVENT TEMPERATURE TIME as its arguments\n"
    "  --take-point C           take a calibration point at the reference temperature C:\n"
    "                           wait for a settled reading that holds still, print it and\n"
    "                           add it to the points file beside the settings file\n"
    "                           (Kivo.txt: Kivo.points.csv); with --input and --settings\n"
    "  --model M                with --take-point: the points file's model: line, curve,\n"
    "                           ntc-r1, ntc-r2, or ntc-b,circuit=r1|r2,B=KELVINS for a\n"
    "                           thermistor of known B (one point); needed for the first point\n"
    "  --spreadsheet LOG OUT    write the log with times LOG (as --record writes it) as the\n"
    "                           spreadsheet OUT (.xlsx): dates, numbers and a chart\n"
    "  --mqtt URL               publish each reading to an MQTT broker (mqtt://HOST[:PORT],\n"
    "                           mqtts:// with TLS), with Home Assistant's discovery; the\n"
    "                           user and password come from KIVO_MQTT_USER and\n"
    "                           KIVO_MQTT_PASSWORD, or from --mqtt-password-file\n"
    "  --mqtt-topic PREFIX      the topics' prefix (default: kivo/HOSTNAME)\n"
    "  --mqtt-ca FILE           with mqtts://: the certificate authority to check the broker\n"
    "  --mqtt-password-file FILE  the user name and the password, a line each\n"
    "  --mqtt-every H:M:S       the time between states (default: each recorder sample,\n"
    "                           and at least one every 10 s)\n"
    "  --mqtt-change T          a state at once when the reading moved by T degrees\n"
    "  --http [ADDR:]PORT       serve a page with the reading and its history, /metrics\n"
    "                           for Prometheus, /api/state and /api/log; a bare port on\n"
    "                           this computer only, another address with a token\n"
    "  --http-token-file FILE   the token every request must bring (Bearer), a line\n"
    "  --influx URL             write each sample to an InfluxDB 1.x database\n"
    "                           (http://HOST:PORT/DATABASE)\n"
    "  --help                   show this text\n"
    "  -style NAME, -reverse, -geometry WxH+X+Y, -platform NAME ...\n"
    "                           Qt's own options, for the window\n";

// Accepts one to three parts: "90" is 90 seconds, "1:30" is 90 seconds as well, and "0:1:30"
// again. `ms` is written only on success.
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
    // Only a part with a larger one before it is held to 59. So "75" and "90:00" (90 minutes)
    // pass, while "1:75" and "1:60:00" are refused.
    if ((count >= 2 && s > 59) || (count == 3 && m > 59))
        return false;
    // 1:2:3 gives (1 * 60 + 2) * 60 + 3 = 3723 s, so 3723000 ms.
    ms = ((h * 60 + m) * 60 + s) * 1000;
    return true;
}

namespace {

// The modes an option goes with.
enum ModeBit : unsigned {
    // Each mode has a bit of its own so that a row can name several: InWindow | InRecord is 5. A
    // new mode needs the next power of two and a case in BitOf.
    InWindow = 1,
    InAnalyse = 2,
    InRecord = 4,
    InList = 8,
    InHelp = 16,
    InTakePoint = 32,
    InSpreadsheet = 64,
};

struct OptionRow {
    // The first name is the one used in refusals and to read the value. Any of them finds the
    // option in the parser.
    QStringList names;
    bool takesValue;
    unsigned modes;    // where it may be given
    // Null for options without a value. Code that reads it checks takesValue first, so a row that
    // takes a value must have a sentence here.
    const char* needs; // the sentence when its value is missing or empty
};

// Every option, once: its names, whether a value follows, where it goes.
const std::vector<OptionRow>& Options()
{
    // Built once and kept until the program ends, since Parsed::given holds pointers into it. The
    // order counts too: `given` follows it, so it decides which of two modes ModeIn ends with and
    // which one OneMode names first.
    static const std::vector<OptionRow> rows = {
        {{"h", "help"}, false, ~0u, nullptr},
        {{"list-inputs"}, false, InList, nullptr},
        {{"analyse", "analyze"}, true, InAnalyse, "--analyse needs a source: a WAV file, simulate:C or default"},
        {{"record"}, true, InRecord, "--record needs a source: default, simulate:C, a WAV file or an input's name"},
        {{"take-point"}, true, InTakePoint, "--take-point needs the reference temperature in degrees Celsius"},
        {{"model"},
         true,
         InTakePoint,
         "--model needs a model: line, curve, ntc-r1, ntc-r2 or ntc-b,circuit=r1|r2,B=KELVINS"},
        {{"spreadsheet"}, true, InSpreadsheet, "--spreadsheet needs a log with times and the spreadsheet to write"},
        {{"input"},
         true,
         InWindow | InTakePoint,
         "--input needs a source: default, simulate:C, a WAV file or an input's name"},
        {{"channel"}, true, InWindow | InAnalyse | InRecord | InTakePoint, "--channel needs left or right"},
        {{"sensors"}, true, InWindow | InAnalyse | InRecord, "--sensors needs 1 or 2"},
        {{"start"}, false, InWindow, nullptr},
        {{"settings"}, true, InWindow | InAnalyse | InRecord | InTakePoint, "--settings needs a file name"},
        {{"blocks"}, true, InAnalyse, "--blocks needs a number"},
        {{"invert"}, false, InAnalyse, nullptr},
        {{"every"}, true, InRecord, "--every needs the time between samples, as hours:minutes:seconds"},
        {{"for"}, true, InRecord, "--for needs the recording time, as hours:minutes:seconds"},
        {{"out"}, true, InRecord, "--out needs a file name"},
        {{"alarm-below"}, true, InRecord, "--alarm-below needs a temperature in degrees Celsius, such as 4.5 or -18"},
        {{"alarm-above"}, true, InRecord, "--alarm-above needs a temperature in degrees Celsius, such as 4.5 or -18"},
        {{"alarm-quiet"}, true, InRecord, "--alarm-quiet needs a time, as hours:minutes:seconds"},
        {{"on-alarm"}, true, InRecord, "--on-alarm needs a program to run"},
        {{"mqtt"}, true, InWindow | InRecord, "--mqtt needs a broker's address, such as mqtt://localhost"},
        {{"mqtt-topic"}, true, InWindow | InRecord, "--mqtt-topic needs a topic"},
        {{"mqtt-ca"}, true, InWindow | InRecord, "--mqtt-ca needs a file name"},
        {{"mqtt-password-file"}, true, InWindow | InRecord, "--mqtt-password-file needs a file name"},
        {{"mqtt-every"},
         true,
         InWindow | InRecord,
         "--mqtt-every needs the time between states, as hours:minutes:seconds"},
        {{"mqtt-change"},
         true,
         InWindow | InRecord,
         "--mqtt-change needs a temperature difference in degrees, such as 0.2"},
        {{"http"}, true, InWindow | InRecord, "--http needs a port, or an address and a port such as 0.0.0.0:8080"},
        {{"http-token-file"}, true, InWindow | InRecord, "--http-token-file needs a file name"},
        {{"influx"},
         true,
         InWindow | InRecord,
         "--influx needs a database's address, such as http://localhost:8086/kivo"},
    };
    return rows;
}

// "h" becomes "-h" and "mqtt" becomes "--mqtt".
QString Dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The modes' own words, for "goes with".
std::string ModesInWords(unsigned modes)
{
    // The list, help and spreadsheet modes have no words here. Rows limited to one of them name
    // that mode themselves, so they cannot clash with it once OneMode has passed. Another option
    // limited to such a mode would need its words added.
    std::vector<std::string> words;
    if (modes & InWindow)
        words.emplace_back("the window");
    if (modes & InAnalyse)
        words.emplace_back("--analyse");
    if (modes & InRecord)
        words.emplace_back("--record");
    if (modes & InTakePoint)
        words.emplace_back("--take-point");
    std::string out;
    // Joins with commas and a final "or": four modes read "the window, --analyse, --record or
    // --take-point". The test for the first word comes first, so a single word gets no joiner.
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return out;
}

// Filled in place by Parse, because a QCommandLineParser cannot be copied. An empty `error` means
// the line parsed.
struct Parsed {
    QCommandLineParser parser;
    std::vector<const OptionRow*> given; // in the table's order
    std::string error;
};

// Takes the name without its dashes; null means that no row has it.
const OptionRow* RowNamed(const QString& name)
{
    for (const OptionRow& row : Options())
        if (row.names.contains(name))
            return &row;
    return nullptr;
}

// What QCommandLineParser refused, in Kivo's words: the first argument that is
// not an option of the table, or the last one's missing value.
std::string RefusalOf(const QStringList& args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool longForm = a.startsWith(QLatin1String("--"));
        // "--blocks=5" gives "blocks" and "-h" gives "h". A single dash counts only with one
        // letter, so "-stylesheet" finds no row and is the argument named as unknown.
        const QString name = longForm ? a.mid(2).section(QLatin1Char('='), 0, 0) : a.mid(1);
        const OptionRow* row =
            a.startsWith(QLatin1Char('-')) && (longForm || name.size() == 1) ? RowNamed(name) : nullptr;
        if (row == nullptr)
            return "unknown option '" + a.toStdString() + "'";
        // A value joined with "=" is part of this argument. Otherwise the next argument is the
        // value, and if there is none the row's own sentence is the answer.
        if (row->takesValue && !a.contains(QLatin1Char('='))) {
            if (i + 1 == args.size())
                return row->needs;
            // Steps over the value, so that the -18 of "--alarm-below -18" is not taken for an
            // unknown option.
            ++i;
        }
    }
    // Reached when each argument fits the table and Qt still refused the line, as with
    // "--start=1", a value for an option that takes none.
    return "the options do not parse";
}

// `args` must not include the program's name: parse() skips its first entry, and "kivo" is put in
// front to fill that place.
void Parse(Parsed& p, const QStringList& args)
{
    p.parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // A non-empty value name is what tells Qt that an option takes a value, so the placeholder
    // "value" cannot be dropped.
    for (const OptionRow& row : Options())
        p.parser.addOption(row.takesValue ? QCommandLineOption(row.names, QString(), QStringLiteral("value"))
                                          : QCommandLineOption(row.names, QString()));
    // One word after the options only: --spreadsheet's second file.
    const bool parsed = p.parser.parse(QStringList{QStringLiteral("kivo")} + args);
    // A single stray word is accepted only beside --spreadsheet. Without it, or with two words,
    // the line is refused just below.
    const bool oneExtra = p.parser.positionalArguments().size() == 1 && p.parser.isSet(QStringLiteral("spreadsheet"));
    if (!parsed || (!p.parser.positionalArguments().isEmpty() && !oneExtra))
        p.error = RefusalOf(args);
    // What was recognised counts even when the rest did not parse: the mode
    // is read before Qt takes its own options out. Letters run together
    // ("-stylesheet") are no -h.
    for (const OptionRow& row : Options())
        if (p.parser.isSet(row.names.last()))
            p.given.push_back(&row);
    // Qt reads "-stylesheet" as single letters and sets the h among them. Help therefore counts
    // only when "-h" or "--help" stands as an argument of its own; otherwise its row is taken out
    // again.
    const bool helpAsked = args.contains(QLatin1String("-h")) || args.contains(QLatin1String("--help"));
    if (!helpAsked)
        std::erase_if(p.given, [](const OptionRow* row) { return row->names.contains(QLatin1String("help")); });
}

// The mode an option names, with its name; none for the other options.
std::optional<std::pair<RunMode, const char*>> ModeNamedBy(const OptionRow& row)
{
    // The name given back is the spelling in this list, so a line with --analyze is answered with
    // "--analyse". The names are literals, so the pointers stay valid after the call.
    static const std::pair<const char*, RunMode> modes[] = {
        {"help", RunMode::Help},     {"list-inputs", RunMode::ListInputs}, {"analyse", RunMode::Analyse},
        {"record", RunMode::Record}, {"take-point", RunMode::TakePoint},   {"spreadsheet", RunMode::Spreadsheet},
    };
    for (const auto& [name, mode] : modes)
        if (row.names.contains(QLatin1String(name)))
            return std::pair{mode, name};
    return std::nullopt;
}

// The mode the line asks for: help above all, else the last mode named.
RunMode ModeIn(const Parsed& p)
{
    // With no mode option the window opens. Help ends the search at once, while any other mode is
    // replaced by a later one in the table's order; OneMode refuses such a pair afterwards.
    RunMode mode = RunMode::Window;
    for (const OptionRow* row : p.given)
        if (const auto named = ModeNamedBy(*row)) {
            if (named->first == RunMode::Help)
                return RunMode::Help;
            mode = named->first;
        }
    return mode;
}

// Refuses two ways to run in one line, naming the first two.
Result<> OneMode(const Parsed& p)
{
    // Help is passed over, as it may stand beside any mode. With --analyse and --record on one
    // line, the table's order makes the sentence start with --analyse, whichever was typed first.
    const char* first = nullptr;
    for (const OptionRow* row : p.given)
        if (const auto named = ModeNamedBy(*row); named && named->first != RunMode::Help) {
            if (first != nullptr)
                return Failure{Fault::Invalid, std::string("--") + first + " and --" + named->second +
                                                   " are two ways to run; choose one"};
            first = named->second;
        }
    return {};
}

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a mode is added.
unsigned BitOf(RunMode mode)
{
    switch (mode) {
    case RunMode::Window: return InWindow;
    case RunMode::Analyse: return InAnalyse;
    case RunMode::Record: return InRecord;
    case RunMode::TakePoint: return InTakePoint;
    case RunMode::Spreadsheet: return InSpreadsheet;
    case RunMode::ListInputs: return InList;
    case RunMode::Help: return InHelp;
    }
    // No bit set: every option then fails the test in EachFits, even one allowed in all modes.
    return 0;
}

// A finite number of degrees: "nan" and "inf" would never ring.
bool ReadTemperature(const std::string& v, double& t)
{
    // The whole text has to be used up: for "4.5C" the conversion stops at the C and the answer is
    // false. `t` may already hold 4.5 by then, so callers must not use it after a refusal.
    // from_chars ignores the locale and takes no leading "+" or space.
    const auto r = std::from_chars(v.data(), v.data() + v.size(), t);
    return !v.empty() && r.ec == std::errc() && r.ptr == v.data() + v.size() && std::isfinite(t);
}

} // namespace

namespace {

// The one place that sets the fault for refusals worded here, so callers see them all as Invalid.
Failure Refusal(const std::string& why)
{
    return {Fault::Invalid, why};
}

// Empty when the option was not given. For a repeated option Qt returns the last value, so "--out
// a --out b" means b.
std::string Value(const Parsed& p, const char* name)
{
    return p.parser.value(QString::fromLatin1(name)).toStdString();
}

// Every option given has its value and goes with the mode.
Result<> EachFits(const Parsed& p, RunMode mode)
{
    for (const OptionRow* row : p.given) {
        // Catches "--out=", which Qt accepts. Later readers depend on this: once it has passed, an
        // empty Value() means that the option was not given.
        if (row->takesValue && p.parser.value(row->names.first()).isEmpty())
            return Refusal(row->needs);
        if ((row->modes & BitOf(mode)) != 0)
            continue;
        // --input gets a sentence of its own, because these two modes do read a source, only under
        // another option.
        if (row->names.first() == QLatin1String("input") && (mode == RunMode::Analyse || mode == RunMode::Record))
            return Refusal(std::string(mode == RunMode::Analyse ? "--analyse" : "--record") +
                           " names its own source; leave out --input");
        // For example, "--blocks 5" without a mode gives "--blocks goes with --analyse".
        return Refusal(Dashed(row->names.first()).toStdString() + " goes with " + ModesInWords(row->modes));
    }
    return {};
}

// --analyse's --blocks: a count of blocks, 0 or more.
Result<> ReadBlocks(const Parsed& p, long long& blocks)
{
    // When the option is absent, `blocks` keeps the value it had.
    if (!p.parser.isSet(QStringLiteral("blocks")))
        return {};
    const std::string v = Value(p, "blocks");
    long long n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    // Refuses trailing text such as "12x", a negative count, and a number too large for long long,
    // which from_chars reports through ec.
    if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 0)
        return Refusal("'" + ShownText(v) + "' is not a number of blocks");
    blocks = n;
    return {};
}

// A time given as hours:minutes:seconds, at least a second; `ms` stays as it
// was when the option is not given.
Result<> ReadDuration(const Parsed& p, const char* name, const char* what, std::int64_t& ms)
{
    if (!p.parser.isSet(QString::fromLatin1(name)))
        return {};
    const std::string v = Value(p, name);
    std::int64_t read = 0;
    // Reads into a local first, so `ms` is unchanged after a refusal. The floor of 1000 also
    // refuses 0:0:0, which lets ReadMqttOptions take a time above 0 as given.
    if (!ParseDuration(v, read) || read < 1000)
        return Refusal("'" + ShownText(v) + "' is not a valid " + what +
                       ": give hours:minutes:seconds, at least 0:0:1");
    ms = read;
    return {};
}

// --every, --for, --out and the alarms'.
Result<> ReadRecordOptions(const Parsed& p, RecordOptions& r)
{
    // Called in every mode, not only for --record. In the others EachFits has already refused
    // these options, so the defaults remain.
    if (auto read = ReadDuration(p, "every", "time between samples", r.everyMs); !read)
        return read;
    if (auto read = ReadDuration(p, "for", "recording time", r.forMs); !read)
        return read;
    r.out = Value(p, "out");
    for (const char* limit : {"alarm-below", "alarm-above"}) {
        // Each names its sensor: "T" is the first's, "2:T" the second's.
        for (const QString& given : p.parser.values(QString::fromLatin1(limit))) {
            std::string text = given.toStdString();
            int sensor = 1;
            // "2:30" gives sensor 2 and the text "30". "2:" is too short to be split and "3:5" has
            // no known prefix, so both go on whole and fail as temperatures.
            if (text.size() > 2 && (text.rfind("1:", 0) == 0 || text.rfind("2:", 0) == 0)) {
                sensor = text[0] - '0';
                text = text.substr(2);
            }
            double t = 0;
            if (!ReadTemperature(text, t))
                return Refusal(std::string("--") + limit +
                               " needs a temperature in degrees Celsius, such as 4.5 or -18, or 2:T for the "
                               "second sensor");
            // Both option names share the six characters "alarm-", so limit[6] is the b of "below"
            // or the a of "above". A second limit of the same kind for the same sensor replaces
            // the first.
            AlarmSettings& rules = sensor == 2 ? r.alarms2 : r.alarms;
            (limit[6] == 'b' ? rules.low : rules.high) = t;
            r.alarmsOn = true;
        }
    }
    if (auto read = ReadDuration(p, "alarm-quiet", "time for --alarm-quiet", r.alarms.quietMs); !read)
        return read;
    // There is one quiet time for both sensors. It is copied even when not given, so the two have
    // the same default.
    r.alarms2.quietMs = r.alarms.quietMs;
    r.alarmsOn = r.alarmsOn || p.parser.isSet(QStringLiteral("alarm-quiet"));
    // A program alone is enough to turn the alarms on; with no limits set, the quiet alarm is what
    // can start it.
    if (p.parser.isSet(QStringLiteral("on-alarm"))) {
        r.onAlarm = Value(p, "on-alarm");
        r.alarmsOn = true;
    }
    return {};
}

Result<> ReadTakePointOptions(const Parsed& p, TakePointOptions& t)
{
    const std::string v = Value(p, "take-point");
    // Absolute zero itself is refused and 1000 is still accepted. The number goes straight into
    // t.celsius, which is harmless because a refusal discards the options.
    if (!ReadTemperature(v, t.celsius) || t.celsius <= -273.15 || t.celsius > 1000)
        return Refusal("--take-point needs the reference temperature in degrees Celsius, such as 0 or 37.5");
    // Without --model the choice is left unset here. When it is given, ModelChoiceOf's own reason
    // is passed on as the refusal.
    if (p.parser.isSet(QStringLiteral("model"))) {
        const Result<ModelChoice> chosen = ModelChoiceOf(Value(p, "model"));
        if (!chosen)
            return Refusal(chosen.why());
        t.model = *chosen;
    }
    return {};
}

// Which channel of a stereo file is measured; the left unless told.
Result<> ReadChannel(const Parsed& p, InputChoice& input)
{
    // Without the option the channel stays as ParseInputChoice set it.
    if (!p.parser.isSet(QStringLiteral("channel")))
        return {};
    const std::string v = Value(p, "channel");
    if (v != "left" && v != "right")
        return Refusal("--channel needs left or right, not '" + ShownText(v) + "'");
    if (v == "right" && input.kind == InputChoice::Kind::Simulate)
        return Refusal("--channel right goes with a stereo sound input or file; the simulated sensor has one channel");
    // ReadSensors has run before and refuses --sensors 2 together with --channel, so a 2 seen here
    // comes from the source itself.
    if (input.sensors == 2)
        return Refusal("--channel picks one sensor's channel, and a simulated input with two temperatures is two "
                       "sensors: leave --channel out, or give one temperature");
    input.channel = v == "right" ? 1 : 0;
    return {};
}

// One sensor or two; a simulated pair is two by itself.
Result<> ReadSensors(const Parsed& p, InputChoice& input)
{
    if (!p.parser.isSet(QStringLiteral("sensors")))
        return {};
    const std::string v = Value(p, "sensors");
    if (v != "1" && v != "2")
        return Refusal("--sensors needs 1 or 2, not '" + ShownText(v) + "'");
    // Both sides have to agree: simulate:25 with --sensors 2 is refused, and so is simulate:20,30
    // with --sensors 1. For other kinds of input the option alone decides.
    if (input.kind == InputChoice::Kind::Simulate && (v == "2") != (input.sensors == 2))
        return Refusal(v == "2" ? "--sensors 2 with a simulated input needs two temperatures: simulate:C1,C2"
                                : "--sensors 1 with a simulated input needs one temperature: simulate:C");
    if (v == "2" && p.parser.isSet(QStringLiteral("channel")))
        return Refusal("--channel picks one sensor's channel; --sensors 2 reads both: leave one of them out");
    input.sensors = v == "2" ? 2 : 1;
    return {};
}

Result<> ReadMqttOptions(const Parsed& p, MqttOptions& m)
{
    if (auto read = ReadDuration(p, "mqtt-every", "time between states", m.everyMs); !read)
        return read;
    if (p.parser.isSet(QStringLiteral("mqtt-change"))) {
        double t = 0;
        // Zero is refused as well as negative numbers, since the change is a distance the reading
        // has to move.
        if (!ReadTemperature(Value(p, "mqtt-change"), t) || t <= 0)
            return Refusal("--mqtt-change needs a temperature difference in degrees above 0, such as 0.2");
        m.change = t;
    }
    m.url = Value(p, "mqtt");
    m.topic = Value(p, "mqtt-topic");
    m.caFile = Value(p, "mqtt-ca");
    m.passwordFile = Value(p, "mqtt-password-file");
    // Tested after all fields are filled, so that one sentence covers every option that means
    // nothing without a broker. A new MQTT option has to join this condition.
    if (m.url.empty() &&
        (!m.caFile.empty() || !m.passwordFile.empty() || !m.topic.empty() || m.everyMs > 0 || m.change))
        return Refusal("--mqtt-ca, --mqtt-password-file, --mqtt-topic, --mqtt-every and --mqtt-change go with --mqtt");
    return {};
}

// The source, its sensors and its channel, and what they mean for the other options.
Result<> ReadInput(const Parsed& p, CommandLine& cl)
{
    // Uses the mode flags and analyseOptions.source, which OptionsOf must have set before. The
    // window and --take-point take --input, which may be empty when not given.
    const std::string source = cl.analyse  ? cl.analyseOptions.source
                               : cl.record ? Value(p, "record")
                                           : Value(p, "input");
    const Result<InputChoice> input = ParseInputChoice(source);
    if (!input)
        return input.failure();
    cl.input = *input;
    // Sensors come before the channel: the checks that follow and ReadChannel need the final
    // count.
    if (auto read = ReadSensors(p, cl.input); !read)
        return read;
    // A point is one sensor's: the second's goes beside its own settings file.
    if (cl.mode == RunMode::TakePoint && cl.input.sensors == 2)
        return Refusal("--take-point takes one sensor's point: give the simulator one temperature; the second "
                       "sensor's is taken with --settings Kivo.sensor2.txt --channel right");
    // Has to wait until the count is known: "--alarm-above 2:30" is read long before the input
    // shows whether there is a second sensor.
    if (cl.input.sensors != 2 && (cl.recordOptions.alarms2.low || cl.recordOptions.alarms2.high))
        return Refusal("an alarm limit of 2:T is the second sensor's, and this input is one sensor: use --sensors 2, "
                       "or simulate:C1,C2");
    // recordOptions already holds its own copy of the MQTT options at this point, so the count is
    // written to both.
    cl.mqtt.sensors = cl.recordOptions.mqtt.sensors = cl.input.sensors;
    if (auto read = ReadChannel(p, cl.input); !read)
        return read;
    cl.analyseOptions.channel = ChannelRead(cl.input);
    return {};
}

Result<CommandLine> OptionsOf(const Parsed& p, RunMode mode)
{
    CommandLine cl;
    cl.mode = mode;
    // Comes before the help test, so a line with --help and an unknown option is still refused.
    // ReadCommandLine returns the Help mode beside that failure.
    if (!p.error.empty())
        return Refusal(p.error);
    cl.help = cl.mode == RunMode::Help;
    // Help leaves at once, so other options on the line are not checked for their mode or their
    // values.
    if (cl.help)
        return cl;
    // Two modes are refused before EachFits runs; otherwise the user would read that one of them
    // does not go with the other.
    if (auto one = OneMode(p); !one)
        return one.failure();
    if (auto fits = EachFits(p, mode); !fits)
        return fits.failure();
    cl.listInputs = cl.mode == RunMode::ListInputs;
    cl.analyse = cl.mode == RunMode::Analyse;
    cl.record = cl.mode == RunMode::Record;

    cl.start = p.parser.isSet(QStringLiteral("start"));
    // The value cannot be empty after EachFits, so back() is valid. For a folder "data" the
    // sentence suggests "data/Kivo.txt", and for "data/" no second slash is added.
    if (p.parser.isSet(QStringLiteral("settings"))) {
        cl.settings = Value(p, "settings");
        // A folder would be taken as "no settings file" and the design calibration used without a word.
        if (QFileInfo(QString::fromStdString(cl.settings)).isDir())
            return Refusal("'" + cl.settings + "' is a folder; --settings names the calibration file, such as " +
                           (cl.settings.back() == '/' ? cl.settings : cl.settings + "/") + "Kivo.txt");
    }
    cl.analyseOptions.invert = p.parser.isSet(QStringLiteral("invert"));
    if (auto read = ReadBlocks(p, cl.analyseOptions.blocks); !read)
        return read.failure();
    if (auto read = ReadRecordOptions(p, cl.recordOptions); !read)
        return read.failure();
    if (cl.mode == RunMode::TakePoint) {
        if (auto read = ReadTakePointOptions(p, cl.takePointOptions); !read)
            return read.failure();
        cl.takePointOptions.settings = cl.settings;
    }
    if (cl.mode == RunMode::Spreadsheet) {
        cl.spreadsheetLog = Value(p, "spreadsheet");
        // value(0) gives an empty string when there is no extra word, which is how a missing
        // output file is noticed. Parse has made sure that there is at most one.
        cl.spreadsheetOut = p.parser.positionalArguments().value(0).toStdString();
        if (cl.spreadsheetOut.empty())
            return Refusal("--spreadsheet needs the spreadsheet to write after the log, such as "
                           "kivo --spreadsheet log.csv log.xlsx");
    }
    if (cl.record && !p.parser.isSet(QStringLiteral("every")))
        return Refusal("--record needs --every, the time between samples (for example --every 0:1:0)");
    if (auto read = ReadMqttOptions(p, cl.mqtt); !read)
        return read.failure();
    // The values fill the struct by position: the address to serve, the token file, the database.
    // A changed field order there would swap them silently.
    cl.web = {Value(p, "http"), Value(p, "http-token-file"), Value(p, "influx")};
    if (auto checked = CheckWebOptions(cl.web); !checked)
        return checked.failure();
    cl.recordOptions.web = cl.web;
    cl.analyseOptions.source = Value(p, "analyse");
    cl.analyseOptions.settings = cl.settings;
    cl.recordOptions.settings = cl.settings;
    // Copied only after ReadMqttOptions has filled cl.mqtt. Later changes have to be made in both
    // places, as ReadInput does with the sensor count.
    cl.recordOptions.mqtt = cl.mqtt;
    if (auto read = ReadInput(p, cl); !read)
        return read.failure();
    return cl;
}

} // namespace

// Gives two answers: the mode is valid even when the second part is a failure, so the caller has
// to check that part before using the options.
CommandLineRead ReadCommandLine(const QStringList& args)
{
    Parsed p;
    Parse(p, args);
    // The mode, even from a line that does not parse: which application object to make.
    const RunMode mode = ModeIn(p);
    return {mode, OptionsOf(p, mode)};
}

} // namespace kivo
