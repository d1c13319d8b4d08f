/*
 * Runs SQL over a folder of DBF files through an in-memory SQLite connection. TDBFDatabase lists
 * the folder's .dbf files as tables keyed by upper-cased name. TDBFDirectConnector opens the
 * engine and attaches an in-memory schema named after the folder path; on first mention it
 * declares each table as a virtual table backed by a TDBFData object. TDBFDirectCommand either
 * prepares a statement, catching "no such table" errors to acquire the table and retry, or reads
 * one table straight from its file without the engine, giving values in the engine's forms.
 * TDBFConnection owns one connector and discards it when its folder or reading options change, and
 * commands hold a weak session token to detect a connector closed since Prepare.
 */
#include "dbf/dbf_engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "dbf/dbf_sql_error.h"
#include "dbf/dbf_sql_functions.h"
#include "dbf/dbf_sql_lexer.h"
#include "dbf/dbf_table_writer.h"
#include "platform/string_util.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {




// True for names of at least four characters whose last four, upper-cased, are ".DBF":
// "orders.Dbf" matches, while "dbf" and "orders.dbf.bak" do not.
bool IsDbfFileName(const std::string& name) {
  return name.size() >= 4 && ToUpperAscii(name.substr(name.size() - 4)) == ".DBF";
}

// A table name can only name a file directly inside the folder.
bool IsPlainFileName(std::string_view name) {
  // Rejects empty, "." and "..", and any name holding a forward slash, a backslash or a NUL, so
  // "sub/orders" gives false and "orders" gives true.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

// ---- TDBFDatabase -----------------------------------------------------------------------

TDBFDatabase::TDBFDatabase(std::string path) : path_(std::move(path)) {}

// Rebuilds the table list from nothing without raising: a folder that cannot be listed leaves it
// empty, and an error partway leaves it partial. Directories are skipped, and an entry whose type
// cannot be read counts as not a directory.
void TDBFDatabase::ScanFolder() {
  tables_.clear();
  std::error_code ec;
  // The error_code overloads keep listing errors from throwing; the loop stops at the first one.
  for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (it->is_directory(type_error)) continue;
    const std::string name = it->path().filename().string();
    if (!IsDbfFileName(name)) continue;
    // Drops the four-character extension: "Orders.dbf" becomes "ORDERS".
    const std::string table_name = ToUpperAscii(name.substr(0, name.size() - 4));
    // Two files whose names differ only in case name the same table; the first stays.
    if (FindTable(table_name) != nullptr) continue;
    auto table = std::make_unique<TDBFTable>();
    table->schema_name = path_;
    table->table_name = table_name;
    table->file_name = name;
    tables_.push_back(std::move(table));
  }
}

// Unlike ScanFolder, it collects every name before touching the list, so a listing error changes
// nothing.
void TDBFDatabase::Rescan() {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (it->is_directory(type_error)) continue;
    const std::string name = it->path().filename().string();
    if (IsDbfFileName(name)) names.push_back(name);
  }
  if (ec) return;  // a folder that cannot be listed now keeps what was known
  std::vector<std::string> found;
  for (const std::string& name : names) found.push_back(ToUpperAscii(name.substr(0, name.size() - 4)));
  // Only tables never opened (neither created nor holding data) disappear when their file is gone;
  // a created table stays listed even if its file was removed.
  std::erase_if(tables_, [&](const std::unique_ptr<TDBFTable>& table) {
    return !table->created && !table->data &&
           std::find(found.begin(), found.end(), table->table_name) == found.end();
  });
  // names and found share indexes, so found[i] is the table name of names[i]; names already
  // listed, including a second file that differs only in case, are skipped.
  for (size_t i = 0; i < names.size(); ++i) {
    if (FindTable(found[i]) != nullptr) continue;
    auto table = std::make_unique<TDBFTable>();
    table->schema_name = path_;
    table->table_name = found[i];
    table->file_name = names[i];
    tables_.push_back(std::move(table));
  }
}

// Linear search comparing the upper-cased key against names that ScanFolder, Rescan and
// AddTableFromFolder store upper-cased, so "orders" finds "ORDERS".
TDBFTable* TDBFDatabase::FindTable(std::string_view name) const {
  const std::string key = ToUpperAscii(name);
  for (const auto& table : tables_) {
    if (table->table_name == key) return table.get();
  }
  return nullptr;
}

// Serves names that were not in the list at the last scan, such as a file added after connecting;
// the name is checked first so it cannot point outside the folder.
TDBFTable* TDBFDatabase::AddTableFromFolder(std::string_view name) {
  if (!IsPlainFileName(name)) return nullptr;
  // Matching ignores case on both sides: "orders" wants "ORDERS.DBF" and matches a file stored as
  // "Orders.dbf", whose stored spelling becomes file_name.
  const std::string wanted = ToUpperAscii(std::string(name) + ".dbf");
  std::error_code ec;
  for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    std::error_code type_error;
    // Unlike the scans, the directory check runs only for an entry whose name already matches.
    if (ToUpperAscii(file) != wanted || it->is_directory(type_error)) continue;
    auto table = std::make_unique<TDBFTable>();
    table->schema_name = path_;
    table->table_name = ToUpperAscii(name);
    table->file_name = file;
    tables_.push_back(std::move(table));
    // The returned pointer stays valid while the table is listed, since tables are held by
    // unique_ptr and growing the vector does not move them.
    return tables_.back().get();
  }
  return nullptr;
}

