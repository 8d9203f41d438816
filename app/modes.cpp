// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/modes.h"

#include "platform/number_text.h"
#include "platform/process.h"

#include "app/command_line.h"
#include "app/headless_analyser.h"
#include "app/headless_recorder.h"
#include "app/locale_format.h"
#include "app/window_mode.h"
#include "capture/system_input.h"
#include "capture/wav_file.h"
#include "measure/timed_log_sheet.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One sentence: the whole usage text would bury it.
int refused(const std::string& why)
{
    std::fprintf(stderr, "kivo: %s (kivo --help lists the options).\n", why.c_str());
    return 2;
}

int listInputs(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto listed = kivo::ListSystemInputs();
    if (!listed) {
        std::fprintf(stderr, "kivo: cannot list the sound inputs: %s.\n", listed.why().c_str());
        return 2;
    }
    const std::vector<kivo::AudioInputInfo>& inputs = *listed;
    if (inputs.empty()) {
        std::puts("No sound input found.");
        return 1;
    }
    // NAME, DESCRIPTION, then what it is: tab-separated, for people and scripts.
    for (const kivo::AudioInputInfo& in : inputs) {
        std::string notes;
        if (in.isDefault)
            notes += "\tdefault";
        if (in.monitor)
            notes += "\tmonitor (what the computer plays)";
        std::printf("%s\t%s%s\n", in.id.c_str(), in.description.c_str(), notes.c_str());
    }
    return 0;
}

const char* const NoDisplay = "kivo: the window needs a display and none was found here; without one, "
                              "kivo --record logs the temperature and kivo --analyse checks a signal.\n";

// Whether Qt can open a window at all. Where it cannot (an ssh session, a box
// without a screen), Qt would end in an abort with a page about its plugins.
bool displayMissing(const QStringList& args)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || args.contains(QLatin1String("-platform")))
        return false; // the user chose a platform; the handler below catches its failure
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    Q_UNUSED(args);
    return false;
#endif
}

// While the application object is made, Qt's messages are held back: a display
// that is named but cannot be reached ends in Qt's fatal message, which becomes
// the one sentence above; otherwise they are passed on.
QtMessageHandler qtHandler = nullptr;
QStringList heldMessages;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs(NoDisplay, stderr);
        std::_Exit(2);
    }
    heldMessages << qFormatLogMessage(type, context, text);
}

// `raw`: the line as it came, Qt's options still in it.
int runWindows(int argc, char** argv, const QStringList& args, const kivo::Result<kivo::CommandLine>& raw)
{
    if (displayMissing(args)) {
        // A line that does not parse is said as such, not as a missing display.
        if (!raw)
            return refused(raw.why());
        std::fputs(NoDisplay, stderr);
        return 2;
    }
    // On X11 the needle repaints a small area 21 times a second. Through shared
    // memory every paint first waits for the server to release the last image
    // (a round trip); sending the few pixels costs less.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    qtHandler = qInstallMessageHandler(holdMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    for (const QString& m : std::as_const(heldMessages))
        std::fprintf(stderr, "%s\n", qPrintable(m));
    // Qt has taken its own options (-style, -platform ...) out of the arguments.
    const kivo::Result<kivo::CommandLine> line = kivo::ReadCommandLine(QApplication::arguments().mid(1)).line;
    if (!line)
        return refused(line.why());
    const kivo::CommandLine& cl = *line;
    // A sound file named on the command line is checked now: later, Start
    // could only show the open report's numbers, not what is wrong with it.
    if (cl.input.kind == kivo::InputChoice::Kind::File) {
        if (const auto checked = kivo::WavFile::Open(cl.input.name, kivo::ChannelRead(cl.input)); !checked) {
            std::fprintf(stderr, "kivo: %s\n", checked.why().c_str());
            return 2;
        }
    }
    QApplication::setApplicationName(QStringLiteral("kivo"));
    kivo::WindowOptions options;
    kivo::InputChoice input = cl.input;
    input.blocksPerDelivery = kivo::DeliveryFor(kivo::InputUse::Window);
    options.source = kivo::MakeSourceFactory(input);
    options.sensors = input.sensors;
    options.start = cl.start;
    options.settings = cl.settings;
    options.mqtt = cl.mqtt;
    options.web = cl.web;
    return kivo::RunWindows(app, options);
}

} // namespace

namespace kivo {

int RunModes(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The window's application object takes Qt's options out before the line
    // is read again; the other modes have none and need no display.
    CommandLineRead read = ReadCommandLine(args);
    if (read.mode == RunMode::Window)
        return runWindows(argc, argv, args, read.line);
    if (!read.line)
        return refused(read.line.why());
    CommandLine& cl = *read.line;
    switch (cl.mode) {
    case RunMode::Help: std::fputs(UsageText, stdout); return 0;
    case RunMode::ListInputs: return listInputs(argc, argv);
    case RunMode::Analyse:
        cl.analyseOptions.format = FormatSettingsFor(QLocale::system());
        if (cl.input.kind == InputChoice::Kind::File) {
            // An hour is 10 MB of text: into a file or a pipe it goes in large
            // writes (the library's 4 kB made a tenth of the time); a terminal
            // still sees it line by line.
            static char buffer[std::size_t{1} << 20]; // for as long as the stream: never freed
            if (!kivo::IsTerminal(stdout))
                std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
            return RunFileAnalysis(cl.analyseOptions, stdout, stderr);
        }
        return RunLiveAnalysis(cl.analyseOptions, cl.input, stdout, stderr);
    case RunMode::Record: {
        cl.recordOptions.format = FormatSettingsFor(QLocale::system());
        const SystemClock clock;
        return RunRecord(cl.recordOptions, cl.input, stdout, stderr, clock);
    }
    case RunMode::TakePoint:
        cl.takePointOptions.format = FormatSettingsFor(QLocale::system());
        return RunTakePoint(cl.takePointOptions, cl.input, stdout, stderr);
    case RunMode::Spreadsheet: {
        const auto converted = ConvertTimedLog(cl.spreadsheetLog, cl.spreadsheetOut);
        if (!converted) {
            std::fprintf(stderr, "kivo: %s\n", converted.why().c_str());
            return 2;
        }
        std::string said = CountText(converted->written, "sample") + " written to " + cl.spreadsheetOut;
        if (converted->skipped > 0)
            said += "; " + CountText(converted->skipped, "line") + " of " + cl.spreadsheetLog +
                    (converted->skipped == 1 ? " is" : " are") + " not a sample and " +
                    (converted->skipped == 1 ? "was" : "were") + " skipped, the first line " +
                    std::to_string(converted->firstSkippedLine) + ": '" + converted->firstSkippedText + "'";
        std::fprintf(stderr, "kivo: %s.\n", said.c_str());
        return 0;
    }
    case RunMode::Window: break;
    }
    return runWindows(argc, argv, args, cl);
}

} // namespace kivo
