/*
 * Loads the module that holds the modes and hands it the command line; if that fails, one sentence
 * goes to standard error and the exit code is 2.
 */
#include "app/modes.h"
#include "app/module_path.h"

#include <cstdio>
#include <string>

int kivo::StartModes(int argc, char** argv)
{
    std::string why;
    using Run = int (*)(int, char**);
    const auto run =
        reinterpret_cast<Run>(ModuleEntry(KIVO_MODES_FILE, "kivo_run_modes", "window and sound part", why));
    if (run == nullptr) {
        std::fprintf(stderr, "kivo: %s\n", why.c_str());
        return 2;
    }
    return run(argc, argv);
}
