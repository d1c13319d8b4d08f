#include "dbf/dbf_sql_function_args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace velmora::dbf_sql_library {

std::size_t ByteOffset(std::string_view s, std::int64_t index) {
  if (index <= 0) return 0;
  std::int64_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!IsContinuation(static_cast<unsigned char>(s[i]))) {
      if (seen == index) return i;
      ++seen;
    }
  }
  return s.size();
}

std::vector<std::string_view> SplitChars(std::string_view s) {
  std::vector<std::string_view> chars;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= s.size(); ++i) {
    if (i == s.size() || !IsContinuation(static_cast<unsigned char>(s[i]))) {
      chars.push_back(s.substr(start, i - start));
      start = i;
    }
  }
  return chars;
}

std::uint32_t DecodeChar(std::string_view ch) {
  if (ch.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(ch[0]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || len != ch.size()) return b0;
  if (len == 1) return b0;
  std::uint32_t cp = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(ch[i]) & 0x3F);
  return cp;
}

std::uint32_t ToUpperChar(std::uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F || c == 0x130) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

std::uint32_t ToLowerChar(std::uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F || c == 0x130) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

std::string_view FirstChar(std::string_view s) {
  if (s.empty()) return " ";
  return s.substr(0, ByteOffset(s, 1));
}

bool ParseInteger(std::string_view s, std::int64_t& value) {
  if (s.empty()) return false;
  std::string copy(s);
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(copy.c_str(), &end, 10);
  if (errno != 0 || end != copy.c_str() + copy.size()) return false;
  // strtoll takes leading blanks and a sign; the text was trimmed, so only a sign remains.
  if (copy[0] != '+' && copy[0] != '-' && (copy[0] < '0' || copy[0] > '9')) return false;
  value = v;
  return true;
}

bool ParseFloat(std::string_view s, double& value) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  }
  std::string copy(s);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size() && std::isfinite(value);
}

bool IntegralDouble(double d) {
  return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

std::optional<dbf_sql_dates::DateTimeParts> DateArg(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_TEXT:
      return dbf_sql_dates::ParseDateText(TextArg(v));
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return dbf_sql_dates::FromDayNumber(sqlite3_value_double(v));
    default:
      return std::nullopt;
  }
}

std::int64_t LengthLimit(sqlite3_context* ctx) {
  return sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
}

void ResultWhole(sqlite3_context* ctx, double d) {
  if (!std::isfinite(d)) {
    sqlite3_result_null(ctx);
  } else if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
    sqlite3_result_int64(ctx, static_cast<std::int64_t>(d));
  } else {
    sqlite3_result_double(ctx, d);
  }
}

bool Repeat(sqlite3_context* ctx, std::string& out, std::string_view unit, std::int64_t count) {
  if (count <= 0 || unit.empty()) return true;
  const auto limit = static_cast<std::uint64_t>(LengthLimit(ctx));
  if (static_cast<std::uint64_t>(count) > limit / unit.size() ||
      out.size() + static_cast<std::uint64_t>(count) * unit.size() > limit) {
    sqlite3_result_error_toobig(ctx);
    return false;
  }
  out.reserve(out.size() + static_cast<std::size_t>(count) * unit.size());
  for (std::int64_t i = 0; i < count; ++i) out.append(unit);
  return true;
}

}  // namespace velmora::dbf_sql_library
