#pragma once
// Where the launcher finds a part of its own that it loads when needed.
#include <string>
#include <vector>

namespace kivo {

// Next to the running program (a build folder), then where it is installed
// relative to it; from the kernel's record of the program, never through a
// search path the environment could change.
std::vector<std::string> ModuleCandidates(const std::string& file);

// Loads the module `file` from there and returns its entry point `symbol`;
// null with a sentence in `why` that names the `part` ("locale part") when it
// is not there, does not load or is not Kivo's.
void* ModuleEntry(const std::string& file, const char* symbol, const std::string& part, std::string& why);

} // namespace kivo
