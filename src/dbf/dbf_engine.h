#pragma once

// SQL over a folder of DBF tables. A connection opens an embedded SQLite engine
// in which every table file of the folder can be named as a table; tables are
// declared to the engine the first time a statement names them (also files added
// to the folder after connecting, and names written with the folder path in
// front). Statements read, except CREATE TABLE and DROP TABLE, which make a new
// empty table file and remove one (dbf_table_writer.h); every other statement that
// would change a table (INSERT, UPDATE, DELETE, CREATE INDEX, PACK, ZAP ...) is
// refused with a message naming it.
//
//   TDBFConnection connection;
//   connection.SetDatabase("/data/legacy");
//   connection.Connect();
//   TDBFDirectCommand command(connection.Connector());
//   command.Prepare("select * from [ORDERS] where TOTAL > 100");
//   while (command.Next()) { ... command.AsText(0) ... }

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_data.h"
#include "dbf/dbf_types.h"
#include "dbf/dbf_vtab.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

// One table of the folder.
struct TDBFTable {
  std::string schema_name;            // the normalised folder path
  std::string table_name;             // upper-cased file name without ".dbf"
  std::string file_name;              // file name in the folder, as stored
  bool created = false;               // data object and engine registration exist
  std::unique_ptr<TDBFData> data;     // the table's data object once created
  const TDBFVirtualTableEntry* virtual_table = nullptr;  // the engine-side registration
};

// The folder and its tables.
class TDBFDatabase {
 public:
  explicit TDBFDatabase(std::string path);

  // The folder without trailing delimiter.
  const std::string& Path() const { return path_; }
  // Lists the folder: every file whose extension, lower-cased, is ".dbf", in the
  // order the file system gives them; the table name is the file name without
  // its last four characters, upper-cased.
  void ScanFolder();
  // Lists the folder again: tables of ".dbf" files that came since are added
  // (at the end), tables never opened whose file has gone are removed; opened
  // tables stay as they are.
  void Rescan();

  const std::vector<std::unique_ptr<TDBFTable>>& Tables() const { return tables_; }
  // Case-insensitive lookup; null when absent.
  TDBFTable* FindTable(std::string_view name) const;
  // Looks for "<name>.dbf" in the folder (any case); adds and returns the table.
  TDBFTable* AddTableFromFolder(std::string_view name);
  void RemoveTable(const TDBFTable* table);

 private:
  std::string path_;
  std::vector<std::unique_ptr<TDBFTable>> tables_;
};

// The engine connection over one folder with its table registry.
class TDBFDirectConnector {
 public:
  TDBFDirectConnector(std::string folder, DBFReadOptions options);
  ~TDBFDirectConnector();
  TDBFDirectConnector(const TDBFDirectConnector&) = delete;
  TDBFDirectConnector& operator=(const TDBFDirectConnector&) = delete;

  // "\"%s\" is not a valid path" when the folder does not exist. Lists the
  // tables, opens the engine on an in-memory database, registers the dBase
  // functions and the table module, attaches the folder's schema database.
  void Connect();
  // Drops every registered table from the engine and clears the registry.
  void Disconnect();
  bool Connected() const { return db_ != nullptr; }

  // The table a statement names: quotes removed, a leading folder path removed,
  // looked up case-insensitively, or found as a file in the folder. The table is
  // declared to the engine. Null when nothing matched.
  TDBFTable* AcquireTable(const std::string& name);
  // Creates the data object and declares the table to the engine (once).
  void InitTable(TDBFTable& table);
  // Forgets a table: drops it from the engine and from the list.
  void DeleteTable(const std::string& name);

  TDBFDatabase& Database() { return *database_; }
  const std::string& SchemaName() const { return schema_name_; }
  const DBFReadOptions& Options() const { return options_; }
  sqlite3* Handle() const { return db_; }
  TDBFVirtualTableModule& Module() { return *module_; }

  // Runs a statement of the layer itself (not a user statement).
  void ExecuteInternal(const std::string& sql);
  // While true the engine accepts only what user statements may do.
  void SetUserStatement(bool user) { user_statement_ = user; }

  // Stops the statement running on this connection (from any thread): the engine
  // ends it with "interrupted"; a table read without the engine stops before its next
  // row. Statements prepared afterwards run normally.
  void Interrupt();
  bool Interrupted() const { return interrupted_.load(); }
  void ClearInterrupt() { interrupted_ = false; }

  // Lives from Connect to Disconnect: statements use it to tell that their
  // connection is gone.
  std::weak_ptr<const bool> Session() const { return session_; }

 private:
  static int Authorize(void* self, int action, const char*, const char*, const char*, const char*);

  std::string folder_;
  std::string schema_name_;
  DBFReadOptions options_;
  std::unique_ptr<TDBFDatabase> database_;
  std::unique_ptr<TDBFVirtualTableModule> module_;
  sqlite3* db_ = nullptr;
  bool attached_ = false;
  bool user_statement_ = false;
  std::shared_ptr<const bool> session_;
  std::atomic<bool> interrupted_{false};
};

// One statement on a connector: prepared once, its rows read forward.
class TDBFDirectCommand {
 public:
  explicit TDBFDirectCommand(TDBFDirectConnector& connector);
  ~TDBFDirectCommand();
  TDBFDirectCommand(const TDBFDirectCommand&) = delete;
  TDBFDirectCommand& operator=(const TDBFDirectCommand&) = delete;

