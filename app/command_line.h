#pragma once
// Kivo's command line. The windows need no option; the rest is for trying Kivo
// without the circuit and for checking a signal without the windows.
#include "headless_analyser.h"

#include <optional>
#include <string>
#include <vector>

namespace kivo {

struct CommandLine {
    bool help = false;
    bool analyse = false;
    AnalyseOptions analyseOptions;
    std::string error; // non-empty when the arguments do not parse
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

extern const char* const UsageText;

} // namespace kivo
