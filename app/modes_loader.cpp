#include "app/modes.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The folder of the running program, from the kernel: the module is found
// next to it (a build folder) or where it is installed relative to it, never
// through a search path the environment could change.
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

} // namespace

int kivo::StartModes(int argc, char** argv)
{
    const std::string folder = programFolder();
    const std::string beside = folder + "/" KIVO_MODES_FILE;
    const std::string installed = folder + "/" KIVO_MODES_INSTALLED "/" KIVO_MODES_FILE;
    for (const std::string& path : {beside, installed}) {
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
                 KIVO_MODES_FILE, beside.c_str(), installed.c_str());
    return 2;
}