// Destroys the table and the data object it owns, so pointers to it held elsewhere dangle
// afterwards; a pointer not in the list changes nothing.
void TDBFDatabase::RemoveTable(const TDBFTable* table) {
  tables_.erase(std::remove_if(tables_.begin(), tables_.end(),
                               [table](const std::unique_ptr<TDBFTable>& t) { return t.get() == table; }),
                tables_.end());
}

// ---- TDBFDirectConnector ----------------------------------------------------------------

TDBFDirectConnector::TDBFDirectConnector(std::string folder, DBFReadOptions options)
    : folder_(std::move(folder)), options_(options) {}

// Destruction disconnects, which drops declared tables and closes the engine.
TDBFDirectConnector::~TDBFDirectConnector() { Disconnect(); }

// Does nothing when already connected. The folder must exist as a directory, and its canonical
// path without trailing delimiters becomes both the registry's path and the name of the attached
// schema under which tables are declared.
void TDBFDirectConnector::Connect() {
  if (db_ != nullptr) return;
  std::error_code ec;
  if (folder_.empty() || !fs::is_directory(folder_, ec)) {
    throw EDBFSQLError("\"" + folder_ + "\" is not a valid path");
  }
  // weakly_canonical resolves symbolic links and dot segments; when it fails, the absolute,
  // lexically normalised path is used instead.
  fs::path normal = fs::weakly_canonical(fs::path(folder_), ec);
  if (ec) normal = fs::absolute(fs::path(folder_)).lexically_normal();
  schema_name_ = normal.string();
  // size() > 1 keeps a root "/" intact, while "/data/legacy/" becomes "/data/legacy".
  while (schema_name_.size() > 1 && (schema_name_.back() == '/' || schema_name_.back() == '\\')) {
    schema_name_.pop_back();
  }
  database_ = std::make_unique<TDBFDatabase>(schema_name_);
  database_->ScanFolder();
  module_ = std::make_unique<TDBFVirtualTableModule>();

  // One connection serves one thread at a time, so the engine's own locking per
  // call is left out (it costs about a tenth of a scan), and so is its count of
  // memory in use, which takes a process-wide lock on every allocation. The
  // latter can only be chosen before the engine starts; later it stays as it is.
  static const bool kConfigured = [] {
    // A function-local static runs its initialiser once per process, so the setting is attempted
    // only on the first Connect.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)kConfigured;
  sqlite3* db = nullptr;
  // The main database is a private in-memory one; table files reach the engine only through the
  // virtual table module.
  const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // When opening fails, the engine may still return a handle that carries the message and must
    // be closed; a null handle means memory ran out.
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw EDBFSQLError("Can not open the SQL engine: " + message);
  }
  // db_ is set before the setup below so ExecuteInternal can use it; any failure there closes it
  // and leaves the connector unconnected.
  db_ = db;
  try {
    // Defensive mode blocks direct changes to the engine's internal schema, and extension loading
    // is switched off.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    TDBFFunctions::Instance().RegisterFunctions(db_);
    module_->RegisterModule(db_);
    // The authorizer restricts only while user_statement_ is set, which is while Prepare compiles
    // a caller's statement.
    sqlite3_set_authorizer(db_, &TDBFDirectConnector::Authorize, this);
    if (!attached_) {
      // The schema takes the folder path as its quoted name, so tables are declared as
      // "<path>".<TABLE>.
      ExecuteInternal("ATTACH DATABASE ':memory:' AS " + QuoteSqlIdentifier(schema_name_));
      attached_ = true;
    }
    // A fresh token for each connection; commands keep a weak_ptr to it and find it expired after
    // Disconnect.
    session_ = std::make_shared<const bool>(true);
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

void TDBFDirectConnector::Interrupt() {
  // The flag lets direct table reads, which the engine never sees, stop before their next row.
  interrupted_ = true;
  // Safe from any thread while the connection is open; the handle only changes on the
  // thread that runs statements.
  if (sqlite3* db = db_) sqlite3_interrupt(db);
}

// Does nothing when not connected. It resets the session token first so commands see the
// connection as closed, drops each created table from the attached schema, then closes the engine
// and clears the registry and the module.
void TDBFDirectConnector::Disconnect() {
  if (db_ == nullptr) return;
  session_.reset();
  if (database_) {
    for (const auto& table : database_->Tables()) {
      if (!table->created) continue;
      // The engine gives up the table; a failure here leaves nothing to undo.
      const std::string sql = "DROP TABLE IF EXISTS " + QuoteSqlIdentifier(schema_name_) + "." +
                              QuoteSqlIdentifier(table->table_name);
      sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
  }
  // Statements still prepared keep the engine alive until they are finalized.
  sqlite3_close_v2(db_);
  // attached_ is cleared because the attached schema goes away with the engine.
  db_ = nullptr;
  attached_ = false;
  database_.reset();
  module_.reset();
}

// Authorizer callback. Outside a user statement everything is allowed, so the layer's own ATTACH
// and CREATE VIRTUAL TABLE pass.
int TDBFDirectConnector::Authorize(void* self, int action, const char* arg1, const char* arg2, const char*,
                                   const char*) {
  const auto* connector = static_cast<const TDBFDirectConnector*>(self);
  if (!connector->user_statement_) return SQLITE_OK;
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      // User statements can neither attach other databases nor detach the folder schema.
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      // Pragmas that ask are fine; pragmas that change a setting are not.
      return arg2 == nullptr ? SQLITE_OK : SQLITE_DENY;
    default:
      (void)arg1;
      return SQLITE_OK;
  }
}

// Runs the layer's own SQL with user_statement_ cleared so the authorizer lets it through, then
// restores the caller's setting before any throw.
void TDBFDirectConnector::ExecuteInternal(const std::string& sql) {
  if (db_ == nullptr) throw EDBFSQLError("The DBF connection is not open");
  const bool user = user_statement_;
  user_statement_ = false;
  // Clears any error the module kept from earlier, so only one raised during this call is
  // rethrown.
  module_->TakePendingError();
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  user_statement_ = user;
  if (rc != SQLITE_OK) {
    const std::string message = error != nullptr ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    // An exception the module stored while reading a table file wins over the engine's generic
    // text and reaches the caller as it was raised.
    if (auto pending = module_->TakePendingError()) std::rethrow_exception(pending);
    throw EDBFSQLError(message);
  }
}

// Example: with the folder "/data/legacy", the name "[/data/legacy/orders]" is unquoted and the
// path and following slash are removed, leaving "orders"; the table ORDERS is then found in the
// list or read from the folder.
TDBFTable* TDBFDirectConnector::AcquireTable(const std::string& name) {
  if (db_ == nullptr) throw EDBFSQLError("The DBF connection is not open");
  const std::string requested = UnquoteSqlName(Trim(name));
  std::string base = requested;
  const std::string& path = database_->Path();
  if (!path.empty()) {
    // The path is searched for anywhere in the name, ignoring case. Everything through the path is
    // dropped, and then any leading slashes, backslashes and dots.
    const std::size_t at = ToUpperAscii(base).find(ToUpperAscii(path));
    if (at != std::string::npos) {
      base = base.substr(at + path.size());
      const std::size_t first = base.find_first_not_of("/\\.");
      base = first == std::string::npos ? std::string() : base.substr(first);
    }
  }
  TDBFTable* table = database_->FindTable(base);
  if (table == nullptr) table = database_->AddTableFromFolder(base);
  // The name is neither listed nor present as a file in the folder.
  if (table == nullptr) return nullptr;
  try {
    InitTable(*table);
  } catch (...) {
    // A table whose file cannot be opened or declared leaves the list, so a later statement tries
    // it afresh.
    database_->RemoveTable(table);
    throw;
  }
  // A table named otherwise than by its name (with the folder path in front, or
  // in other letters than the engine matches) gets that name as a second name.
  if (!EqualsIgnoreCase(requested, table->table_name)) {
    // The alias goes in the temp schema. The probe keeps a later statement using the same spelling
    // from creating it twice, and a failed prepare counts as absent.
    sqlite3_stmt* probe = nullptr;
    const std::string sql = "SELECT 1 FROM temp.sqlite_master WHERE name = ?1";
    bool exists = false;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &probe, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(probe, 1, requested.c_str(), static_cast<int>(requested.size()), SQLITE_TRANSIENT);
      exists = sqlite3_step(probe) == SQLITE_ROW;
    }
    sqlite3_finalize(probe);
    if (!exists) {
      // The alias is a virtual table of the same module whose argument is the registered table's
      // name.
      ExecuteInternal("CREATE VIRTUAL TABLE temp." + QuoteSqlIdentifier(requested) + " USING " +
                      TDBFVirtualTableModule::kModuleName + "(" + QuoteSqlIdentifier(table->table_name) + ")");
    }
  }
  return table;
}

// Returns at once for a table already created. data->Prepare() runs before anything is registered,
// so its failure leaves nothing to undo.
void TDBFDirectConnector::InitTable(TDBFTable& table) {
  if (table.created) return;
  auto data = std::make_unique<TDBFData>(database_->Path(), table.file_name, options_);
  data->Prepare();
  // Registration with the module comes before the engine declaration and is undone in the catch
  // below if the engine rejects it.
  module_->RegisterTable(table.table_name, *data);
  table.virtual_table = module_->FindTable(table.table_name);
  table.data = std::move(data);
  table.created = true;
  try {
    if (!attached_) {
      ExecuteInternal("ATTACH DATABASE ':memory:' AS " + QuoteSqlIdentifier(schema_name_));
      attached_ = true;
    }
    ExecuteInternal("CREATE VIRTUAL TABLE " + QuoteSqlIdentifier(schema_name_) + "." +
                    QuoteSqlIdentifier(table.table_name) + " USING " + TDBFVirtualTableModule::kModuleName);
  } catch (...) {
    // Rolls back each step in reverse, destroying the data object, so the table is left uncreated
    // and a later call can try again.
    module_->UnregisterTable(table.table_name);
    table.virtual_table = nullptr;
    table.data.reset();
    table.created = false;
    throw;
  }
}

// Does nothing for an unknown name or a connector never connected. A table the engine knows is
// dropped from the schema and unregistered from the module before its entry, and the data object
// it owns, are destroyed.
void TDBFDirectConnector::DeleteTable(const std::string& name) {
  if (database_ == nullptr) return;
  TDBFTable* table = database_->FindTable(name);
  if (table == nullptr) return;
  if (table->created && db_ != nullptr) {
    // A failed drop throws and leaves the table registered and listed.
    ExecuteInternal("DROP TABLE IF EXISTS " + QuoteSqlIdentifier(schema_name_) + "." +
                    QuoteSqlIdentifier(table->table_name));
    module_->UnregisterTable(table->table_name);
  }
  database_->RemoveTable(table);
}

// ---- TDBFDirectCommand -----------------------------------------------------------------

// The rows of one table read without the engine, in the forms the engine would
// give them (see ResultDBFValue).
struct TDBFDirectCommand::DirectScan {
  // Shared ownership keeps the entry and its field descriptions alive for the whole scan.
  std::shared_ptr<TDBFVirtualTableEntry> entry;
  // A data object of its own, opened from the entry's file path and separate from the one the
  // engine reads through.
  std::unique_ptr<TDBFData> data;
  std::vector<int> field_numbers;  // the visible fields, in order
  std::vector<std::string> names;
  std::vector<std::string> types;         // declared types, as the engine is told them
  std::vector<TColumnType> column_types;  // what each column holds
  bool with_deleted = false;  // deleted records are rows too
  // Set once the file is opened and its field count checked on the first Next; Reset clears it so
  // the file is opened again.
  bool started = false;
  // The current row, one slot per column: each value as PrepareSQLValue left it,
  // in `own` or in the caller's vector (DecodeStraightInto).
  std::vector<DBFValue> own;
  // Points at own unless DecodeStraightInto redirected it to a caller's row.
  std::vector<DBFValue>* values = &own;
  // The engine-form type of each column in the current row, as PrepareSQLValue chose it.
  std::vector<TDBFSQLValueType> kinds;
  std::vector<std::string> texts;  // numbers and dates asked for as text
  std::vector<std::uint8_t> text_ready;  // 1 when texts[i] is the current value's
};

TDBFDirectCommand::TDBFDirectCommand(TDBFDirectConnector& connector) : connector_(connector) {}

TDBFDirectCommand::~TDBFDirectCommand() { Unprepare(); }

// Returns the command to unprepared; the connector reference and the session token are kept.
void TDBFDirectCommand::Unprepare() {
  direct_.reset();
  // sqlite3_finalize accepts a null statement, so this line runs whichever kind of preparation was
  // made.
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  table_statement_.clear();
  remainder_.clear();
  done_ = false;
}

void TDBFDirectCommand::Prepare(std::string_view sql) {
  Unprepare();
  // The engine reads a statement text up to its first NUL; so does everything here.
  sql = sql.substr(0, sql.find('\0'));
  sqlite3* db = connector_.Handle();
  if (db == nullptr) throw EDBFSQLError("The DBF connection is not open");
  // Taken before any table is acquired, so later calls can detect a disconnect.
  session_ = connector_.Session();

  // A leftover interrupt from an earlier statement does not stop this one.
  connector_.ClearInterrupt();
  // CREATE TABLE and DROP TABLE run on the first Next(); every other statement that
  // would write table files is refused here, naming the statement.
  if (ClassifyTableStatement(sql) != TDBFTableStatement::None) {
    std::size_t end = sql.size();
    for (const SqlToken& token : SqlTokens(sql)) {
      if (token.kind == SqlTokenKind::Symbol && token.text == ";") {
        // offset + 1 keeps the semicolon with the statement.
        end = token.offset + 1;
        break;
      }
    }
    table_statement_ = std::string(sql.substr(0, end));
    remainder_ = std::string(sql.substr(end));
    return;
  }

  // The engine compiles the rewritten text, so remainder_ is taken from the rewritten text, not
  // from sql.
  const std::string text = QuoteKeywordFunctionNames(sql);
  std::vector<std::string> acquired;
  // Prepares, and on "no such table: X" declares X and prepares again, until the statement
  // compiles or a name cannot be resolved; a statement naming three undeclared tables compiles on
  // the fourth pass.
  while (true) {
    connector_.Module().TakePendingError();
    // Only the compiling of the caller's statement is restricted; the flag is cleared again before
    // AcquireTable runs the layer's own SQL.
    connector_.SetUserStatement(true);
    const char* tail = nullptr;
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &stmt, &tail);
    connector_.SetUserStatement(false);
    if (rc == SQLITE_OK) {
      stmt_ = stmt;
      // A blank tail gives an empty remainder. A text holding only whitespace or comments compiles
      // to a null statement, which leaves stmt_ null.
      remainder_ = tail != nullptr ? std::string(tail) : std::string();
      break;
    }
    sqlite3_finalize(stmt);
    const std::string message = sqlite3_errmsg(db);
    if (auto pending = connector_.Module().TakePendingError()) std::rethrow_exception(pending);
    static const std::string kMarker = "no such table:";
    const std::size_t at = message.find(kMarker);
    if (at == std::string::npos) throw EDBFSQLError(message);
    // The table name is whatever follows the marker in the engine's message, trimmed.
    const std::string name = Trim(std::string_view(message).substr(at + kMarker.size()));
    // Each name is tried once: a name that is still missing after its table was
    // declared ends the search with the engine's message.
    if (std::find(acquired.begin(), acquired.end(), name) != acquired.end()) throw EDBFSQLError(message);
    acquired.push_back(name);
    // AcquireTable may throw for a file it cannot open; that error reaches the caller unchanged.
    if (connector_.AcquireTable(name) == nullptr) throw EDBFSQLError(message);
  }
  // Checked after compiling, so a statement that would write is refused whatever tables it names;
  // the statement is finalized before the throw.
  if (stmt_ != nullptr && sqlite3_stmt_readonly(stmt_) == 0) {
    Unprepare();
    throw EDBFSQLError("Only statements that read data can be run on DBF tables");
  }
}

