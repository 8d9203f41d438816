#include "app/system_format.h"

// The one symbol the launcher looks up; the rest of the module stays hidden.
extern "C" __attribute__((visibility("default"))) void kivo_system_format(kivo::FormatSettings* fs)
{
    *fs = kivo::SystemLocaleFormat();
}
