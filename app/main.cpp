#include "command_line.h"
#include "headless_analyser.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const kivo::CommandLine cl = kivo::ParseCommandLine(args);
    if (!cl.error.empty()) {
        std::fprintf(stderr, "kivo: %s\n%s", cl.error.c_str(), kivo::UsageText);
        return 2;
    }
    if (cl.help) {
        std::fputs(kivo::UsageText, stdout);
        return 0;
    }
    if (cl.analyse)
        return kivo::RunHeadlessAnalysis(cl.analyseOptions, stdout, stderr);
    std::fputs("kivo: the instrument's window is not built yet; try --analyse FILE.wav\n", stderr);
    return 2;
}
