#include "app/modes.h"

// Where the modes are linked into the program: no module to load.
int kivo::StartModes(int argc, char** argv)
{
    return RunModes(argc, argv);
}
