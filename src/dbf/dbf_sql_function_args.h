#pragma once

// What the functions of the dBase library share: UTF-8 text handled by
// characters, the simple case mapping, reading arguments and giving results.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_sql_dates.h"
#include "log/text_encoding.h"

namespace velmora::dbf_sql_library {

// ---- UTF-8 text handled by characters ---------------------------------------------
// A character starts at every byte that is not a continuation byte (10xxxxxx), the
// way the engine itself counts characters, so malformed bytes are kept, not lost.

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

inline std::size_t CharCount(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += IsContinuation(c) ? 0 : 1;
  return n;
}

// Byte offset of character `index` (0-based); s.size() when past the end.
std::size_t ByteOffset(std::string_view s, std::int64_t index);
// The characters of `s`, each as its byte sequence.
std::vector<std::string_view> SplitChars(std::string_view s);
// Code point of one character; a malformed sequence gives its first byte's value.
std::uint32_t DecodeChar(std::string_view ch);

// Simple case mapping for the scripts legacy tables hold: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic. Other characters map to themselves.
std::uint32_t ToUpperChar(std::uint32_t c);
std::uint32_t ToLowerChar(std::uint32_t c);

template <typename Map>
std::string MapChars(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (std::string_view ch : SplitChars(s)) {
    const std::uint32_t cp = DecodeChar(ch);
    const std::uint32_t mapped = map(cp);
    if (mapped == cp) {
      out.append(ch);
    } else {
      AppendUtf8(out, mapped);
    }
  }
  return out;
}

inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

inline std::string_view TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

inline std::string_view TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

// The first character of `s`; a blank for empty text.
std::string_view FirstChar(std::string_view s);

// Whole text as an integer (an optional sign, digits); false for anything else.
bool ParseInteger(std::string_view s, std::int64_t& value);
// Whole text as a finite number of digits, point, sign and exponent.
bool ParseFloat(std::string_view s, double& value);

// ---- reading arguments ------------------------------------------------------------

inline std::string_view TextArg(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

inline std::int64_t IntArg(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_FLOAT) return static_cast<std::int64_t>(sqlite3_value_double(v));
  return sqlite3_value_int64(v);
}

// A double that holds a whole number within the 64-bit range.
bool IntegralDouble(double d);

// The date and time a date argument stands for: date text, or a day number.
std::optional<dbf_sql_dates::DateTimeParts> DateArg(sqlite3_value* v);

// ---- results ----------------------------------------------------------------------

inline void ResultText(sqlite3_context* ctx, std::string_view s) {
  // A null pointer would make the result NULL rather than empty text.
  sqlite3_result_text64(ctx, s.data() != nullptr ? s.data() : "", s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

inline void ResultBool(sqlite3_context* ctx, bool b) { sqlite3_result_int(ctx, b ? 1 : 0); }

// A whole number of a double result: 64-bit when in range, a double beyond that,
// null when not finite.
void ResultWhole(sqlite3_context* ctx, double d);

// The engine's length limit for texts of this call.
std::int64_t LengthLimit(sqlite3_context* ctx);

// Appends `count` copies of `unit`, refusing results beyond the engine's length limit
// (the call's result is then the engine's "too big" error and false is returned).
bool Repeat(sqlite3_context* ctx, std::string& out, std::string_view unit, std::int64_t count);

}  // namespace velmora::dbf_sql_library
