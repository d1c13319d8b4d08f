/*
 * Builds the dictionary's view of a source database from TDBConnection metadata: column type
 * texts, nullability, defaults, indexes and key columns, plus mappings from a database type text
 * to class and provider names. TDBDictionary sends every request through Request with normalized
 * names; GetTableInfo fills a TTableInfo from the table's columns, then its indexes, then its
 * constraints. TSqlDBDictionary adds the database name and the table list. TDBFDBDictionary reads
 * indexes from "IndexColumns" alone, marks each non-unique, and quotes the name of a dropped
 * table. SetConnection must come first; Connection raises EDBAccessError otherwise.
 */
#include "source/db_dictionary.h"

#include <algorithm>
#include <cctype>

#include "dbf/dbf_types.h"
#include "source/db_object_factory.h"
#include "source/source_log.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

// A column missing from the row gives an empty text.
std::string Field(const TMetadataRow& row, const std::string& name) {
  const auto it = row.find(name);
  return it == row.end() ? std::string() : it->second;
}

// The type text of a column as the dictionary gives it: the SQL type in lower
// case, with the length of a text column and the precision and scale of a number
// with decimals ("varchar(30)", "numeric(10,2)", "bigint", "datetime" ...).
std::string TypeText(const TDBFFieldDescription& column) {
  // A zero length is written as nothing, so a text column without a length gives "varchar()".
  const std::string length = column.length != 0 ? std::to_string(column.length) : std::string();
  switch (column.dataType) {
    case TColumnType::VarText: return "varchar(" + (column.decimals == 0 ? length : std::string()) + ")";
    case TColumnType::TextBlob: return "text";
    case TColumnType::Int32: return "integer";
    case TColumnType::Int64: return "bigint";
    case TColumnType::Numeric:
      return column.decimals != 0
                 ? "numeric(" + std::to_string(column.length) + "," + std::to_string(column.decimals) + ")"
                 : "numeric(,)";
    case TColumnType::Double: return "double";
    case TColumnType::Currency: return "money";
    case TColumnType::Date: return "date";
    case TColumnType::DateTime: return "datetime";
    case TColumnType::Boolean: return "boolean";
    case TColumnType::VarBytes: return "varbytes";
    case TColumnType::Blob: return "blob";
    case TColumnType::Unknown: break;
  }
  return "varchar()";
}

// Trimmed and lower-cased: "true" is true; empty, "false" and "0" are false; any other text, such
// as "1" or "yes", is true.
bool TextToBool(const std::string& text) {
  const std::string t = ToLowerAscii(TrimText(text));
  if (t == "true") return true;
  if (t.empty() || t == "false") return false;
  return t != "0";
}

// Names match exactly, letter case included; the first match is replaced, else the pair is
// appended, so the order of first insertion is kept.
void SetValue(TNameValueList& list, const std::string& name, const std::string& value) {
  for (auto& entry : list) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  list.emplace_back(name, value);
}

// The pointer is into the list and holds only until the list grows.
std::string* FindValue(TNameValueList& list, const std::string& name) {
  for (auto& entry : list) {
    if (entry.first == name) return &entry.second;
  }
  return nullptr;
}

}  // namespace

// A substring test ignoring case, "sqlite" tried first: "SQLite3" gives "Sqlite", "dbf" gives
// "DBF"; any other text is returned unchanged.
std::string NormalizedDBType(const std::string& typeText) {
  const std::string lower = ToLowerAscii(typeText);
  if (lower.find("sqlite") != std::string::npos) return "Sqlite";
  if (lower.find("dbf") != std::string::npos) return "DBF";
  return typeText;
}

std::string DBClassName(const std::string& typeText, const std::string& suffix) {
  const std::string t = NormalizedDBType(typeText);
  // "dbf" with suffix "Dictionary" gives "UDBFDictionary.TDBFDictionary".
  return "U" + t + suffix + ".T" + t + suffix;
}

std::string ProviderNameOf(const std::string& typeText) {
  const std::string t = NormalizedDBType(typeText);
  // DBF stays "DBF", the default provider name of TDBConnection.
  if (t == "Sqlite") return "SQLite";
  return t;
}

// ---- TDBDictionary ---------------------------------------------------------

