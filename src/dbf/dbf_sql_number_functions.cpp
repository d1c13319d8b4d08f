#include "dbf/dbf_sql_number_functions.h"

#include <algorithm>
#include <cmath>

#include "dbf/dbf_sql_function_args.h"

namespace velmora::dbf_sql_library {

void Abs(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_double(ctx, std::fabs(sqlite3_value_double(argv[0])));
}

void Ceil(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultWhole(ctx, std::ceil(sqlite3_value_double(argv[0])));
}

void Floor(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultWhole(ctx, std::floor(sqlite3_value_double(argv[0])));
}

void Int(sqlite3_context* ctx, int, sqlite3_value** argv) {
  ResultWhole(ctx, std::trunc(sqlite3_value_double(argv[0])));
}

// Halves go to the even neighbour; integers stay as they are.
void Round(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
    sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
  } else {
    ResultWhole(ctx, std::nearbyint(sqlite3_value_double(argv[0])));
  }
}

// LOG and LOG10 are null for numbers that are not positive.
void Log(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const double x = sqlite3_value_double(argv[0]);
  if (!(x > 0)) {
    sqlite3_result_null(ctx);
  } else {
    sqlite3_result_double(ctx, std::log(x));
  }
}

void Log10(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const double x = sqlite3_value_double(argv[0]);
  if (!(x > 0)) {
    sqlite3_result_null(ctx);
  } else {
    sqlite3_result_double(ctx, std::log10(x));
  }
}

void Sqrt(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const double x = sqlite3_value_double(argv[0]);
  if (x < 0) {
    sqlite3_result_null(ctx);
  } else {
    sqlite3_result_double(ctx, std::sqrt(x));
  }
}

void Max(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_double(ctx, std::max(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1])));
}

void Min(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_double(ctx, std::min(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1])));
}

// The remainder takes the sign of the dividend; null for a zero divisor.
void Mod(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::int64_t a = IntArg(argv[0]);
  const std::int64_t b = IntArg(argv[1]);
  if (b == 0) {
    sqlite3_result_null(ctx);
  } else {
    sqlite3_result_int64(ctx, b == -1 ? 0 : a % b);
  }
}

}  // namespace velmora::dbf_sql_library
