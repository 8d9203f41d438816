#include "app/system_format.h"

// Where Qt is linked into the program: nothing to load.
bool kivo::SystemFormat(FormatSettings& fs, std::string& /*why*/)
{
    fs = SystemLocaleFormat();
    return true;
}