// The weak_ptr expires when Disconnect resets the connector's token or the connector is destroyed.
void TDBFDirectCommand::CheckSession() const {
  if (session_.expired()) throw EDBFSQLError("The DBF connection was closed");
}

namespace {

// Field numbers of a DirectScan's columns that are no field.
constexpr int kNoFieldColumn = -1;  // "_id" of a table without fields: null
constexpr int kDeletedColumn = -2;  // "_deleted": 1 for a deleted record, else 0

}  // namespace

// Builds the column list without the engine. Field numbers index entry->fields, and the two
// negative markers stand for the null "_id" of a fieldless table and for the deletion flag.
void TDBFDirectCommand::PrepareTable(const std::string& table_name, const std::vector<std::string>& columns,
                                     bool allColumns, bool withDeleted) {
  Unprepare();
  if (connector_.Handle() == nullptr) throw EDBFSQLError("The DBF connection is not open");
  connector_.ClearInterrupt();
  TDBFTable* table = connector_.AcquireTable(table_name);
  // AcquireTable also declares the table to the engine, so the module holds an entry with its
  // field descriptions.
  auto entry = table != nullptr ? connector_.Module().FindEntry(table->table_name) : nullptr;
  if (!entry) throw EDBFSQLError("no such table: " + table_name);
  // Mirrors the engine's error when nothing at all is selected.
  if (!allColumns && columns.empty() && !withDeleted) throw EDBFSQLError("near \"from\": syntax error");

  auto scan = std::make_unique<DirectScan>();
  scan->entry = entry;
  scan->with_deleted = withDeleted;
  const std::vector<std::string> names = TDBFVirtualTableModule::ColumnNames(entry->fields);
  // Hidden fields are left out of the all-columns list.
  if (allColumns) {
    for (std::size_t i = 0; i < entry->fields.size(); ++i) {
      if (!entry->fields[i].hidden) scan->field_numbers.push_back(static_cast<int>(i));
    }
    // A table with no fields still shows one column.
    if (entry->fields.empty()) scan->field_numbers.push_back(kNoFieldColumn);
  } else {
    for (const std::string& column : columns) {
      // A table without fields shows one column, "_id", always null (as the engine declares it).
      if (entry->fields.empty() && EqualsIgnoreCase(column, "_id")) {
        scan->field_numbers.push_back(kNoFieldColumn);
        continue;
      }
      // Column names are matched against the names the engine is given, ignoring case; the
      // position found in names is the field number.
      const auto found = std::find_if(names.begin(), names.end(),
                                      [&](const std::string& n) { return EqualsIgnoreCase(n, column); });
      if (found == names.end()) throw EDBFSQLError("no such column: " + column);
      scan->field_numbers.push_back(static_cast<int>(found - names.begin()));
    }
  }
  // The deletion column always comes last, after the named or visible ones.
  if (withDeleted) scan->field_numbers.push_back(kDeletedColumn);
  for (int field_no : scan->field_numbers) {
    if (field_no == kNoFieldColumn) {
      scan->names.push_back("_id");
      scan->types.push_back("VARCHAR(24)");
      scan->column_types.push_back(TColumnType::VarText);
    } else if (field_no == kDeletedColumn) {
      scan->names.push_back(TDBFVirtualTableModule::kDeletedColumn);
      scan->types.push_back("INTEGER");
      scan->column_types.push_back(TColumnType::Int32);
    } else {
      const TDBFFieldDescription& field = entry->fields[static_cast<std::size_t>(field_no)];
      scan->names.push_back(names[static_cast<std::size_t>(field_no)]);
      scan->types.push_back(TDBFVirtualTableModule::DeclaredType(field));
      scan->column_types.push_back(field.dataType);
    }
  }
  // Per-column buffers are all sized to the column count, and text_ready starts false so no stale
  // text is returned.
  const std::size_t count = scan->names.size();
  scan->own.resize(count);
  scan->kinds.assign(count, TDBFSQLValueType::Null);
  scan->texts.resize(count);
  scan->text_ready.assign(count, false);
  // A second data object on the same file, so the direct read keeps its own position.
  scan->data = TDBFData::FromPath(entry->file_path, entry->options);
  session_ = connector_.Session();
  direct_ = std::move(scan);
  done_ = false;
}

