#pragma once

// The text functions of the dBase library. Each is called by the library with
// arguments of the kinds its row asks for (see dbf_sql_functions.cpp).

struct sqlite3_context;
struct sqlite3_value;

namespace velmora::dbf_sql_library {

void AllTrim(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void LTrim(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Asc(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void At(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Chr(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void ChrTran(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void IsAlpha(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void IsDigit(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void IsLower(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void IsUpper(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Left(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Right(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void SubStr(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Len(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Lower(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Upper(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Proper(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void PadC(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void PadL(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void PadR(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Replicate(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void Space(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void StrTran(sqlite3_context* ctx, int argc, sqlite3_value** argv);

}  // namespace velmora::dbf_sql_library
