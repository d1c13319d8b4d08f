#pragma once

// The system code page of this platform is UTF-8. Text written to log files and
// ini files goes through ToSystemCodePage, which keeps valid UTF-8 as it is and
// replaces every byte that does not start a valid sequence by '?', the
// substitute character.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Length in bytes of the valid UTF-8 sequence at text[pos], 0 when invalid.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);

bool IsValidUtf8(std::string_view text);

std::string ToSystemCodePage(std::string_view text);

// Byte length of the first `maxChars` characters of UTF-8 text (an invalid
// byte counts as one character).
std::size_t Utf8PrefixBytes(std::string_view text, std::size_t maxChars);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace velmora
