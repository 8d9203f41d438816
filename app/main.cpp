// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/modes.h"
#include "capture/system_input.h"

// Runs the chosen mode, then passes its exit code through EndAfterSound.
int main(int argc, char* argv[])
{
    return kivo::EndAfterSound(kivo::RunModes(argc, argv));
}
