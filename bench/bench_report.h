// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the fastest repetition of every benchmark (the least disturbed by the
// rest of the machine), so a ratio printed after the run holds on a noisy machine.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

class BestTimes : public benchmark::ConsoleReporter {
public:
    // CPU time of the fastest repetition, in the benchmark's own unit; key: "name" or "name/args".
    std::map<std::string, double> best;
    // A run that failed (SkipWithError): the figures after the run are not printed.
    bool failed = false;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            if (r.error_occurred) {
                failed = true;
                continue;
            }
            if (r.run_type != Run::RT_Iteration)
                continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty())
                name += "/" + r.run_name.args;
            const double t = r.GetAdjustedCPUTime();
            if (!best.count(name) || t < best[name])
                best[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
