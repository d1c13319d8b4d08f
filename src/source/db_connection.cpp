/*
 * Wraps a TDBFConnection engine that is made once in the constructor and lives with the object;
 * "closed" means the engine is disconnected, not absent. The database, credentials and provider
 * options are held here and handed to the engine only by Open. SetDatabase and SetProviderOption
 * close an open connection when a setting that steers reading changes, so the next Open uses it.
 * Engine(), and so NewCommand, RefreshTables, TableColumns and GetMetadata, raises EDBAccessError
 * unless Open has succeeded. GetMetadata builds its rows from the engine's field descriptions and
 * the tags of the table's index file.
 */
#include "source/db_connection.h"

#include <algorithm>
#include <cctype>

#include "dbf/dbf_engine.h"
#include "dbf/dbf_index_file.h"
#include "source/db_helper.h"
#include "platform/string_util.h"

namespace velmora {

namespace {



// Applies the connector's IdentifierCase option to a table or type name; with icUpper, "Orders"
// gives "ORDERS", and icOriginal returns it unchanged.
std::string Cased(const std::string& name, TDBFIdentifierCase identifierCase) {
  switch (identifierCase) {
    case TDBFIdentifierCase::icLower: return ToLowerAscii(name);
    case TDBFIdentifierCase::icUpper: return ToUpperAscii(name);
    case TDBFIdentifierCase::icOriginal: break;
  }
  return name;
}

// The SQL type reported as DATA_TYPE; Unknown, or a value outside the listed cases, falls back to
// "VARCHAR".
const char* DeclaredTypeName(TDBFFieldDataType type) {
  switch (type) {
    case TDBFFieldDataType::VarText: return "VARCHAR";
    case TDBFFieldDataType::TextBlob: return "TEXT";
    case TDBFFieldDataType::Int32: return "INTEGER";
    case TDBFFieldDataType::Int64: return "BIGINT";
    case TDBFFieldDataType::Numeric: return "NUMERIC";
    case TDBFFieldDataType::Double: return "DOUBLE";
    case TDBFFieldDataType::Currency: return "MONEY";
    case TDBFFieldDataType::Date: return "DATE";
    case TDBFFieldDataType::DateTime: return "DATETIME";
    case TDBFFieldDataType::Boolean: return "BOOLEAN";
    case TDBFFieldDataType::VarBytes: return "VARBYTES";
    case TDBFFieldDataType::Blob: return "BLOB";
    case TDBFFieldDataType::Unknown: break;
  }
  return "VARCHAR";
}

// An absent restriction gives an empty text, which the callers treat as "no filter".
std::string Restriction(const TMetadataRestrictions& restrictions, const std::string& name) {
  const auto it = restrictions.find(name);
  return it == restrictions.end() ? std::string() : it->second;
}

// Options of the data-access layer that the table layer does not read.
bool IsAccessOption(const std::string& name) {
  // Matched ignoring letter case, so "direct" counts as well; these options never close an open
  // connection and are never passed to the reader.
  return EqualsIgnoreCase(name, "Direct") || EqualsIgnoreCase(name, "UseUnicode") ||
         EqualsIgnoreCase(name, "CollatingSequence");
}

}  // namespace

TDBConnection::TDBConnection(std::string providerName)
    : providerName_(std::move(providerName)), engine_(std::make_unique<TDBFConnection>()) {}

TDBConnection::~TDBConnection() = default;

// Goes through SetDatabase and SetProviderOption so that an open connection here closes when a
// reading setting differs. Options that only this connection has are kept, not cleared.
void TDBConnection::CopySettings(const TDBConnection& other) {
  providerName_ = other.providerName_;
  SetDatabase(other.database_);
  username_ = other.username_;
  password_ = other.password_;
  server_ = other.server_;
  port_ = other.port_;
  for (const auto& [name, value] : other.options_) SetProviderOption(name, value);
  dataErrors_ = other.dataErrors_;
}

void TDBConnection::SetDatabase(const std::string& database) {
  // Setting the same folder again keeps an open connection open.
  if (database != database_ && Connected()) Close();
  database_ = database;
}

// Blanks and tabs are dropped anywhere in the text, not only around it, and the rest is
// lower-cased: " Re fuse " gives "refuse". The error quotes the text as given.
TDataErrorMode DataErrorModeFromText(const std::string& text) {
  std::string word;
  for (const char c : text) {
    if (c != ' ' && c != '\t') word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  if (word == "null") return TDataErrorMode::Null;
  if (word == "refuse") return TDataErrorMode::Refuse;
  throw EDBAccessError("DataErrors must be \"Null\" or \"Refuse\", not \"" + text + "\"");
}

// Any mode other than Refuse is written as "Null".
const char* DataErrorModeText(TDataErrorMode mode) { return mode == TDataErrorMode::Refuse ? "Refuse" : "Null"; }

// The key keeps the spelling under which it was first stored. A changed value of a reading option
// closes an open connection; adding a new reading option closes it whatever its value.
void TDBConnection::SetProviderOption(const std::string& name, const std::string& value) {
  for (auto& [key, stored] : options_) {
    if (EqualsIgnoreCase(key, name)) {
      if (stored != value && !IsAccessOption(name) && Connected()) Close();
      stored = value;
      return;
    }
  }
  if (!IsAccessOption(name) && Connected()) Close();
  options_.emplace(name, value);
}

// An unset option and one set to an empty text both give an empty result.
std::string TDBConnection::ProviderOption(const std::string& name) const {
  for (const auto& [key, value] : options_) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

void TDBConnection::Open() {
  // Does nothing when already open, so values must be set before Open; the setters close the
  // connection when a reading option changes.
  if (Connected()) return;
  DBFReadOptions options;
  // options_ is a std::map, so options reach the reader in key order. Values are trimmed before
  // use.
  for (const auto& [name, value] : options_) {
    if (IsAccessOption(name)) continue;
    // An empty format means "detect per table"; an empty default code page or
    // memo size limit means the reader's default.
    if ((EqualsIgnoreCase(name, "DBFFormat") || EqualsIgnoreCase(name, "DefaultCodePage") ||
         EqualsIgnoreCase(name, "MaxMemoSize")) &&
        TrimText(value).empty()) {
      continue;
    }
    // A false return covers an unknown name as well as a bad value; the message quotes the
    // untrimmed value.
    if (!options.SetOption(name, TrimText(value))) {
      throw EDBAccessError("Invalid value \"" + value + "\" of option " + name);
    }
  }
  // The database and options must reach the engine before Connect, which reads them.
  engine_->SetDatabase(database_);
  engine_->SetOptions(options);
  engine_->Connect();
}

void TDBConnection::Close() { engine_->Disconnect(); }

bool TDBConnection::Connected() const { return engine_->Connected(); }

TDBFConnection& TDBConnection::Engine() {
  if (!Connected()) throw EDBAccessError("Connection is not open: " + database_);
  return *engine_;
}

std::unique_ptr<TDBFDirectCommand> TDBConnection::NewCommand() {
  return std::make_unique<TDBFDirectCommand>(Engine().Connector());
}

// Unlike Engine(), raises nothing when closed; it only checks the engine's own state.
void TDBConnection::Interrupt() {
  if (engine_ && engine_->Connected()) engine_->Connector().Interrupt();
}

// Each round prepares the unread text on a new command; the command's Remainder is the text left
// after its first statement. With 20 characters left and a remainder of 11, the statement is the
// first 9. The loop ends when only blanks remain or preparing yields no statement.
int TDBConnection::ExecuteScript(const std::string& sql, const ScriptStatement& onStatement) {
  int statements = 0;
  std::string rest = sql;
  while (!TrimText(rest).empty()) {
    std::unique_ptr<TDBFDirectCommand> command = NewCommand();
    command->Prepare(rest);
    if (!command->Prepared()) break;
    // Counted before the callback, so a statement taken over is included in the result.
    ++statements;
    const std::string statement = rest.substr(0, rest.size() - command->Remainder().size());
    rest = command->Remainder();
    // `last` is true when only blanks follow. A true return ends the script with the command left
    // to the callback through the reference, its rows not stepped through.
    if (onStatement && onStatement(command, statement, TrimText(rest).empty())) break;
    // Stepping through every row runs the statement to its end; the rows are dropped.
    while (command->Next()) {
    }
  }
  return statements;
}

namespace {

// The field's type as the table declares it: the letter, with the length (and
// the decimals) for the types that have them: "C(30)", "N(10,2)", "M".
std::string DbfTypeText(const TDBFFieldDescription& field) {
  // A zero length gives the letter alone; decimals appear only inside a length.
  std::string text(1, field.typeLetter);
  if (field.length > 0) {
    text += "(" + std::to_string(field.length);
    if (field.decimals > 0) text += "," + std::to_string(field.decimals);
    text += ")";
  }
  return text;
}

}  // namespace

void TDBConnection::RefreshTables() { Engine().Connector().Database().Rescan(); }

// A table the connector cannot acquire, or one without data, raises "is not found"; hidden fields
// are left out.
std::vector<TDBFFieldDescription> TDBConnection::TableColumns(const std::string& tableName) {
  TDBFTable* table = Engine().Connector().AcquireTable(tableName);
  if (table == nullptr || !table->data) throw EDBAccessError("Table " + tableName + " is not found");
  std::vector<TDBFFieldDescription> columns;
  for (const TDBFFieldDescription& field : table->data->Fields()) {
    if (!field.hidden) columns.push_back(field);
  }
  return columns;
}

std::vector<TMetadataRow> TDBConnection::GetMetadata(const std::string& kind,
                                                     const TMetadataRestrictions& restrictions) {
  TDBFDirectConnector& connector = Engine().Connector();
  // The identifier case applies to table names and DATA_TYPE, not to column names.
  const TDBFIdentifierCase identifierCase = connector.Options().identifierCase;
  const std::string tableName = Restriction(restrictions, "TABLE_NAME");
  std::vector<TMetadataRow> rows;

  if (kind == "Tables") {
    const std::string type = Restriction(restrictions, "TABLE_TYPE");
    // A TABLE_TYPE other than "TABLE" (letter case ignored) gives no rows. Only TABLE_TYPE and
    // TABLE_NAME filter; schema and catalog restrictions are not applied.
    if (!type.empty() && !EqualsIgnoreCase(type, "TABLE")) return rows;
    for (const auto& table : connector.Database().Tables()) {
      if (!tableName.empty() && !EqualsIgnoreCase(tableName, table->table_name)) continue;
      rows.push_back({{"TABLE_CATALOG", connector.Database().Path()},
                      {"TABLE_SCHEMA", table->schema_name},
                      {"TABLE_NAME", Cased(table->table_name, identifierCase)},
                      {"TABLE_TYPE", "TABLE"}});
    }
    return rows;
  }

  // An unknown kind fails before any table lookup; the three other kinds need TABLE_NAME to name a
  // table.
  if (kind != "Columns" && kind != "IndexColumns" && kind != "Indexes") {
    throw EDBAccessError("Unknown metadata kind " + kind);
  }
  TDBFTable* table = connector.AcquireTable(tableName);
  if (table == nullptr || !table->data) throw EDBAccessError("Table " + tableName + " is not found");
  const std::vector<TDBFFieldDescription>& fields = table->data->Fields();

  if (kind == "Columns") {
    // For the table dialog.
    int position = 0;
    // POSITION counts visible columns only, from 1.
    for (const TDBFFieldDescription& field : fields) {
      if (field.hidden) continue;
      TMetadataRow row{{"TABLE_CATALOG", connector.Database().Path()},
                       {"TABLE_SCHEMA", table->schema_name},
                       {"TABLE_NAME", Cased(table->table_name, identifierCase)},
                       {"COLUMN_NAME", field.name},
                       {"POSITION", std::to_string(++position)},
                       {"DATA_TYPE", Cased(DeclaredTypeName(field.dataType), identifierCase)},
                       {"NULLABLE", field.required ? "0" : "1"},
                       {"DEFAULT_VALUE", field.hasDefault ? field.defaultValue : std::string()},
                       {"DBF_TYPE", DbfTypeText(field)}};
      // N(10,2) gives precision 10 and scale 2; C(30) gives DATA_LENGTH 30; a length and decimals
      // of zero give neither.
      if (field.decimals != 0) {
        row["DATA_PRECISION"] = std::to_string(field.length);
        row["DATA_SCALE"] = std::to_string(field.decimals);
      } else if (field.length != 0) {
        row["DATA_LENGTH"] = std::to_string(field.length);
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // The tags of the production index whose whole expression is one field, one
  // index entry each, named by the tag; unique only for a unique tag without a
  // FOR filter (a filtered tag holds some rows only).
  const TDBFIndexFile* index = table->data->IndexFile();
  // No index file gives no rows. Tags that did not parse, cover more than one field, point outside
  // the fields, or cover a hidden field are skipped, so "Indexes" and "IndexColumns" list the same
  // tags.
  for (int i = 0; index != nullptr && i < index->GetIndexCount(); ++i) {
    const TDBFIndexTag& tag = index->Tag(i);
    if (!tag.Parsed || !tag.Parsed->IsSingleField() || tag.FieldNo < 0 ||
        static_cast<size_t>(tag.FieldNo) >= fields.size()) {
      continue;
    }
    const TDBFFieldDescription& field = fields[static_cast<size_t>(tag.FieldNo)];
    if (field.hidden) continue;
    TMetadataRow row{{"TABLE_SCHEMA", table->schema_name},
                     {"TABLE_NAME", Cased(table->table_name, identifierCase)},
                     {"INDEX_NAME", tag.Name}};
    if (kind == "IndexColumns") {
      row["COLUMN_NAME"] = field.name;
    } else {
      row["UNIQUE"] = tag.Unique && tag.Filter.empty() ? "1" : "0";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace velmora
