#include "dbf/dbf_sql_functions.h"
#include "log/text_encoding.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "dbf/dbf_sql_error.h"
#include "dbf/dbf_sql_lexer.h"

namespace velmora {

namespace dbf_sql_dates {

std::int64_t DaysFromCivil(int year, int month, int day) {
  // Days since 1970-01-01 of the proleptic Gregorian calendar, then moved to 1899-12-30.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t unix_days = era * 146097 + doe - 719468;
  return unix_days + 25569;
}

DateTimeParts CivilFromDays(std::int64_t days) {
  const std::int64_t z = days - 25569 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  DateTimeParts parts;
  parts.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  parts.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  parts.year = static_cast<int>(yoe + era * 400 + (parts.month <= 2 ? 1 : 0));
  return parts;
}

bool ValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int limit = month == 2 && leap ? 29 : kDays[month - 1];
  return day <= limit;
}

std::string FormatDate(int year, int month, int day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::string FormatDateTime(const DateTimeParts& p) {
  char buf[48];
  if (p.millisecond != 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second, p.millisecond);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
  }
  return buf;
}

namespace {

bool Digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::optional<DateTimeParts> ParseDateText(std::string_view text) {
  DateTimeParts p;
  std::size_t pos = 0;
  if (Digits(text, 0, 4, p.year) && text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
      Digits(text, 5, 2, p.month) && Digits(text, 8, 2, p.day)) {
    pos = 10;
  } else if (Digits(text, 0, 4, p.year) && Digits(text, 4, 2, p.month) && Digits(text, 6, 2, p.day) &&
             (text.size() == 8 || text[8] == ' ' || text[8] == 'T')) {
    pos = 8;
  } else {
    return std::nullopt;
  }
  if (!ValidDate(p.year, p.month, p.day)) return std::nullopt;
  if (pos == text.size()) return p;
  if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
  ++pos;
  if (!Digits(text, pos, 2, p.hour) || pos + 2 >= text.size() || text[pos + 2] != ':' ||
      !Digits(text, pos + 3, 2, p.minute)) {
    return std::nullopt;
  }
  pos += 5;
  if (pos < text.size() && text[pos] == ':') {
    if (!Digits(text, pos + 1, 2, p.second)) return std::nullopt;
    pos += 3;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      int scale = 100;
      std::size_t digits = 0;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (digits < 3) p.millisecond += (text[pos] - '0') * scale;
        scale /= 10;
        ++digits;
        ++pos;
      }
      if (digits == 0) return std::nullopt;
    }
  }
  if (pos != text.size()) return std::nullopt;
  if (p.hour > 23 || p.minute > 59 || p.second > 59) return std::nullopt;
  return p;
}

double ToDayNumber(const DateTimeParts& p) {
  const double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day));
  const double time = ((p.hour * 60.0 + p.minute) * 60.0 + p.second + p.millisecond / 1000.0) / 86400.0;
  // Day numbers before day 0 carry the time of day as a positive fraction after the sign.
  return days >= 0 ? days + time : days - time;
}

std::optional<DateTimeParts> FromDayNumber(double value) {
  // Years 1 to 9999 span these day numbers.
  if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0) return std::nullopt;
  double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);
  auto ms = static_cast<std::int64_t>(std::llround(fraction * 86400000.0));
  if (ms >= 86400000) {
    ms -= 86400000;
    whole += value >= 0 ? 1 : -1;
  }
  DateTimeParts p = CivilFromDays(static_cast<std::int64_t>(whole));
  if (p.year < 1 || p.year > 9999) return std::nullopt;
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

}  // namespace dbf_sql_dates

