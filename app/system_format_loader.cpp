/*
 * Looks the locale reader up by name at run time; if that gives null, fs stays untouched.
 */
#include "app/module_path.h"
#include "app/system_format.h"

bool kivo::SystemFormat(FormatSettings& fs, std::string& why)
{
    using Read = void (*)(FormatSettings*);
    const auto read = reinterpret_cast<Read>(ModuleEntry(KIVO_LOCALE_FILE, "kivo_system_format", "locale part", why));
    if (read == nullptr)
        return false;
    read(&fs);
    return true;
}