// Returns 0 when the command reads through the engine. Counts in a separate data object so the
// scan's own position is untouched; with deleted records included it walks every record, otherwise
// only those Next keeps.
std::int64_t TDBFDirectCommand::CountTableRows() {
  if (!direct_) return 0;
  CheckSession();
  const std::unique_ptr<TDBFData> data = TDBFData::FromPath(direct_->entry->file_path, direct_->entry->options);
  data->Open();
  std::int64_t rows = 0;
  while (direct_->with_deleted ? data->NextRecord() : data->Next()) ++rows;
  return rows;
}

// Fills each column of the current record into the row vector, and clears text_ready for every
// column so AsText rebuilds text for the new row.
void TDBFDirectCommand::DecodeDirectRow() {
  DirectScan& scan = *direct_;
  std::vector<DBFValue>& values = *scan.values;
  if (values.size() != scan.field_numbers.size()) values.resize(scan.field_numbers.size());
  for (std::size_t i = 0; i < scan.field_numbers.size(); ++i) {
    scan.text_ready[i] = false;
    DBFValue& value = values[i];
    const int field_no = scan.field_numbers[i];
    if (field_no == kDeletedColumn) {
      value.kind = DBFValueKind::Integer;
      value.integer = scan.data->RecordDeleted() ? 1 : 0;
      scan.kinds[i] = TDBFSQLValueType::Integer;
      continue;
    }
    if (field_no < 0) {
      value.SetNull();
      scan.kinds[i] = TDBFSQLValueType::Null;
      continue;
    }
    // A data error is detected by the file's error counter changing around one field read, and it
    // is noted under "TABLE.FIELD".
    const std::int64_t errorsBefore = scan.data->DataErrorCount();
    scan.data->GetFieldValue(field_no, value);
    const TDBFFieldDescription& field = scan.entry->fields[static_cast<std::size_t>(field_no)];
    if (scan.data->DataErrorCount() != errorsBefore) {
      connector_.Module().NoteDataError(scan.entry->table_name + "." + field.name, scan.data->LastDataError());
    }
    // PrepareSQLValue puts the value into the form the engine would give and returns its engine
    // type.
    scan.kinds[i] = PrepareSQLValue(field, value);
  }
}

