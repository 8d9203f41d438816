#include "app/modes.h"
#include "app/module_path.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int kivo::StartModes(int argc, char** argv)
{
    const std::vector<std::string> paths = ModuleCandidates(KIVO_MODES_FILE);
    for (const std::string& path : paths) {
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            std::fprintf(stderr, "kivo: cannot load its window and sound part %s: %s\n", path.c_str(), ::dlerror());
            return 2;
        }
        using Run = int (*)(int, char**);
        const auto run = reinterpret_cast<Run>(::dlsym(module, "kivo_run_modes"));
        if (run == nullptr) {
            std::fprintf(stderr, "kivo: %s is not Kivo's window and sound part; reinstall Kivo.\n", path.c_str());
            return 2;
        }
        return run(argc, argv);
    }
    std::fprintf(stderr, "kivo: its window and sound part, %s, is neither at %s nor at %s; reinstall Kivo.\n",
                 KIVO_MODES_FILE, paths[0].c_str(), paths[1].c_str());
    return 2;
}
