// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What differs by system about the running program itself.
#include <cstdio>

namespace kivo {

// This program's process id.
long ProcessId();
// Whether the stream is a terminal (a status line is drawn there), not a file or a pipe.
bool IsTerminal(std::FILE* stream);

} // namespace kivo
