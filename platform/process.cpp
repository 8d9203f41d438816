// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kivo {

// Wraps two questions about the running program, its process id and whether a stream is a
// terminal, over the differing Windows and POSIX calls.
long ProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(::getpid());
#endif
}

bool IsTerminal(std::FILE* stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

} // namespace kivo
