#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// ASCII case folding, as names of sections, keys, loggers and types compare.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
inline char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool ContainsIgnoreCase(std::string_view text, std::string_view part);

// Drops spaces, TABs and other control characters at both ends.
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);

// Splits at every occurrence of the separator; empty parts are kept.
std::vector<std::string> Split(std::string_view text, char separator);
std::string Join(const std::vector<std::string>& parts, std::string_view separator);

// Text as one quoted CSV field: in double quotes, each double quote doubled.
void AppendCsvQuoted(std::string& out, std::string_view text);

// Bytes as hex digits (two per byte, upper case), and back (either case); HexToBytes
// is false for an odd count or a character that is no hex digit.
void AppendHex(std::string& out, std::string_view bytes);
bool HexToBytes(std::string_view hex, std::string& bytes);
// The value of one hex digit (either case), or -1.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace velmora
