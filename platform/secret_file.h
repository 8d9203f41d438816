// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small file that holds a secret (a user name and a password), read whole:
// opened without waiting (a FIFO with no writer blocks nothing), refused when
// it is not a plain file or longer than its limit, and whether people other
// than its owner may read it.
#include "platform/result.h"

#include <cstddef>
#include <string>

namespace kivo {

struct SecretFile {
    std::string text;
    bool readableByOthers = false;
};

// Refused with the fault alone (Fault::NotPlain, Fault::Unreadable when
// longer than `limit`, or the open's) and, for a failed open, the system's words.
Result<SecretFile> ReadSecretFile(const std::string& path, std::size_t limit);

} // namespace kivo
