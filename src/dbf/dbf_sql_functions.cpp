#include "dbf/dbf_sql_functions.h"

#include <sqlite3.h>

#include <new>

#include "dbf/dbf_sql_date_functions.h"
#include "dbf/dbf_sql_error.h"
#include "dbf/dbf_sql_function_args.h"
#include "dbf/dbf_sql_lexer.h"
#include "dbf/dbf_sql_number_functions.h"
#include "dbf/dbf_sql_text_functions.h"
#include "dbf/dbf_sql_value_functions.h"

namespace velmora {

namespace {

using N = TDBFCheckArgumentNull;
constexpr TDBFArgumentKind T = TDBFArgumentKind::akText, I = TDBFArgumentKind::akInteger,
                           Num = TDBFArgumentKind::akNumber, D = TDBFArgumentKind::akDate,
                           A = TDBFArgumentKind::akAny;
namespace lib = dbf_sql_library;

// The dBase function library. Trailing arguments beyond min_arguments are
// optional. A null argument gives null without calling the function: the first
// one under caFirst, any one under caAll; caNone passes nulls on and checks no
// argument kinds. Functions without arguments stand for values of the current
// row, so the engine must not fold them into constants.
constexpr TDBFFunctionRow kFunctionRows[] = {
    // name       min max  argument kinds     null rule   function
    {"ABS",        1, 1, {Num},              N::caFirst, lib::Abs},
    {"ALLTRIM",    1, 1, {T},                N::caFirst, lib::AllTrim},
    {"TRIM",       1, 1, {T},                N::caFirst, lib::AllTrim},
    {"ASC",        1, 1, {T},                N::caFirst, lib::Asc},
    {"AT",         2, 3, {T, T, I},          N::caAll,   lib::At},
    {"CEIL",       1, 1, {Num},              N::caFirst, lib::Ceil},
    {"CHR",        1, 1, {I},                N::caFirst, lib::Chr},
    {"CHRTRAN",    3, 3, {T, T, T},          N::caAll,   lib::ChrTran},
    {"CTOD",       1, 1, {A},                N::caNone,  lib::CToD},
    {"DELETED",    0, 0, {},                 N::caAll,   lib::Deleted},
    {"DTOC",       1, 1, {D},                N::caNone,  lib::DToC},
    {"DTOS",       1, 1, {D},                N::caNone,  lib::DToS},
    {"EMPTY",      1, 1, {A},                N::caNone,  lib::Empty},
    {"FLOOR",      1, 1, {Num},              N::caFirst, lib::Floor},
    {"IIF",        3, 3, {A, A, A},          N::caFirst, lib::Iif},
    {"INT",        1, 1, {Num},              N::caFirst, lib::Int},
    {"ISALPHA",    1, 1, {T},                N::caFirst, lib::IsAlpha},
    {"ISDIGIT",    1, 1, {T},                N::caFirst, lib::IsDigit},
    {"ISLOWER",    1, 1, {T},                N::caFirst, lib::IsLower},
    {"ISUPPER",    1, 1, {T},                N::caFirst, lib::IsUpper},
    {"LEFT",       2, 2, {T, I},             N::caAll,   lib::Left},
    {"LEN",        1, 1, {T},                N::caFirst, lib::Len},
    {"LOG",        1, 1, {Num},              N::caFirst, lib::Log},
    {"LOG10",      1, 1, {Num},              N::caFirst, lib::Log10},
    {"LOWER",      1, 1, {T},                N::caFirst, lib::Lower},
    {"UPPER",      1, 1, {T},                N::caFirst, lib::Upper},
    {"LTRIM",      1, 1, {T},                N::caFirst, lib::LTrim},
    {"MAX",        2, 2, {Num, Num},         N::caAll,   lib::Max},
    {"MIN",        2, 2, {Num, Num},         N::caAll,   lib::Min},
    {"MOD",        2, 2, {I, I},             N::caAll,   lib::Mod},
    {"PADC",       2, 3, {T, I, T},          N::caAll,   lib::PadC},
    {"PADL",       2, 3, {T, I, T},          N::caAll,   lib::PadL},
    {"PADR",       2, 3, {T, I, T},          N::caAll,   lib::PadR},
    {"PROPER",     1, 1, {T},                N::caFirst, lib::Proper},
    {"RECNO",      0, 0, {},                 N::caAll,   lib::NullResult},
    {"REPLICATE",  2, 2, {T, I},             N::caAll,   lib::Replicate},
    {"RIGHT",      2, 2, {T, I},             N::caAll,   lib::Right},
    {"ROUND",      1, 1, {Num},              N::caFirst, lib::Round},
    {"SPACE",      1, 1, {I},                N::caFirst, lib::Space},
    {"SQRT",       1, 1, {Num},              N::caFirst, lib::Sqrt},
    {"STR",        1, 1, {Num},              N::caFirst, lib::Str},
    {"STR",        2, 4, {Num, I, I, T},     N::caAll,   lib::Str},
    {"STRIPF",     0, 0, {},                 N::caAll,   lib::NullResult},
    {"STRTRAN",    2, 5, {T, T, T, A, A},    N::caAll,   lib::StrTran},
    {"SUBSTR",     2, 2, {T, I},             N::caAll,   lib::SubStr},
    {"TTOC",       1, 1, {D},                N::caFirst, lib::TToC},
    {"TTOD",       1, 1, {D},                N::caFirst, lib::TToD},
    {"VAL",        1, 1, {A},                N::caFirst, lib::Val},
    // Parts of a date, for statements written with the provider's portable
    // YEAR(), MONTH() and DAY() calls.
    {"YEAR",       1, 1, {D},                N::caFirst, lib::Year},
    {"MONTH",      1, 1, {D},                N::caFirst, lib::Month},
    {"DAY",        1, 1, {D},                N::caFirst, lib::Day},
};

bool KindMatches(sqlite3_value* v, TDBFArgumentKind kind) {
  const int type = sqlite3_value_type(v);
  switch (kind) {
    case TDBFArgumentKind::akText:
      return type == SQLITE_TEXT;
    case TDBFArgumentKind::akInteger:
      return type == SQLITE_INTEGER || (type == SQLITE_FLOAT && lib::IntegralDouble(sqlite3_value_double(v)));
    case TDBFArgumentKind::akNumber:
      return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    case TDBFArgumentKind::akDate:
      return type == SQLITE_INTEGER || type == SQLITE_FLOAT || type == SQLITE_TEXT;
    case TDBFArgumentKind::akAny:
      return true;
  }
  return false;
}

// True when the row's null rule answers this call with null.
bool NullByRule(const TDBFFunctionRow& row, int argc, sqlite3_value** argv) {
  switch (row.null_rule) {
    case N::caAll:
      for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
      }
      return false;
    case N::caFirst:
      return argc > 0 && sqlite3_value_type(argv[0]) == SQLITE_NULL;
    case N::caNone:
      return false;
  }
  return false;
}

// The engine's entry to every function: the row's null rule and argument kinds,
// then the row's function.
void CallFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const auto& row = *static_cast<const TDBFFunctionRow*>(sqlite3_user_data(ctx));
  if (NullByRule(row, argc, argv)) {
    sqlite3_result_null(ctx);
    return;
  }
  if (row.null_rule != N::caNone) {
    for (int i = 0; i < argc; ++i) {
      if (!KindMatches(argv[i], row.argument_kinds[static_cast<std::size_t>(i)])) {
        const std::string message =
            "Invalid type of argument #" + std::to_string(i + 1) + " for function " + row.name;
        sqlite3_result_error(ctx, message.c_str(), -1);
        return;
      }
    }
  }
  try {
    row.body(ctx, argc, argv);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

}  // namespace

std::span<const TDBFFunctionRow> TDBFFunctions::Rows() { return kFunctionRows; }

TDBFFunctions::TDBFFunctions() {
  for (const TDBFFunctionRow& row : kFunctionRows) {
    for (int n = row.min_arguments; n <= row.max_arguments; ++n) {
      function_infos_.push_back(TDBFFunctionInfo{
          row.name, n, std::vector<TDBFArgumentKind>(row.argument_kinds.begin(), row.argument_kinds.begin() + n),
          row.null_rule, &row});
    }
  }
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
  for (const TDBFFunctionRow& row : kFunctionRows) {
    // DELETED, RECNO and STRIPF stand for values of the current row, so the engine
    // must not fold them into constants.
    const bool row_bound = row.max_arguments == 0;
    const int flags = SQLITE_UTF8 | (row_bound ? 0 : SQLITE_DETERMINISTIC);
    for (int n = row.min_arguments; n <= row.max_arguments; ++n) {
      const int rc = sqlite3_create_function_v2(db, row.name, n, flags, const_cast<TDBFFunctionRow*>(&row),
                                                CallFunction, nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) {
        throw EDBFSQLError(std::string("Can not register the function ") + row.name + ": " + sqlite3_errmsg(db));
      }
    }
  }
}

}  // namespace velmora