// Null for a direct read's out-of-range column and whenever the engine runs the statement.
const DBFValue* TDBFDirectCommand::StraightValue(int column) const {
  if (!direct_ || column < 0 || static_cast<std::size_t>(column) >= direct_->values->size()) return nullptr;
  return &(*direct_->values)[static_cast<std::size_t>(column)];
}

// The new target is sized to the column count and every type reset to null, so reading before the
// next Next gives nulls rather than another row's values.
bool TDBFDirectCommand::DecodeStraightInto(std::vector<DBFValue>* row) {
  if (!direct_) return false;
  direct_->values = row != nullptr ? row : &direct_->own;
  direct_->values->resize(direct_->kinds.size());
  std::fill(direct_->kinds.begin(), direct_->kinds.end(), TDBFSQLValueType::Null);
  std::fill(direct_->text_ready.begin(), direct_->text_ready.end(), 0);
  return true;
}

bool TDBFDirectCommand::HasDataErrors() const {
  // The connector may be gone with its connection: then so are the notes.
  return !session_.expired() && connector_.Module().HasDataErrors();
}

// Gives nothing once the connection is gone.
std::vector<TDataErrorNote> TDBFDirectCommand::TakeDataErrors() {
  if (!HasDataErrors()) return {};
  return connector_.Module().TakeDataErrors();
}

