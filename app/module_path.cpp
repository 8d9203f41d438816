#include "app/module_path.h"

#include <limits.h>
#include <unistd.h>

namespace kivo {

std::vector<std::string> ModuleCandidates(const std::string& file)
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder;
    if (n > 0) {
        const std::string exe(path, static_cast<std::size_t>(n));
        folder = exe.substr(0, exe.rfind('/'));
    }
    return {folder + "/" + file, folder + "/" KIVO_MODULES_INSTALLED "/" + file};
}

} // namespace kivo
