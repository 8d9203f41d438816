#include "audio_input_source.h"
#include "command_line.h"
#include "headless_analyser.h"

#include "locale_format.h"
#include "main_window.h"
#include "recorder_window.h"
#include "wav_file.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Ends the process once Kivo has closed its own things. Qt Multimedia's exit
// handlers (6.4) tear down the PulseAudio connection without its lock and
// abort now and then in the sound server's client library; nothing is
// written at exit, so those handlers are skipped.
[[noreturn]] void endAfterSound(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

int listInputs(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto inputs = kivo::listAudioInputs();
    if (inputs.empty()) {
        std::puts("No sound input found (is a sound server running?).");
        return 1;
    }
    for (size_t i = 0; i < inputs.size(); ++i)
        std::printf("%s\t%s%s\n", inputs[i].id.c_str(), inputs[i].description.c_str(),
                    i == 0 ? "\t(used by default)" : "");
    return 0;
}

int runWindows(int argc, char** argv, const kivo::CommandLine& cl)
{
    // A sound file named on the command line is checked now: later, Start
    // could only show the open report's numbers, not what is wrong with it.
    if (cl.input.kind == kivo::InputChoice::Kind::File) {
        try {
            kivo::WavFile check(cl.input.name);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kivo: %s\n", e.what());
            return 2;
        }
    }
    // On X11 the needle repaints a small area 21 times a second. Through shared
    // memory every paint first waits for the server to release the last image
    // (a round trip); sending the few pixels costs less.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    kivo::setWaveInSource(kivo::MakeSourceFactory(cl.input));
    const kivo::FormatSettings fs = kivo::FormatSettingsFor(QLocale::system());
    // The main window first: closing it ends the program, the recorder with it.
    kivo::TForm1 form1(fs);
    const kivo::SystemClock clock;
    kivo::TForm2 form2(fs, clock);
    form2.setAttribute(Qt::WA_QuitOnClose, false);
    form1.setRecorder(&form2);
    form1.show();
    form1.activateWindow();
    if (cl.start)
        QTimer::singleShot(0, form1.btnStart, &QPushButton::click);
    const int code = app.exec();
    kivo::setWaveInSource({});
    return code;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    kivo::CommandLine cl = kivo::ParseCommandLine(args);
    if (!cl.error.empty()) {
        std::fprintf(stderr, "kivo: %s\n%s", cl.error.c_str(), kivo::UsageText);
        return 2;
    }
    if (cl.help) {
        std::fputs(kivo::UsageText, stdout);
        return 0;
    }
    if (cl.listInputs)
        endAfterSound(listInputs(argc, argv));
    if (cl.analyse) {
        cl.analyseOptions.format = kivo::FormatSettingsFor(QLocale::system());
        if (cl.input.kind == kivo::InputChoice::Kind::File)
            return kivo::RunFileAnalysis(cl.analyseOptions, stdout, stderr);
        endAfterSound(kivo::RunLiveAnalysis(cl.analyseOptions, cl.input, stdout, stderr));
    }
    endAfterSound(runWindows(argc, argv, cl));
}