// Handles three modes in order: a table statement runs once and gives no rows, a direct read steps
// through the file, and otherwise the engine statement steps.
bool TDBFDirectCommand::Next() {
  // What the previous row could not read is that row's; the caller took it or
  // let it go.
  TakeDataErrors();
  if (!table_statement_.empty()) {
    if (done_) return false;
    CheckSession();
    done_ = true;
    // done_ is set before running, so a failing table statement is not run again on a later Next.
    ExecuteTableStatement(connector_, table_statement_);
    return false;
  }
  if (direct_) {
    if (done_) return false;
    CheckSession();
    // The interrupt flag is checked once per row, so a direct read stops between rows.
    if (connector_.Interrupted()) {
      done_ = true;
      throw EDBFSQLError("interrupted");
    }
    DirectScan& scan = *direct_;
    try {
      if (!scan.started) {
        scan.data->Open();
        // The entry's field descriptions were taken when the table was declared; a file whose
        // field count has changed since would give values out of step with them.
        if (static_cast<std::size_t>(scan.data->GetFieldCount()) != scan.entry->fields.size()) {
          throw EDBFSQLError("The fields of table " + scan.entry->table_name +
                             " changed since it was registered; connect again to read it");
        }
        scan.started = true;
      }
      // NextRecord includes deleted records; Next skips them.
      if (!(scan.with_deleted ? scan.data->NextRecord() : scan.data->Next())) {
        done_ = true;
        return false;
      }
      DecodeDirectRow();
      return true;
    } catch (...) {
      // Any failure ends the read, and later calls return false.
      done_ = true;
      throw;
    }
  }
  if (stmt_ == nullptr || done_) return false;
  CheckSession();
  // Cleared so Fail rethrows only an error raised during this step.
  connector_.Module().TakePendingError();
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    done_ = true;
    return false;
  }
  // Fail always throws; the return only satisfies the signature.
  Fail();
  return false;
}

