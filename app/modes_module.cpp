#include "app/modes.h"

// The one symbol the launcher looks up; the rest of the module stays hidden.
extern "C" __attribute__((visibility("default"))) int kivo_run_modes(int argc, char** argv)
{
    return kivo::RunModes(argc, argv);
}
