#pragma once
// Kivo's modes past the launcher: the window, --record, --list-inputs and the
// analysis of a live input.

namespace kivo {

// Runs the mode the arguments choose (they have been parsed once without an
// error) and returns the program's exit code.
int RunModes(int argc, char** argv);

// RunModes, from the module where the modes are one (the launcher's side);
// a module that cannot be loaded is a sentence and exit code 2.
int StartModes(int argc, char** argv);

} // namespace kivo
