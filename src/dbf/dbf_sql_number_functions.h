#pragma once

// The number functions of the dBase library. Each is called by the library with
// arguments of the kinds its row asks for (see dbf_sql_functions.cpp).

struct sqlite3_context;
struct sqlite3_value;

namespace velmora::dbf_sql_library {

void Abs(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Ceil(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Floor(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Int(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Round(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Log(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Log10(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Sqrt(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Max(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Min(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Mod(sqlite3_context* ctx, int argc, sqlite3_value** argv);

}  // namespace velmora::dbf_sql_library
