/*
 * Finds a module file beside the running program or in its installed folder, loads it and looks up
 * one entry symbol. ModuleEntry tries the paths of ModuleCandidates in order, and the first that
 * exists decides: if it does not load or lacks the symbol, the search ends there with the reason
 * in why.
 */
#include "app/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace kivo {

std::vector<std::string> ModuleCandidates(const std::string& file)
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the length it returns has to bound the string.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder;
    if (n > 0) {
        const std::string exe(path, static_cast<std::size_t>(n));
        folder = exe.substr(0, exe.rfind('/'));
    }
    return {folder + "/" + file, folder + "/" KIVO_MODULES_INSTALLED "/" + file};
}

void* ModuleEntry(const std::string& file, const char* symbol, const std::string& part, std::string& why)
{
    const std::vector<std::string> paths = ModuleCandidates(file);
    for (const std::string& path : paths) {
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        // Stays loaded: Qt's libraries are not made to be unloaded.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            why = "cannot load its " + part + " " + path + ": " + ::dlerror();
            return nullptr;
        }
        void* entry = ::dlsym(module, symbol);
        if (entry == nullptr)
            why = path + " is not Kivo's " + part + "; reinstall Kivo.";
        return entry;
    }
    why = "its " + part + ", " + file + ", is neither at " + paths[0] + " nor at " + paths[1] + "; reinstall Kivo.";
    return nullptr;
}

} // namespace kivo