// Keeps the engine's message and any module error, resets the statement so it can run again, marks
// the command done and throws, preferring the module's exception.
void TDBFDirectCommand::Fail() {
  const std::string message = sqlite3_errmsg(connector_.Handle());
  auto pending = connector_.Module().TakePendingError();
  sqlite3_reset(stmt_);
  done_ = true;
  if (pending) std::rethrow_exception(pending);
  throw EDBFSQLError(message);
}

// Throws once the connection is closed. A direct read opens its file again on the next Next, and a
// table statement runs again because done_ is cleared.
void TDBFDirectCommand::Reset() {
  CheckSession();
  if (direct_) direct_->started = false;
  if (stmt_ != nullptr) sqlite3_reset(stmt_);
  done_ = false;
}

// A direct read counts its own columns; otherwise the engine's count is used, or 0 when nothing is
// prepared.
int TDBFDirectCommand::ColumnCount() const {
  if (direct_) return static_cast<int>(direct_->names.size());
  return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0;
}

namespace {

bool InRange(int column, std::size_t size) { return column >= 0 && static_cast<std::size_t>(column) < size; }

}  // namespace

// An out-of-range column gives an empty name in both modes.
std::string TDBFDirectCommand::ColumnName(int column) const {
  if (direct_) return InRange(column, direct_->names.size()) ? direct_->names[static_cast<std::size_t>(column)] : "";
  const char* name = stmt_ != nullptr ? sqlite3_column_name(stmt_, column) : nullptr;
  return name != nullptr ? name : "";
}

// The engine gives expressions no declared type, hence the empty string.
std::string TDBFDirectCommand::ColumnDeclaredType(int column) const {
  if (direct_) return InRange(column, direct_->types.size()) ? direct_->types[static_cast<std::size_t>(column)] : "";
  const char* type = stmt_ != nullptr ? sqlite3_column_decltype(stmt_, column) : nullptr;
  return type != nullptr ? type : "";
}

TColumnType TDBFDirectCommand::ColumnType(int column) const {
  if (direct_) {
    return InRange(column, direct_->column_types.size()) ? direct_->column_types[static_cast<std::size_t>(column)]
                                                         : TColumnType::Unknown;
  }
  return ColumnTypeOfDeclaredType(ColumnDeclaredType(column));
}

// Reads the first word up to "(" or a space and matches it upper-cased: "numeric(10, 2)" gives
// Numeric, "varchar(30)" gives VarText and "" gives Unknown. Unmatched words fall back to VarText.
TColumnType ColumnTypeOfDeclaredType(std::string_view declaredType) {
  std::string word;
  for (char c : declaredType) {
    if (c == '(' || c == ' ') break;
    word.push_back(c);
  }
  word = ToUpperAscii(word);
  using T = TColumnType;
  if (word.empty()) return T::Unknown;
  if (word == "VARCHAR" || word == "CHAR" || word == "NVARCHAR" || word == "NCHAR") return T::VarText;
  if (word == "INTEGER" || word == "INT" || word == "SMALLINT") return T::Int32;
  if (word == "BIGINT") return T::Int64;
  if (word == "NUMERIC" || word == "DECIMAL") return T::Numeric;
  if (word == "DOUBLE" || word == "FLOAT" || word == "REAL") return T::Double;
  if (word == "MONEY") return T::Currency;
  if (word == "DATE") return T::Date;
  if (word == "DATETIME" || word == "TIMESTAMP") return T::DateTime;
  if (word == "BOOLEAN") return T::Boolean;
  if (word == "TEXT" || word == "MEMO" || word == "CLOB") return T::TextBlob;
  if (word == "BLOB" || word == "GENERAL") return T::Blob;
  if (word == "VARBYTES" || word == "BYTES") return T::VarBytes;
  return T::VarText;
}

// In direct mode this is the type recorded when the row was decoded; otherwise it is the engine's
// storage class of the current value.
TDBFSQLValueType TDBFDirectCommand::ValueType(int column) const {
  if (direct_) {
    return InRange(column, direct_->kinds.size()) ? direct_->kinds[static_cast<std::size_t>(column)]
                                                  : TDBFSQLValueType::Null;
  }
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return TDBFSQLValueType::Integer;
    case SQLITE_FLOAT:
      return TDBFSQLValueType::Float;
    case SQLITE_TEXT:
      return TDBFSQLValueType::Text;
    case SQLITE_BLOB:
      return TDBFSQLValueType::Blob;
    default:
      return TDBFSQLValueType::Null;
  }
}

