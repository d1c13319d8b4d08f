#pragma once

// The date functions of the dBase library. A date argument is date text or a day
// number (see dbf_sql_dates.h). Each is called by the library with arguments of
// the kinds its row asks for (see dbf_sql_functions.cpp).

struct sqlite3_context;
struct sqlite3_value;

namespace velmora::dbf_sql_library {

void CToD(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void DToC(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void DToS(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void TToC(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void TToD(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Year(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Month(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Day(sqlite3_context* ctx, int argc, sqlite3_value** argv);

}  // namespace velmora::dbf_sql_library