namespace {

using dbf_sql_dates::DateTimeParts;

// ---- UTF-8 text handled by characters ---------------------------------------------
// A character starts at every byte that is not a continuation byte (10xxxxxx), the
// way the engine itself counts characters, so malformed bytes are kept, not lost.

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::size_t CharCount(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += IsContinuation(c) ? 0 : 1;
  return n;
}

// Byte offset of character `index` (0-based); s.size() when past the end.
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

// The characters of `s`, each as its byte sequence.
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

// Code point of one character; a malformed sequence gives its first byte's value.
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


// Simple case mapping for the scripts legacy tables hold: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic. Other characters map to themselves.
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

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

// 1-based character position of `needle` in `hay`, 0 when absent or empty.
std::int64_t CharPos(std::string_view needle, std::string_view hay) {
  if (needle.empty()) return 0;
  const std::size_t at = hay.find(needle);
  if (at == std::string_view::npos) return 0;
  return static_cast<std::int64_t>(CharCount(hay.substr(0, at))) + 1;
}

// ---- reading arguments ------------------------------------------------------------

std::string_view TextArg(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

bool IntegralDouble(double d) {
  return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

std::int64_t IntArg(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_FLOAT) return static_cast<std::int64_t>(sqlite3_value_double(v));
  return sqlite3_value_int64(v);
}

bool KindMatches(sqlite3_value* v, TDBFArgumentKind kind) {
  const int type = sqlite3_value_type(v);
  switch (kind) {
    case TDBFArgumentKind::akText:
      return type == SQLITE_TEXT;
    case TDBFArgumentKind::akInteger:
      return type == SQLITE_INTEGER || (type == SQLITE_FLOAT && IntegralDouble(sqlite3_value_double(v)));
    case TDBFArgumentKind::akNumber:
      return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    case TDBFArgumentKind::akDate:
      return type == SQLITE_INTEGER || type == SQLITE_FLOAT || type == SQLITE_TEXT;
    case TDBFArgumentKind::akAny:
      return true;
  }
  return false;
}

// The date and time a date argument stands for: date text, or a day number.
std::optional<DateTimeParts> DateArg(sqlite3_value* v) {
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

// ---- results ----------------------------------------------------------------------

std::int64_t LengthLimit(sqlite3_context* ctx) {
  return sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
}

void ResultText(sqlite3_context* ctx, std::string_view s) {
  // A null pointer would make the result NULL rather than empty text.
  sqlite3_result_text64(ctx, s.data() != nullptr ? s.data() : "", s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void ResultBool(sqlite3_context* ctx, bool b) { sqlite3_result_int(ctx, b ? 1 : 0); }

// A whole number of a double result: 32-bit when `narrow` and in range, else 64-bit,
// a double beyond that, null when not finite.
void ResultWhole(sqlite3_context* ctx, double d) {
  if (!std::isfinite(d)) {
    sqlite3_result_null(ctx);
  } else if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
    sqlite3_result_int64(ctx, static_cast<std::int64_t>(d));
  } else {
    sqlite3_result_double(ctx, d);
  }
}

// Appends `count` copies of `unit`, refusing results beyond the engine's length limit.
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

std::string_view FirstChar(std::string_view s) {
  if (s.empty()) return " ";
  return s.substr(0, ByteOffset(s, 1));
}

// ---- functions ----------------------------------------------------------------------

std::string StrOf(sqlite3_value** argv, int argc) {
  std::int64_t length = argc > 1 ? IntArg(argv[1]) : 10;
  if (length < 1 || length > 20) length = 10;
  std::int64_t decimals = argc > 2 ? IntArg(argv[2]) : 0;
  if (decimals < 0) decimals = 0;
  std::string pad(argc > 3 ? FirstChar(TextArg(argv[3])) : std::string_view(" "));
  if (pad.empty()) pad = " ";

  std::string text;
  char buf[400];
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(sqlite3_value_int64(argv[0])));
    text = buf;
  } else {
    const double x = sqlite3_value_double(argv[0]);
    if (!std::isfinite(x)) return std::string(static_cast<std::size_t>(length), '*');
    if (decimals != 0) {
      // The shortest form tells where the separator is and how many decimals the
      // number really has.
      std::snprintf(buf, sizeof buf, "%.15g", x);
      const std::string shortest = buf;
      const std::size_t dot = shortest.find('.');
      std::int64_t p = 0;
      std::int64_t d = 0;
      if (dot != std::string::npos) {
        p = static_cast<std::int64_t>(dot) + 1;
        std::size_t end = shortest.find_first_of("eE", dot);
        if (end == std::string::npos) end = shortest.size();
        d = static_cast<std::int64_t>(end - dot - 1);
      }
      const std::int64_t wanted = std::min(decimals, d);
      std::int64_t k = length < p + wanted ? length - p : wanted;
      if (k < 0) k = 0;
      std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(k), x);
      text = buf;
    } else {
      std::snprintf(buf, sizeof buf, "%.0f", std::nearbyint(x));
      text = buf;
    }
    if (text == "-0") text = "0";
  }
  if (text.find('.') == std::string::npos && static_cast<std::int64_t>(text.size()) > length) {
    return std::string(static_cast<std::size_t>(length), '*');
  }
  std::string out;
  for (auto i = static_cast<std::int64_t>(text.size()); i < length; ++i) out.append(pad);
  out.append(text);
  return out;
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

void Evaluate(sqlite3_context* ctx, const TDBFFunctionInfo& info, int argc, sqlite3_value** argv) {
  using C = TDBFFunctionCode;
  switch (info.code) {
    case C::Abs:
      sqlite3_result_double(ctx, std::fabs(sqlite3_value_double(argv[0])));
      return;
    case C::AllTrim:
    case C::Trim:
      ResultText(ctx, TrimRight(TrimLeft(TextArg(argv[0]))));
      return;
    case C::LTrim:
      ResultText(ctx, TrimLeft(TextArg(argv[0])));
      return;
    case C::Asc: {
      const std::string_view s = TextArg(argv[0]);
      sqlite3_result_int64(ctx, s.empty() ? 0 : DecodeChar(s.substr(0, ByteOffset(s, 1))));
      return;
    }
    case C::At: {
      const std::string_view search = TextArg(argv[0]);
      const std::string_view text = TextArg(argv[1]);
      const std::int64_t start = argc > 2 ? IntArg(argv[2]) : 1;
      if (start == 1) {
        sqlite3_result_int64(ctx, CharPos(search, text));
      } else {
        sqlite3_result_int64(ctx, start + CharPos(search, text.substr(ByteOffset(text, start - 1))));
      }
      return;
    }
    case C::Ceil:
      ResultWhole(ctx, std::ceil(sqlite3_value_double(argv[0])));
      return;
    case C::Floor:
      ResultWhole(ctx, std::floor(sqlite3_value_double(argv[0])));
      return;
    case C::Int:
      ResultWhole(ctx, std::trunc(sqlite3_value_double(argv[0])));
      return;
    case C::Round:
      if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
      } else {
        ResultWhole(ctx, std::nearbyint(sqlite3_value_double(argv[0])));
      }
      return;
    case C::Chr: {
      const std::int64_t code = IntArg(argv[0]);
      if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        sqlite3_result_null(ctx);
        return;
      }
      std::string out;
      AppendUtf8(out, static_cast<std::uint32_t>(code));
      ResultText(ctx, out);
      return;
    }
    case C::ChrTran: {
      const auto from = SplitChars(TextArg(argv[1]));
      const auto to = SplitChars(TextArg(argv[2]));
      std::string out;
      for (std::string_view ch : SplitChars(TextArg(argv[0]))) {
        const auto it = std::find(from.begin(), from.end(), ch);
        if (it == from.end()) {
          out.append(ch);
        } else {
          const auto k = static_cast<std::size_t>(it - from.begin());
          if (k < to.size()) out.append(to[k]);
        }
      }
      ResultText(ctx, out);
      return;
    }
    case C::CToD: {
      if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
      }
      const std::string_view s = TextArg(argv[0]);
      auto part = [&](std::size_t pos, std::size_t n, std::int64_t& v) {
        return pos < s.size() && ParseInteger(s.substr(pos, n), v);
      };
      std::int64_t y = 0, m = 0, d = 0;
      if (part(0, 4, y) && part(4, 2, m) && part(6, 2, d) && y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 &&
          dbf_sql_dates::ValidDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d))) {
        ResultText(ctx, dbf_sql_dates::FormatDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)));
        return;
      }
      if (auto p = dbf_sql_dates::ParseDateText(TrimRight(TrimLeft(s)))) {
        ResultText(ctx, dbf_sql_dates::FormatDate(p->year, p->month, p->day));
      } else {
        sqlite3_result_null(ctx);
      }
      return;
    }
    case C::Deleted:
      ResultBool(ctx, false);
      return;
    case C::RecNo:
    case C::StripF:
      sqlite3_result_null(ctx);
      return;
    case C::DToC: {
      const auto p = DateArg(argv[0]);
      ResultText(ctx, p ? dbf_sql_dates::FormatDate(p->year, p->month, p->day) : std::string("    -  -  "));
      return;
    }
    case C::DToS: {
      const auto p = DateArg(argv[0]);
      if (!p) {
        ResultText(ctx, "        ");
        return;
      }
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", p->year, p->month, p->day);
      ResultText(ctx, buf);
      return;
    }
    case C::Empty: {
      bool empty = false;
      switch (sqlite3_value_type(argv[0])) {
        case SQLITE_NULL:
          empty = true;
          break;
        case SQLITE_INTEGER:
          empty = sqlite3_value_int64(argv[0]) == 0;
          break;
        case SQLITE_FLOAT:
          empty = sqlite3_value_double(argv[0]) == 0.0;
          break;
        default:
          empty = sqlite3_value_bytes(argv[0]) == 0;
          break;
      }
      ResultBool(ctx, empty);
      return;
    }
    case C::Iif: {
      bool condition = false;
      switch (sqlite3_value_type(argv[0])) {
        case SQLITE_INTEGER:
          condition = sqlite3_value_int64(argv[0]) != 0;
          break;
        case SQLITE_FLOAT:
        case SQLITE_TEXT:
          condition = sqlite3_value_double(argv[0]) != 0.0;
          break;
        default:
          break;
      }
      sqlite3_result_value(ctx, argv[condition ? 1 : 2]);
      return;
    }
    case C::IsAlpha: {
      const std::string_view s = TextArg(argv[0]);
      ResultBool(ctx, !s.empty() && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z')));
      return;
    }
    case C::IsDigit: {
      const std::string_view s = TextArg(argv[0]);
      ResultBool(ctx, !s.empty() && s[0] >= '0' && s[0] <= '9');
      return;
    }
    case C::IsLower:
    case C::IsUpper: {
      const std::string_view s = TextArg(argv[0]);
      if (s.empty()) {
        ResultBool(ctx, false);
        return;
      }
      const std::uint32_t cp = DecodeChar(s.substr(0, ByteOffset(s, 1)));
      ResultBool(ctx, info.code == C::IsLower ? ToLowerChar(cp) == cp : ToUpperChar(cp) == cp);
      return;
    }
    case C::Left: {
      const std::string_view s = TextArg(argv[0]);
      const std::int64_t n = IntArg(argv[1]);
      ResultText(ctx, n <= 0 ? std::string_view() : s.substr(0, ByteOffset(s, n)));
      return;
    }
    case C::Right: {
      const std::string_view s = TextArg(argv[0]);
      const std::int64_t n = IntArg(argv[1]);
      const auto len = static_cast<std::int64_t>(CharCount(s));
      if (n <= 0) {
        ResultText(ctx, "");
      } else if (n >= len) {
        ResultText(ctx, s);
      } else {
        ResultText(ctx, s.substr(ByteOffset(s, len - n)));
      }
      return;
    }
    case C::SubStr: {
      const std::string_view s = TextArg(argv[0]);
      std::int64_t start = IntArg(argv[1]);
      if (start < 1) start = 1;
      ResultText(ctx, s.substr(ByteOffset(s, start - 1)));
      return;
    }
    case C::Len:
      sqlite3_result_int64(ctx, static_cast<std::int64_t>(CharCount(TextArg(argv[0]))));
      return;
    case C::Log:
    case C::Log10: {
      const double x = sqlite3_value_double(argv[0]);
      if (!(x > 0)) {
        sqlite3_result_null(ctx);
      } else {
        sqlite3_result_double(ctx, info.code == C::Log ? std::log(x) : std::log10(x));
      }
      return;
    }
    case C::Sqrt: {
      const double x = sqlite3_value_double(argv[0]);
      if (x < 0) {
        sqlite3_result_null(ctx);
      } else {
        sqlite3_result_double(ctx, std::sqrt(x));
      }
      return;
    }
    case C::Lower:
      ResultText(ctx, MapChars(TextArg(argv[0]), ToLowerChar));
      return;
    case C::Upper:
      ResultText(ctx, MapChars(TextArg(argv[0]), ToUpperChar));
      return;
    case C::Proper: {
      const std::string lower = MapChars(TextArg(argv[0]), ToLowerChar);
      std::string out;
      out.reserve(lower.size());
      bool capital = true;
      for (std::string_view ch : SplitChars(lower)) {
        const std::uint32_t cp = DecodeChar(ch);
        const std::uint32_t mapped = capital ? ToUpperChar(cp) : cp;
        if (mapped == cp) {
          out.append(ch);
        } else {
          AppendUtf8(out, mapped);
        }
        capital = cp == ' ';
      }
      ResultText(ctx, out);
      return;
    }
    case C::Max:
    case C::Min: {
      const double a = sqlite3_value_double(argv[0]);
      const double b = sqlite3_value_double(argv[1]);
      sqlite3_result_double(ctx, info.code == C::Max ? std::max(a, b) : std::min(a, b));
      return;
    }
    case C::Mod: {
      const std::int64_t a = IntArg(argv[0]);
      const std::int64_t b = IntArg(argv[1]);
      if (b == 0) {
        sqlite3_result_null(ctx);
      } else {
        sqlite3_result_int64(ctx, b == -1 ? 0 : a % b);
      }
      return;
    }
    case C::PadC:
    case C::PadL:
    case C::PadR: {
      const std::string_view s = TextArg(argv[0]);
      const std::int64_t n = IntArg(argv[1]);
      const std::string_view pad = FirstChar(argc > 2 ? TextArg(argv[2]) : std::string_view());
      const auto len = static_cast<std::int64_t>(CharCount(s));
      if (len >= n) {
        ResultText(ctx, s);
        return;
      }
      std::string out;
      const std::int64_t missing = n - len;
      const std::int64_t before = info.code == C::PadL ? missing : info.code == C::PadR ? 0 : missing / 2;
      const std::int64_t after = missing - before;
      if (!Repeat(ctx, out, pad, before)) return;
      out.append(s);
      if (!Repeat(ctx, out, pad, after)) return;
      ResultText(ctx, out);
      return;
    }
    case C::Replicate: {
      const std::string_view s = TextArg(argv[0]);
      const std::int64_t n = IntArg(argv[1]);
      std::string out;
      if (n >= 0 && n < std::numeric_limits<std::int64_t>::max() && !Repeat(ctx, out, s, n + 1)) return;
      ResultText(ctx, out);
      return;
    }
    case C::Space: {
      std::string out;
      if (!Repeat(ctx, out, " ", IntArg(argv[0]))) return;
      ResultText(ctx, out);
      return;
    }
    case C::Str:
      ResultText(ctx, StrOf(argv, argc));
      return;
    case C::StrTran: {
      const std::string_view s = TextArg(argv[0]);
      const std::string_view search = TextArg(argv[1]);
      const std::string_view replacement = argc > 2 ? TextArg(argv[2]) : std::string_view();
      if (search.empty()) {
        ResultText(ctx, s);
        return;
      }
      std::string out;
      std::size_t pos = 0;
      const auto limit = static_cast<std::size_t>(LengthLimit(ctx));
      while (true) {
        const std::size_t at = s.find(search, pos);
        if (at == std::string_view::npos) break;
        out.append(s.substr(pos, at - pos));
        out.append(replacement);
        if (out.size() > limit) {
          sqlite3_result_error_toobig(ctx);
          return;
        }
        pos = at + search.size();
      }
      out.append(s.substr(pos));
      ResultText(ctx, out);
      return;
    }
    case C::TToC: {
      const auto p = DateArg(argv[0]);
      if (!p) {
        sqlite3_result_null(ctx);
        return;
      }
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p->hour, p->minute, p->second);
      ResultText(ctx, buf);
      return;
    }
    case C::TToD: {
      const auto p = DateArg(argv[0]);
      if (!p) {
        sqlite3_result_null(ctx);
      } else {
        sqlite3_result_int64(ctx, dbf_sql_dates::DaysFromCivil(p->year, p->month, p->day));
      }
      return;
    }
    case C::Year:
    case C::Month:
    case C::Day: {
      const auto p = DateArg(argv[0]);
      if (!p) {
        sqlite3_result_null(ctx);
      } else {
        sqlite3_result_int(ctx, info.code == C::Year ? p->year : info.code == C::Month ? p->month : p->day);
      }
      return;
    }
    case C::Val: {
      const int type = sqlite3_value_type(argv[0]);
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
      }
      const std::string_view s = TrimRight(TrimLeft(TextArg(argv[0])));
      std::int64_t i = 0;
      double d = 0;
      if (ParseInteger(s, i)) {
        sqlite3_result_int64(ctx, i);
      } else if (ParseFloat(s, d)) {
        sqlite3_result_double(ctx, d);
      } else {
        sqlite3_result_null(ctx);
      }
      return;
    }
  }
}

void CallFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const auto& info = *static_cast<const TDBFFunctionInfo*>(sqlite3_user_data(ctx));
  if (info.check_argument_null == TDBFCheckArgumentNull::caAll) {
    for (int i = 0; i < argc; ++i) {
      if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
      }
    }
  } else if (info.check_argument_null == TDBFCheckArgumentNull::caFirst && argc > 0 &&
             sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  if (info.check_argument_null != TDBFCheckArgumentNull::caNone) {
    for (int i = 0; i < argc; ++i) {
      if (!KindMatches(argv[i], info.argument_types[static_cast<std::size_t>(i)])) {
        const std::string message = "Invalid type of argument #" + std::to_string(i + 1) + " for function " +
                                    info.function_name;
        sqlite3_result_error(ctx, message.c_str(), -1);
        return;
      }
    }
  }
  try {
    Evaluate(ctx, info, argc, argv);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

}  // namespace

TDBFFunctions::TDBFFunctions() {
  using C = TDBFFunctionCode;
  using K = TDBFArgumentKind;
  using N = TDBFCheckArgumentNull;
  constexpr K T = K::akText, I = K::akInteger, Num = K::akNumber, D = K::akDate, A = K::akAny;
  // Functions with optional trailing arguments are registered once per argument count.
  auto add = [this](const char* name, C code, std::vector<K> kinds, N rule, std::size_t required) {
    for (std::size_t n = required; n <= kinds.size(); ++n) {
      function_infos_.push_back(TDBFFunctionInfo{name, code, static_cast<int>(n),
                                                 std::vector<K>(kinds.begin(), kinds.begin() + static_cast<long>(n)),
                                                 rule});
    }
  };
  auto add1 = [&](const char* name, C code, std::vector<K> kinds, N rule) {
    const std::size_t n = kinds.size();
    add(name, code, std::move(kinds), rule, n);
  };
  add1("ABS", C::Abs, {Num}, N::caFirst);
  add1("ALLTRIM", C::AllTrim, {T}, N::caFirst);
  add1("TRIM", C::Trim, {T}, N::caFirst);
  add1("ASC", C::Asc, {T}, N::caFirst);
  add("AT", C::At, {T, T, I}, N::caAll, 2);
  add1("CEIL", C::Ceil, {Num}, N::caFirst);
  add1("CHR", C::Chr, {I}, N::caFirst);
  add1("CHRTRAN", C::ChrTran, {T, T, T}, N::caAll);
  add1("CTOD", C::CToD, {A}, N::caNone);
  add1("DELETED", C::Deleted, {}, N::caAll);
  add1("DTOC", C::DToC, {D}, N::caNone);
  add1("DTOS", C::DToS, {D}, N::caNone);
  add1("EMPTY", C::Empty, {A}, N::caNone);
  add1("FLOOR", C::Floor, {Num}, N::caFirst);
  add1("IIF", C::Iif, {A, A, A}, N::caFirst);
  add1("INT", C::Int, {Num}, N::caFirst);
  add1("ISALPHA", C::IsAlpha, {T}, N::caFirst);
  add1("ISDIGIT", C::IsDigit, {T}, N::caFirst);
  add1("ISLOWER", C::IsLower, {T}, N::caFirst);
  add1("ISUPPER", C::IsUpper, {T}, N::caFirst);
  add1("LEFT", C::Left, {T, I}, N::caAll);
  add1("LEN", C::Len, {T}, N::caFirst);
  add1("LOG", C::Log, {Num}, N::caFirst);
  add1("LOG10", C::Log10, {Num}, N::caFirst);
  add1("LOWER", C::Lower, {T}, N::caFirst);
  add1("UPPER", C::Upper, {T}, N::caFirst);
  add1("LTRIM", C::LTrim, {T}, N::caFirst);
  add1("MAX", C::Max, {Num, Num}, N::caAll);
  add1("MIN", C::Min, {Num, Num}, N::caAll);
  add1("MOD", C::Mod, {I, I}, N::caAll);
  add("PADC", C::PadC, {T, I, T}, N::caAll, 2);
  add("PADL", C::PadL, {T, I, T}, N::caAll, 2);
  add("PADR", C::PadR, {T, I, T}, N::caAll, 2);
  add1("PROPER", C::Proper, {T}, N::caFirst);
  add1("RECNO", C::RecNo, {}, N::caAll);
  add1("REPLICATE", C::Replicate, {T, I}, N::caAll);
  add1("RIGHT", C::Right, {T, I}, N::caAll);
  add1("ROUND", C::Round, {Num}, N::caFirst);
  add1("SPACE", C::Space, {I}, N::caFirst);
  add1("SQRT", C::Sqrt, {Num}, N::caFirst);
  add1("STR", C::Str, {Num}, N::caFirst);
  add("STR", C::Str, {Num, I, I, T}, N::caAll, 2);
  add1("STRIPF", C::StripF, {}, N::caAll);
  add("STRTRAN", C::StrTran, {T, T, T, A, A}, N::caAll, 2);
  add1("SUBSTR", C::SubStr, {T, I}, N::caAll);
  add1("TTOC", C::TToC, {D}, N::caFirst);
  add1("TTOD", C::TToD, {D}, N::caFirst);
  add1("VAL", C::Val, {A}, N::caFirst);
  add1("YEAR", C::Year, {D}, N::caFirst);
  add1("MONTH", C::Month, {D}, N::caFirst);
  add1("DAY", C::Day, {D}, N::caFirst);
}

std::string QuoteKeywordFunctionNames(std::string_view sql) {
  const auto tokens = SqlTokens(sql);
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const SqlToken& t = tokens[i];
    if (t.kind != SqlTokenKind::Word || tokens[i + 1].text != "(") continue;
    if (!SqlWordIs(t.text, "LEFT") && !SqlWordIs(t.text, "RIGHT")) continue;
    if (i > 0 && tokens[i - 1].text == ".") continue;
    out.append(sql.substr(copied, t.offset - copied));
    out.append("\"").append(t.text).append("\"");
    copied = t.offset + t.text.size();
  }
  out.append(sql.substr(copied));
  return out;
}

const TDBFFunctions& TDBFFunctions::Instance() {
  static const TDBFFunctions instance;
  return instance;
}

const TDBFFunctionInfo* TDBFFunctions::Find(std::string_view name, int argument_count) const {
  for (const auto& info : function_infos_) {
    if (info.argument_count == argument_count && info.function_name.size() == name.size() &&
        sqlite3_strnicmp(info.function_name.c_str(), std::string(name).c_str(), static_cast<int>(name.size())) == 0) {
      return &info;
    }
  }
  return nullptr;
}

void TDBFFunctions::RegisterFunctions(sqlite3* db) const {
  for (const auto& info : function_infos_) {
    // DELETED, RECNO and STRIPF stand for values of the current row, so the engine
    // must not fold them into constants.
    const bool row_bound = info.argument_count == 0;
    const int flags = SQLITE_UTF8 | (row_bound ? 0 : SQLITE_DETERMINISTIC);
    const int rc = sqlite3_create_function_v2(db, info.function_name.c_str(), info.argument_count, flags,
                                              const_cast<TDBFFunctionInfo*>(&info), CallFunction, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK) {
      throw EDBFSQLError("Can not register the function " + info.function_name + ": " + sqlite3_errmsg(db));
    }
  }
}

}  // namespace velmora
