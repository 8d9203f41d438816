// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Kivo's ways to run: the window, --analyse, --record, --list-inputs and the help.

namespace kivo {

// Reads the command line once, runs the mode it chooses and returns the
// program's exit code; a line that does not parse is one sentence and exit code 2.
int RunModes(int argc, char** argv);

} // namespace kivo
