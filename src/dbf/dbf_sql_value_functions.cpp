#include "dbf/dbf_sql_value_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dbf/dbf_sql_function_args.h"

namespace velmora::dbf_sql_library {

namespace {

// STR(x[, length[, decimals[, pad]]]): the number right-aligned in `length`
// characters (10 unless 1 to 20), stars when the whole part does not fit.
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

}  // namespace

void Str(sqlite3_context* ctx, int argc, sqlite3_value** argv) { ResultText(ctx, StrOf(argv, argc)); }

// A number as it is; text as an integer or a number, null when it is neither.
void Val(sqlite3_context* ctx, int, sqlite3_value** argv) {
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
}

// True for null, zero and empty text or bytes.
void Empty(sqlite3_context* ctx, int, sqlite3_value** argv) {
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
}

// IIF(condition, then, else): a number (text read as one) that is not zero takes `then`.
void Iif(sqlite3_context* ctx, int, sqlite3_value** argv) {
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
}

void Deleted(sqlite3_context* ctx, int, sqlite3_value**) { ResultBool(ctx, false); }

void NullResult(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

}  // namespace velmora::dbf_sql_library