  // Prepares the first statement of `sql`, declaring each table it names on
  // first use. CREATE TABLE and DROP TABLE run on the first Next(); statements
  // that would write table files are refused with "<STATEMENT> statements are not
  // supported on DBF tables"; any other that would change data with "Only
  // statements that read data can be run on DBF tables". Engine errors are raised with the engine's text; errors of the
  // table files unchanged.
  void Prepare(std::string_view sql);
  void Unprepare();
  // Instead of a statement: reads one table straight from its file, without the
  // engine. The columns are those named (any letter case, as the engine matches
  // them), or every visible column with `allColumns`; with `withDeleted` the
  // deletion column "_deleted" follows (1 for a record marked as deleted, else 0)
  // and the deleted records are rows too. Names, types, values and data errors are
  // those the engine gives for the same select, without the engine's per-value
  // work. "no such table: <table>" and "no such column: <name>" as the engine
  // says them; no column at all is the engine's syntax error.
  void PrepareTable(const std::string& table, const std::vector<std::string>& columns, bool allColumns,
                    bool withDeleted);
  bool Prepared() const { return stmt_ != nullptr || direct_ != nullptr || !table_statement_.empty(); }
  // The command reads a table straight from its file (PrepareTable).
  bool ReadsStraight() const { return direct_ != nullptr; }
  // The rows a PrepareTable read gives, counted in a pass of its own over the
  // table (the records that are not deleted, or all with `withDeleted`).
  std::int64_t CountTableRows();
  // The text after the prepared statement (further statements of a script).
  const std::string& Remainder() const { return remainder_; }

  // Steps to the next row; false after the last. The first call runs the
  // statement. Errors as for Prepare; "The DBF connection was closed" when the
  // connector disconnected since Prepare.
  bool Next();
  // Runs the statement again from its start on the next Next().
  void Reset();
  // Values of the row just stepped to that its tables hold but that could not
  // be decoded (read as null), one note per field. Taking them clears them;
  // each Next() starts with none.
  std::vector<TDataErrorNote> TakeDataErrors();

  int ColumnCount() const;
  std::string ColumnName(int column) const;
  // The declared type of a table column ("VARCHAR(30)"), empty for expressions.
  std::string ColumnDeclaredType(int column) const;
  // What the column holds: a table read straight says it as its fields do; for a
  // statement, its declared type as ColumnTypeOfDeclaredType reads it (Unknown for
  // an expression).
  TColumnType ColumnType(int column) const;

  // Values of the current row. Ask for the type first: as with the engine,
  // reading a value in another form (a blob as text) may convert it.
  TDBFSQLValueType ValueType(int column) const;
  bool IsNull(int column) const { return ValueType(column) == TDBFSQLValueType::Null; }
  std::int64_t AsInteger(int column) const;
  double AsDouble(int column) const;
  // Text of the value (numbers in the engine's text form, empty for null).
  std::string_view AsText(int column) const;
  std::string_view AsBlob(int column) const;
  // When the statement is read straight from its table (ReadsStraight()): the
  // decoded value of the column in the current row as PrepareSQLValue left it,
  // whose kind still tells logicals, currency, dates and date-times apart. Valid
  // until the next Next(); null when the engine runs the statement.
  const DBFValue* StraightValue(int column) const;
  // Rows read straight from the table are decoded into `row` (one value per
  // column) from the next Next() on, so that a caller keeping rows takes them
  // without a copy; the command reads its own values from there too, so `row`
  // must live and stay unchanged while the command's values are read. Null goes
  // back to the command's own storage. False when the engine runs the statement.
  bool DecodeStraightInto(std::vector<DBFValue>* row);
  // Values of the row just stepped to could not be decoded (TakeDataErrors has notes).
  bool HasDataErrors() const;

 private:
  struct DirectScan;
  void DecodeDirectRow();

  void Fail();
  // Raises EDBFSQLError when the connector was disconnected since Prepare.
  void CheckSession() const;

  TDBFDirectConnector& connector_;
  std::weak_ptr<const bool> session_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string remainder_;
  std::string table_statement_;  // a CREATE TABLE or DROP TABLE statement
  bool done_ = false;
  std::unique_ptr<DirectScan> direct_;
};

// What a column the engine declares with `declaredType` holds: the inverse of
// TDBFVirtualTableModule::DeclaredType ("VARCHAR(30)" -> VarText, "BIGINT" -> Int64,
// "NUMERIC(10, 2)" -> Numeric, "DATETIME(3)" -> DateTime ...), the engine's own
// tables' "text" and "int" as TextBlob and Int32; any other word is VarText; no
// declared type (an expression) is Unknown.
TColumnType ColumnTypeOfDeclaredType(std::string_view declaredType);

// The provider connection of a DBF folder: its options and its direct connector.
class TDBFConnection {
 public:
  TDBFConnection() = default;
  ~TDBFConnection();

  void SetDatabase(const std::string& folder);
  const std::string& Database() const { return database_; }

  const DBFReadOptions& Options() const { return options_; }
  // Changing the options of an open connection disconnects it first.
  void SetOptions(const DBFReadOptions& options);
  // One option by its name ("DBFFormat", "CodePage", ...); false for an unknown
  // name or value. Changing an option that steers reading disconnects first.
  bool SetOption(std::string_view name, std::string_view value);

  void Connect();
  void Disconnect();
  bool Connected() const { return connector_ && connector_->Connected(); }
  // Raises EDBFSQLError when not connected.
  TDBFDirectConnector& Connector();

  std::string ServerVersion() const { return "Direct access"; }
  std::string ClientVersion() const { return "Direct access"; }

 private:
  std::string database_;
  DBFReadOptions options_;
  std::unique_ptr<TDBFDirectConnector> connector_;
};

}  // namespace velmora
