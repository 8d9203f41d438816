#pragma once
// kivo --analyse: the measurement's command-line face. No window, no display.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace kivo {

struct AnalyseOptions {
    std::string source;
    long long blocks = -1; // all
    bool invert = false;
};

// Feeds the blocks of a source, in order, to `sink`; returns false at the end.
using BlockSource = std::function<bool(std::uint8_t* dst, std::uint32_t& n)>;

// Runs the per-block road over the source, writing the CSV to `out`.
// Raises kivo::Exception for a settings file that does not apply.
void AnalyseBlocks(const BlockSource& source, const AnalyseOptions& options, std::FILE* out);

// The whole command for a sound file; returns the process exit code.
int RunHeadlessAnalysis(const AnalyseOptions& options, std::FILE* out, std::FILE* err);

} // namespace kivo
