#pragma once

// The virtual-table module that shows DBF tables to the SQL engine. Each table is
// registered under its name with the file it reads and the reading options; the
// engine declares it with "CREATE VIRTUAL TABLE <name> USING dbf" (optionally
// "USING dbf(<registered name>)" for a second name of the same table).
//
// Every cursor of the engine reads the table through its own TDBFData, so one
// table can appear several times in a statement (self joins, sub-queries).
// Rows are the records that are not deleted; the rowid of a row is its record
// number + 1. The hidden column "_deleted" (1 for a record marked as deleted, else 0;
// left out of "select *") reads the deleted records too when a statement puts a
// condition on it: "where _deleted >= 0" gives every record, "where _deleted = 1" the
// deleted ones. A rowid equality or range given by the engine positions the
// reader directly. With "IndexOnReading" ikLocal, equality and range comparisons
// of one column are answered from an in-memory index of that column; with
// ikNative, comparisons of columns that have a tag in the table's production
// index are answered from that index. Every other
// condition is evaluated by the engine per row (and every row the table gives is
// checked by the engine again).

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_data.h"
#include "dbf/dbf_types.h"

struct sqlite3;
struct sqlite3_context;

namespace velmora {

struct DBFLocalIndex;

// The engine-side registration of one table.
struct TDBFVirtualTableEntry {
  std::string table_name;                        // name as registered
  std::string file_path;                         // the table file
  DBFReadOptions options;                        // reading options of the connection
  std::vector<TDBFFieldDescription> fields;      // descriptions at registration
  std::int64_t record_count = 0;                 // for the engine's cost estimates
  // In-memory indexes by column (with "IndexOnReading" ikLocal), built on first use.
  std::map<int, std::shared_ptr<DBFLocalIndex>> local_indexes;
  // Columns with a tag of the production index that answers comparisons
  // (with "IndexOnReading" ikNative), and how many scans the index answered.
  std::vector<bool> native_columns;
  std::int64_t native_searches = 0;
};

class TDBFVirtualTableModule {
 public:
  static constexpr const char* kModuleName = "dbf";
  static constexpr const char* kDeletedColumn = "_deleted";

  TDBFVirtualTableModule() = default;
  TDBFVirtualTableModule(const TDBFVirtualTableModule&) = delete;
  TDBFVirtualTableModule& operator=(const TDBFVirtualTableModule&) = delete;

  // Makes the module known to an engine connection (once per connection).
  void RegisterModule(sqlite3* db);

  // Registers a prepared table under `name`: "Table name cannot be empty",
  // "Table %s already registered" (names compare case-insensitively).
  void RegisterTable(const std::string& name, TDBFData& prepared);
  void UnregisterTable(const std::string& name);
  const TDBFVirtualTableEntry* FindTable(const std::string& name) const;
  std::shared_ptr<TDBFVirtualTableEntry> FindEntry(const std::string& name) const;

  // The declaration of a table: "CREATE TABLE VT(<columns>)" with each column's
  // quoted name, "HIDDEN" for hidden fields, its declared type, and the key and
  // NOT NULL clauses of key and required fields.
  //
  // The engine itself is given the declaration without key and NOT NULL clauses
  // (`for_engine`): to the engine they are promises (an INTEGER PRIMARY KEY
  // column would be read as the rowid, a NOT NULL column would make "IS NULL"
  // tests false) that the table files do not keep, since a blank field of a
  // required column still reads as null and rowids are record numbers.
  static std::string DeclareTable(const std::vector<TDBFFieldDescription>& fields, bool for_engine = false);
  // The column names of the declaration, in field order (empty or repeated
  // field names made unique).
  static std::vector<std::string> ColumnNames(const std::vector<TDBFFieldDescription>& fields);
  // The declared type of one field ("VARCHAR(30)", "NUMERIC(10, 2)", "DATE", ...).
  static std::string DeclaredType(const TDBFFieldDescription& field);

  // An error raised by the table files while the engine ran a statement; the
  // statement's caller raises it again unchanged. Taking it clears it.
  std::exception_ptr TakePendingError();
  void SetPendingError(std::exception_ptr error);

  // Values that could not be decoded while the engine ran, one note per field
  // (so a statement that reads millions of them keeps a few notes). Taking
  // them clears them; a caller takes them after each row it steps to.
  void NoteDataError(const std::string& field, const std::string& reason);
  std::vector<TDataErrorNote> TakeDataErrors();
  bool HasDataErrors() const { return !data_errors_.empty(); }

 private:
  static std::string Key(const std::string& name);
  std::map<std::string, std::shared_ptr<TDBFVirtualTableEntry>> tables_;
  std::exception_ptr pending_error_;
  std::vector<TDataErrorNote> data_errors_;
};

// How a result column value is held by the engine.
enum class TDBFSQLValueType { Null, Integer, Float, Text, Blob };

// The value the SQL layer hands on for one decoded field value, the same for the
// engine's table module and for tables read without the engine. Puts `value` in
// that form and returns the engine's type of it:
//  - a NaN is null (the engine keeps none); infinities stay doubles (Float);
//  - a whole number within the 64-bit range in a field declared BIGINT (N or F
//    without decimals) becomes an integer (kind Integer); other numbers are Float;
//  - currency is Float with `number` = the amount (kind, `integer` and `data` keep
//    the exact amount);
//  - a logical is Integer with `integer` 1 or 0 (kind Boolean);
//  - dates and date-times are Text, written by DBFSQLText (kind and `integer`
//    keep the milliseconds);
//  - text is Text; bytes are Blob, also in a text memo column (contents the
//    reader found to be bytes: pictures, documents).
TDBFSQLValueType PrepareSQLValue(const TDBFFieldDescription& field, DBFValue& value);
// The engine's text of a value PrepareSQLValue typed Text: `data`, or the date
// written into `buf` (32 bytes).
std::string_view DBFSQLText(const DBFValue& value, char* buf);

// Hands one decoded value to the engine as the result of a column, as
// PrepareSQLValue says: null, integer, double, UTF-8 text, blob; dates as
// "YYYY-MM-DD" and date-times as "YYYY-MM-DD HH:MM:SS" (".zzz" added when there
// are milliseconds).
void ResultDBFValue(sqlite3_context* ctx, const TDBFFieldDescription& field, DBFValue& value);

// "YYYY-MM-DD" of a date given as milliseconds since 1970-01-01.
std::string DBFDateText(std::int64_t millis);
// "YYYY-MM-DD HH:MM:SS[.zzz]" of milliseconds since 1970-01-01.
std::string DBFDateTimeText(std::int64_t millis);
// Milliseconds since 1970-01-01 of a text as DBFDateText and DBFDateTimeText write
// it (the engine's text of a date column); nullopt for any other text.
std::optional<std::int64_t> DBFMillisOfText(std::string_view text);

// An engine identifier in double quotes ("a""b" for a"b).
std::string QuoteSqlIdentifier(const std::string& name);

}  // namespace velmora
