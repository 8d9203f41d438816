#include "app/locale_format.h"
#include "app/system_format.h"

// Where Qt is linked into the program: nothing to load.
bool kivo::SystemFormat(FormatSettings& fs, std::string& /*why*/)
{
    fs = FormatSettingsFor(QLocale::system());
    return true;
}
