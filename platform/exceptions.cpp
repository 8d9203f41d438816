// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/exceptions.h"
#include "platform/shown_text.h"

namespace kivo {

// Each factory quotes the rejected text, passed through ShownText, inside a fixed sentence and
// returns the exception by value, so the throw itself is left to the caller.
EConvertError EConvertError::integer(const std::string& text)
{
    return EConvertError("'" + ShownText(text) + "' is not a valid integer value");
}

EConvertError EConvertError::floating(const std::string& text)
{
    return EConvertError("'" + ShownText(text) + "' is not a valid floating point value");
}

EConvertError EConvertError::time(const std::string& text)
{
    return EConvertError("'" + ShownText(text) + "' is not a valid time");
}

} // namespace kivo
