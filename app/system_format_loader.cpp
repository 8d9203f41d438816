#include "app/module_path.h"
#include "app/system_format.h"

#include <dlfcn.h>
#include <unistd.h>

bool kivo::SystemFormat(FormatSettings& fs, std::string& why)
{
    const std::vector<std::string> paths = ModuleCandidates(KIVO_LOCALE_FILE);
    for (const std::string& path : paths) {
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            why = "cannot load its locale part " + path + ": " + ::dlerror();
            return false;
        }
        using Read = void (*)(FormatSettings*);
        const auto read = reinterpret_cast<Read>(::dlsym(module, "kivo_system_format"));
        if (read == nullptr) {
            why = path + " is not Kivo's locale part; reinstall Kivo.";
            return false;
        }
        read(&fs);
        return true; // stays loaded: Qt's libraries are not made to be unloaded
    }
    why = "its locale part, " KIVO_LOCALE_FILE ", is neither at " + paths[0] + " nor at " + paths[1] +
          "; reinstall Kivo.";
    return false;
}
