#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_sql_dates.h"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace velmora {

// How a dBase function treats null arguments: caFirst answers null when the first
// argument is null, caAll when any argument is null (both without calling the
// function), caNone passes nulls on and checks no argument kinds.
enum class TDBFCheckArgumentNull { caFirst, caAll, caNone };

// The kind an argument must have (checked unless the null rule is caNone).
enum class TDBFArgumentKind {
  akText,     // text
  akInteger,  // an integer (a double with no fraction is accepted too)
  akNumber,   // an integer or a double
  akDate,     // a date: date text, a day number, or text
  akAny,      // anything
};

// The code of one function: reads its arguments (as many as the engine passed,
// of the kinds its row asks for) and sets the result or an error on `ctx`.
using TDBFFunctionBody = void (*)(sqlite3_context* ctx, int argc, sqlite3_value** argv);

constexpr int kDBFMaxFunctionArguments = 5;

// One function of the library: registered with the engine once for every
// argument count from min_arguments to max_arguments.
struct TDBFFunctionRow {
  const char* name;
  int min_arguments;
  int max_arguments;
  std::array<TDBFArgumentKind, kDBFMaxFunctionArguments> argument_kinds;  // the first max_arguments count
  TDBFCheckArgumentNull null_rule;
  TDBFFunctionBody body;
};

// One registration of a function for one argument count.
struct TDBFFunctionInfo {
  std::string function_name;
  int argument_count;
  std::vector<TDBFArgumentKind> argument_types;  // one per argument
  TDBFCheckArgumentNull check_argument_null;
  const TDBFFunctionRow* row;  // the library's row it comes from
};

// The dBase function library registered in every engine connection.
class TDBFFunctions {
 public:
  // The process-wide table, filled once.
  static const TDBFFunctions& Instance();

  // The library, one row per function (a function whose null rule changes with
  // its argument count has a row per rule).
  static std::span<const TDBFFunctionRow> Rows();

  // The registrations of the rows, one per function and argument count.
  const std::vector<TDBFFunctionInfo>& FunctionInfos() const { return function_infos_; }
  // The registration of `name` (case-insensitive) for `argument_count`, or null.
  const TDBFFunctionInfo* Find(std::string_view name, int argument_count) const;

  // Registers every function with the engine connection; throws EDBFSQLError when
  // the engine refuses one.
  void RegisterFunctions(sqlite3* db) const;

 private:
  TDBFFunctions();
  std::vector<TDBFFunctionInfo> function_infos_;
};

// LEFT and RIGHT are join keywords of the engine's grammar; a call such as
// LEFT(NAME, 3) is rewritten to "LEFT"(NAME, 3) so that it reaches the function.
// Strings, quoted names and comments are left as they are.
std::string QuoteKeywordFunctionNames(std::string_view sql);

}  // namespace velmora