void TDBDictionary::SetConnection(TDBConnection& connection) {
  // Only a pointer is kept, so the connection must outlive the dictionary; the helper is chosen by
  // the provider name at this moment.
  connection_ = &connection;
  dbHelper_ = TDBObjectFactory::CreateDBHelper(connection.ProviderName());
}

TDBConnection& TDBDictionary::Connection() const {
  if (connection_ == nullptr) throw EDBAccessError("The dictionary has no connection");
  return *connection_;
}

// TDBConnection::GetMetadata reads only TABLE_NAME of these two restrictions for the non-table
// kinds.
std::vector<TMetadataRow> TDBDictionary::Request(const std::string& kind, const std::string& schema,
                                                 const std::string& table) {
  TMetadataRestrictions restrictions;
  restrictions["TABLE_SCHEMA"] = NormalizeName(schema);
  restrictions["TABLE_NAME"] = NormalizeName(table);
  return Connection().GetMetadata(kind, restrictions);
}

void TDBDictionary::GetIndexes(const std::string& schema, const std::string& table,
                               TTableInfo& info) {
  // First the kind of each index from "Indexes", then its columns from "IndexColumns", joined by
  // commas in row order: rows A and B of index K give "A,B".
  for (const TMetadataRow& row : Request("Indexes", schema, table)) {
    SetValue(info.IndexKinds, Field(row, "INDEX_NAME"),
             TextToBool(Field(row, "UNIQUE")) ? "UNIQUE" : "NON_UNIQUE");
  }
  for (const TMetadataRow& row : Request("IndexColumns", schema, table)) {
    const std::string index = Field(row, "INDEX_NAME");
    const std::string column = Field(row, "COLUMN_NAME");
    if (std::string* columns = FindValue(info.IndexColumns, index)) {
      *columns += "," + column;
    } else {
      info.IndexColumns.emplace_back(index, column);
    }
  }
}

TNameValueList TDBDictionary::GetDBFieldTypes(const std::string& schema, const std::string& table) {
  source_log::Info("TDBDictionary.GetDBFieldTypes: " + schema + "." + table);
  TNameValueList types;
  for (const TDBFFieldDescription& column : Connection().TableColumns(NormalizeName(table))) {
    types.emplace_back(column.name, TypeText(column));
  }
  return types;
}

// IndexKinds starts with one "No" entry per column; an index named like a column replaces that
// entry through SetValue, other indexes are appended. Nullable is "0" for a required column and
// "-1" otherwise.
std::unique_ptr<TTableInfo> TDBDictionary::GetTableInfo(const std::string& schema,
                                                        const std::string& table) {
  source_log::Info("TDBDictionary.GetTableInfo: " + schema + "." + table);
  auto info = std::make_unique<TTableInfo>(schema, table);
  for (const TDBFFieldDescription& column : Connection().TableColumns(NormalizeName(table))) {
    info->ColumnNames.push_back(column.name);
    info->ColumnTypes.emplace_back(column.name, TypeText(column));
    info->ColumnNullable.emplace_back(column.name, column.required ? "0" : "-1");
    info->IndexKinds.emplace_back(column.name, "No");
    info->DefaultValues.emplace_back(column.name, column.hasDefault ? column.defaultValue : std::string());
  }
  GetIndexes(schema, table, *info);
  GetConstraints(schema, table, *info);
  return info;
}

std::vector<std::string> TDBDictionary::GetKeyColumns(const std::string& schema,
                                                      const std::string& table) {
  TTableInfo info(schema, table);
  GetIndexes(schema, table, info);
  std::vector<std::string> keys;
  for (const auto& [index, kind] : info.IndexKinds) {
    if (kind != "UNIQUE") continue;
    std::string* columns = FindValue(info.IndexColumns, index);
    // Only unique indexes over exactly one column count; their column names are returned in index
    // order.
    if (columns != nullptr && columns->find(',') == std::string::npos) keys.push_back(*columns);
  }
  return keys;
}

