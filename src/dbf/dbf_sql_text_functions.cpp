#include "dbf/dbf_sql_text_functions.h"

#include <algorithm>
#include <limits>

#include "dbf/dbf_sql_function_args.h"

namespace velmora::dbf_sql_library {

namespace {

// 1-based character position of `needle` in `hay`, 0 when absent or empty.
std::int64_t CharPos(std::string_view needle, std::string_view hay) {
  if (needle.empty()) return 0;
  const std::size_t at = hay.find(needle);
  if (at == std::string_view::npos) return 0;
  return static_cast<std::int64_t>(CharCount(hay.substr(0, at))) + 1;
}

// The code point of the first character, nullopt for empty text.
std::optional<std::uint32_t> FirstCodePoint(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return DecodeChar(s.substr(0, ByteOffset(s, 1)));
}

enum class PadSide { Both, Left, Right };

// PADC, PADL and PADR: text widened to n characters with the first character of
// the third argument (a blank without one).
void Pad(sqlite3_context* ctx, int argc, sqlite3_value** argv, PadSide side) {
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
  const std::int64_t before = side == PadSide::Left ? missing : side == PadSide::Right ? 0 : missing / 2;
  const std::int64_t after = missing - before;
  if (!Repeat(ctx, out, pad, before)) return;
  out.append(s);
  if (!Repeat(ctx, out, pad, after)) return;
  ResultText(ctx, out);
}

}  // namespace

// ALLTRIM and TRIM.
void AllTrim(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultText(ctx, TrimRight(TrimLeft(TextArg(argv[0]))));
}

void LTrim(sqlite3_context* ctx, int, sqlite3_value** argv) { ResultText(ctx, TrimLeft(TextArg(argv[0]))); }

void Asc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int64(ctx, FirstCodePoint(TextArg(argv[0])).value_or(0));
}

void At(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const std::string_view search = TextArg(argv[0]);
  const std::string_view text = TextArg(argv[1]);
  const std::int64_t start = argc > 2 ? IntArg(argv[2]) : 1;
  if (start == 1) {
    sqlite3_result_int64(ctx, CharPos(search, text));
  } else {
    sqlite3_result_int64(ctx, start + CharPos(search, text.substr(ByteOffset(text, start - 1))));
  }
}

void Chr(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::int64_t code = IntArg(argv[0]);
  if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    sqlite3_result_null(ctx);
    return;
  }
  std::string out;
  AppendUtf8(out, static_cast<std::uint32_t>(code));
  ResultText(ctx, out);
}

void ChrTran(sqlite3_context* ctx, int, sqlite3_value** argv) {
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
}

void IsAlpha(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view s = TextArg(argv[0]);
  ResultBool(ctx, !s.empty() && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z')));
}

void IsDigit(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view s = TextArg(argv[0]);
  ResultBool(ctx, !s.empty() && s[0] >= '0' && s[0] <= '9');
}

// ISLOWER and ISUPPER: true when the first character keeps its case mapping
// (so digits are both), false for empty text.
void IsLower(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto cp = FirstCodePoint(TextArg(argv[0]));
  ResultBool(ctx, cp && ToLowerChar(*cp) == *cp);
}

void IsUpper(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto cp = FirstCodePoint(TextArg(argv[0]));
  ResultBool(ctx, cp && ToUpperChar(*cp) == *cp);
}

void Left(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view s = TextArg(argv[0]);
  const std::int64_t n = IntArg(argv[1]);
  ResultText(ctx, n <= 0 ? std::string_view() : s.substr(0, ByteOffset(s, n)));
}

void Right(sqlite3_context* ctx, int, sqlite3_value** argv) {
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
}

void SubStr(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view s = TextArg(argv[0]);
  std::int64_t start = IntArg(argv[1]);
  if (start < 1) start = 1;
  ResultText(ctx, s.substr(ByteOffset(s, start - 1)));
}

void Len(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int64(ctx, static_cast<std::int64_t>(CharCount(TextArg(argv[0]))));
}

void Lower(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultText(ctx, MapChars(TextArg(argv[0]), ToLowerChar));
}

void Upper(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultText(ctx, MapChars(TextArg(argv[0]), ToUpperChar));
}

// Lower case with a capital at the start and after every blank.
void Proper(sqlite3_context* ctx, int, sqlite3_value** argv) {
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
}

void PadC(sqlite3_context* ctx, int argc, sqlite3_value** argv) { Pad(ctx, argc, argv, PadSide::Both); }
void PadL(sqlite3_context* ctx, int argc, sqlite3_value** argv) { Pad(ctx, argc, argv, PadSide::Left); }
void PadR(sqlite3_context* ctx, int argc, sqlite3_value** argv) { Pad(ctx, argc, argv, PadSide::Right); }

// REPLICATE(s, n) gives n + 1 copies of s, empty text for a negative n.
void Replicate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view s = TextArg(argv[0]);
  const std::int64_t n = IntArg(argv[1]);
  std::string out;
  if (n >= 0 && n < std::numeric_limits<std::int64_t>::max() && !Repeat(ctx, out, s, n + 1)) return;
  ResultText(ctx, out);
}

void Space(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string out;
  if (!Repeat(ctx, out, " ", IntArg(argv[0]))) return;
  ResultText(ctx, out);
}

// STRTRAN(s, search[, replacement[, start, count]]): every occurrence replaced;
// the start and count arguments are taken but not used.
void StrTran(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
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
}

}  // namespace velmora::dbf_sql_library