// Direct values convert as the engine would: a null gives 0, and text and blobs are parsed as a
// leading decimal integer, so "12abc" gives 12.
std::int64_t TDBFDirectCommand::AsInteger(int column) const {
  if (direct_) {
    if (!InRange(column, direct_->kinds.size())) return 0;
    const auto i = static_cast<std::size_t>(column);
    switch (direct_->kinds[i]) {
      case TDBFSQLValueType::Integer:
        return (*direct_->values)[i].integer;
      case TDBFSQLValueType::Float: {
        // As the engine converts: truncated, limited to the 64-bit range.
        const double d = (*direct_->values)[i].number;
        // The bounds compare as doubles; 9223372036854775807.0 rounds to 2^63, so any double at or
        // above it is clamped instead of reaching the cast.
        if (d <= -9223372036854775808.0) return INT64_MIN;
        if (d >= 9223372036854775807.0) return INT64_MAX;
        return static_cast<std::int64_t>(d);
      }
      case TDBFSQLValueType::Null:
        return 0;
      default: {
        const std::string text(AsText(column));
        return std::strtoll(text.c_str(), nullptr, 10);
      }
    }
  }
  return sqlite3_column_int64(stmt_, column);
}

// Direct values convert like AsInteger does: integers widen, a null gives 0, and text is parsed by
// strtod.
double TDBFDirectCommand::AsDouble(int column) const {
  if (direct_) {
    if (!InRange(column, direct_->kinds.size())) return 0;
    const auto i = static_cast<std::size_t>(column);
    switch (direct_->kinds[i]) {
      case TDBFSQLValueType::Integer:
        return static_cast<double>((*direct_->values)[i].integer);
      case TDBFSQLValueType::Float:
        return (*direct_->values)[i].number;
      case TDBFSQLValueType::Null:
        return 0;
      default: {
        const std::string text(AsText(column));
        return std::strtod(text.c_str(), nullptr);
      }
    }
  }
  return sqlite3_column_double(stmt_, column);
}

// Texts of numbers and dates are built once per row and cached; the view stays valid until the
// next Next or DecodeStraightInto.
std::string_view TDBFDirectCommand::AsText(int column) const {
  if (direct_) {
    if (!InRange(column, direct_->kinds.size())) return {};
    const auto i = static_cast<std::size_t>(column);
    DirectScan& scan = *direct_;
    const DBFValue& value = (*scan.values)[i];
    switch (scan.kinds[i]) {
      case TDBFSQLValueType::Null:
        return {};
      case TDBFSQLValueType::Integer:
        if (!scan.text_ready[i]) {
          scan.texts[i] = std::to_string(value.integer);
          scan.text_ready[i] = true;
        }
        return scan.texts[i];
      case TDBFSQLValueType::Float:
        if (!scan.text_ready[i]) {
          // The engine's own text of a double.
          char buf[64];
          // "%!.15g" is the engine's own format for a double, so 1.0 gives "1.0" rather than "1".
          sqlite3_snprintf(sizeof buf, buf, "%!.15g", value.number);
          scan.texts[i] = buf;
          scan.text_ready[i] = true;
        }
        return scan.texts[i];
      case TDBFSQLValueType::Text:
        // Text values are returned in place without a copy; other kinds shown as text, such as
        // dates, are formatted by DBFSQLText into the cache.
        if (value.kind == DBFValueKind::Text) return value.data;
        if (!scan.text_ready[i]) {
          char buf[32];
          scan.texts[i] = DBFSQLText(value, buf);
          scan.text_ready[i] = true;
        }
        return scan.texts[i];
      case TDBFSQLValueType::Blob:
        return value.data;
    }
  }
  // The engine's pointer stays valid until the next step, reset or conversion of this column.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

// In direct mode blob bytes and text share the value's data, so AsText serves both.
std::string_view TDBFDirectCommand::AsBlob(int column) const {
  if (direct_) return AsText(column);
  const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  if (blob == nullptr) return {};
  return {blob, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

// ---- TDBFConnection ----------------------------------------------------------------------

TDBFConnection::~TDBFConnection() { Disconnect(); }

// Changing to another folder drops the open connection; setting the same folder keeps it.
void TDBFConnection::SetDatabase(const std::string& folder) {
  if (folder != database_) Disconnect();
  database_ = folder;
}

// Always disconnects, even when the options are unchanged.
void TDBFConnection::SetOptions(const DBFReadOptions& options) {
  Disconnect();
  options_ = options;
}

// Works on a copy, so an unknown name or value leaves both the options and the connection
// untouched.
bool TDBFConnection::SetOption(std::string_view name, std::string_view value) {
  DBFReadOptions changed = options_;
  if (!changed.SetOption(name, value)) return false;
  // Tables already declared read with the options they were declared with, so
  // any change of a reading option starts the connection afresh.
  Disconnect();
  options_ = changed;
  return true;
}

// The connector is kept only once its Connect succeeded; if Connect throws, the new connector is
// destroyed and connector_ is left as it was.
void TDBFConnection::Connect() {
  if (Connected()) return;
  auto connector = std::make_unique<TDBFDirectConnector>(database_, options_);
  connector->Connect();
  connector_ = std::move(connector);
}

// Destroying the connector disconnects it.
void TDBFConnection::Disconnect() { connector_.reset(); }

TDBFDirectConnector& TDBFConnection::Connector() {
  if (!Connected()) throw EDBFSQLError("The DBF connection is not open");
  return *connector_;
}

}  // namespace velmora