std::vector<std::string> TDBDictionary::GetPrimaryKey(const std::string& schema, const std::string& table) {
  TTableInfo info(schema, table);
  try {
    // The qualified call is not virtual, so the base reading of uniqueness is used even in a
    // derived dictionary. Any failure is logged and gives no key.
    TDBDictionary::GetIndexes(schema, table, info);
  } catch (const std::exception& e) {
    source_log::Info("TDBDictionary.GetPrimaryKey: " + table + ": " + e.what());
    return {};
  }
  for (const auto& [index, kind] : info.IndexKinds) {
    if (kind != "UNIQUE") continue;
    if (const std::string* columns = FindValue(info.IndexColumns, index)) {
      std::vector<std::string> keys;
      size_t start = 0;
      // Splits the first unique index that has columns at commas, skipping empty pieces: "A,,B"
      // gives A and B.
      while (start <= columns->size()) {
        const size_t comma = columns->find(',', start);
        const size_t end = comma == std::string::npos ? columns->size() : comma;
        if (end > start) keys.push_back(columns->substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      if (!keys.empty()) return keys;
    }
  }
  return {};
}

std::string TDBDictionary::DropTableSql(const std::string& schema, const std::string& table) {
  return "drop table " + QualifiedName(schema, table);
}

// ---- TSqlDBDictionary ------------------------------------------------------

std::string TSqlDBDictionary::DatabaseName() const {
  // Joins "user@", "server:", "port:" and the database; a trailing colon is dropped when the
  // database is empty. With no user, server or port it is the database alone.
  const TDBConnection& c = Connection();
  std::string name;
  if (!c.Username().empty()) name += c.Username() + "@";
  if (!c.Server().empty()) name += c.Server() + ":";
  if (c.Port() > 0) name += std::to_string(c.Port()) + ":";
  name += c.Database();
  if (!name.empty() && name.back() == ':') name.pop_back();
  return name;
}

std::vector<std::string> TSqlDBDictionary::GetTablesOfType(const std::string& schema,
                                                           const std::string& type) {
  TMetadataRestrictions restrictions;
  restrictions["TABLE_CATALOG"] = Connection().Database();
  restrictions["TABLE_SCHEMA"] = NormalizeName(schema);
  restrictions["TABLE_TYPE"] = type;
  std::vector<std::string> names;
  for (const TMetadataRow& row : Connection().GetMetadata("Tables", restrictions)) {
    names.push_back(Field(row, "TABLE_NAME"));
  }
  return names;
}

std::vector<std::string> TSqlDBDictionary::GetTables(const std::string& schema) {
  return GetTablesOfType(schema, "TABLE");
}

// ---- TDBFDBDictionary ------------------------------------------------------

void TDBFDBDictionary::GetIndexes(const std::string& schema, const std::string& table,
                                  TTableInfo& info) {
  // Any failure is retried once with the table name in square brackets; a second failure
  // propagates.
  std::vector<TMetadataRow> rows;
  try {
    rows = Request("IndexColumns", schema, table);
  } catch (const std::exception&) {
    rows = Request("IndexColumns", schema, "[" + table + "]");
  }
  for (const TMetadataRow& row : rows) {
    const std::string column = Field(row, "COLUMN_NAME");
    // A column named "DELETED" is never reported as indexed.
    if (column == "DELETED") continue;
    std::string index = Field(row, "INDEX_NAME");
    // An unnamed index is named after its column; SetValue leaves one column per index, the last
    // row's.
    if (index.empty()) index = column;
    SetValue(info.IndexKinds, index, "NON_UNIQUE");
    SetValue(info.IndexColumns, index, column);
  }
}

std::vector<std::string> TDBFDBDictionary::GetKeyColumns(const std::string& schema,
                                                         const std::string& table) {
  TTableInfo info(schema, table);
  GetIndexes(schema, table, info);
  std::vector<std::string> keys;
  // Every indexed column counts, unique or not, one per index; a column under two indexes appears
  // twice.
  for (const auto& entry : info.IndexColumns) keys.push_back(entry.second);
  return keys;
}

std::string TDBFDBDictionary::DropTableSql(const std::string& schema, const std::string& table) {
  (void)schema;
  // The schema is ignored; the table name is trimmed and quoted by the helper of the connection's
  // provider.
  return "drop table " + DBHelper().QuoteName(TrimText(table));
}

}  // namespace velmora
