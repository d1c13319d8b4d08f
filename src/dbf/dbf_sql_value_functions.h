#pragma once

// The dBase library's functions of any value: conversions between numbers and
// text, tests of a value, and the functions of the current row. Each is called by
// the library with arguments of the kinds its row asks for (see
// dbf_sql_functions.cpp).

struct sqlite3_context;
struct sqlite3_value;

namespace velmora::dbf_sql_library {

void Str(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Val(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Empty(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Iif(sqlite3_context* ctx, int argc, sqlite3_value** argv);
// DELETED() is false: the rows of a statement are the records that are not deleted.
void Deleted(sqlite3_context* ctx, int argc, sqlite3_value** argv);
// RECNO() and STRIPF() are null.
void NullResult(sqlite3_context* ctx, int argc, sqlite3_value** argv);

}  // namespace velmora::dbf_sql_library
