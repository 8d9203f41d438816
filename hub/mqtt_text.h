// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small texts the hub's code shares: topic levels, JSON strings, sentences
// from a library's words, this process's id.
#include <cctype>
#include <string>

namespace kivo::detail {

// Topic levels and ids: letters, digits, '-' and '_' only.
inline std::string plain(std::string s)
{
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return s.empty() ? std::string("kivo") : s;
}

inline std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 32)
            out += c;
    }
    return out + "\"";
}

inline std::string lowerFirst(std::string s)
{
    if (!s.empty())
        s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    while (!s.empty() && (s.back() == '.' || s.back() == '\n'))
        s.pop_back();
    return s;
}

} // namespace kivo::detail
