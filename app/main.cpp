#include "app/command_line.h"
#include "app/headless_analyser.h"
#include "app/modes.h"
#include "app/system_format.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool IsTerminal(std::FILE* f)
{
#ifdef _WIN32
    return _isatty(_fileno(f)) != 0;
#else
    return isatty(fileno(f)) != 0;
#endif
}

} // namespace

// The launcher: the command line, its help and the analysis of a sound file
// are here; everything with a window or a sound server is in the modes, which
// on Linux are a module loaded only when needed. A file's analysis then starts
// without loading the window's and the sound system's libraries, a tenth of
// its time.
int main(int argc, char* argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    kivo::CommandLine cl = kivo::ParseCommandLine(args);
    if (!cl.error.empty()) {
        // One sentence: the whole usage text would bury it.
        std::fprintf(stderr, "kivo: %s (kivo --help lists the options).\n", cl.error.c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(kivo::UsageText, stdout);
        return 0;
    }
    if (cl.analyse && cl.input.kind == kivo::InputChoice::Kind::File) {
        // The user's locale reads a settings file's numbers; without one, the
        // design calibration's are whole numbers, the same in every locale,
        // and Qt, which reads the locale, is not loaded (a tenth of the
        // analysis of an hour).
        std::error_code ec;
        if (std::filesystem::exists(cl.analyseOptions.settings, ec)) {
            std::string why;
            if (!kivo::SystemFormat(cl.analyseOptions.format, why)) {
                std::fprintf(stderr, "kivo: %s\n", why.c_str());
                return 2;
            }
        }
        // An hour is 10 MB of text: into a file or a pipe it goes in large
        // writes (the library's 4 kB made a tenth of the time); a terminal
        // still sees it line by line.
        static char buffer[std::size_t{1} << 20]; // for as long as the stream: never freed
        if (!IsTerminal(stdout))
            std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        return kivo::RunFileAnalysis(cl.analyseOptions, stdout, stderr);
    }
    return kivo::StartModes(argc, argv);
}
