#pragma once

// The dictionary of the source database: schemas, tables and views, the
// columns of a table with their database type names, and its indexes.
// TDBDictionary -> TSqlDBDictionary -> TDBFDBDictionary; one per process,
// bound to the source connection.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "parsing/table_struct.h"
#include "source/db_connection.h"
#include "source/db_helper.h"

namespace velmora {

// What the dictionary knows of one table.
struct TTableInfo {
  TTableInfo(std::string schema, std::string tableName)
      : Schema(std::move(schema)), TableName(std::move(tableName)) {}

  std::string Schema;
  std::string TableName;
  std::vector<std::string> ColumnNames;
  TNameValueList ColumnTypes;      // name = type text
  TNameValueList ColumnNullable;   // name = "-1" or "0"
  TNameValueList Reserved1;        // not filled by the dictionary
  TNameValueList Reserved2;        // not filled by the dictionary
  TNameValueList DefaultValues;    // name = default text
  TNameValueList IndexColumns;     // index name = comma-separated column names
  TNameValueList IndexKinds;       // index name = "UNIQUE"/"NON_UNIQUE"; column name = "No"
};

class TDBDictionary : public TObject {
 public:
  TDBDictionary() = default;
  ~TDBDictionary() override = default;
  TDBDictionary(const TDBDictionary&) = delete;
  TDBDictionary& operator=(const TDBDictionary&) = delete;

  // Binds the dictionary to its connection (not owned) and creates the
  // utility object of the connection's provider.
  virtual void SetConnection(TDBConnection& connection);
  TDBConnection& Connection() const;
  TDBHelper& DBHelper() const { return *dbHelper_; }
  const std::string& DefaultSchema() const { return defaultSchema_; }

  virtual void GetIndexes(const std::string& schema, const std::string& table, TTableInfo& info);
  virtual void GetConstraints(const std::string& /*schema*/, const std::string& /*table*/,
                              TTableInfo& /*info*/) {}
  virtual std::string NormalizeName(const std::string& name) const { return name; }
  virtual std::string DatabaseName() const = 0;
  virtual std::vector<std::string> GetSchemas() = 0;
  virtual std::string CurrentSchema() = 0;
  virtual std::vector<std::string> GetTables(const std::string& schema) = 0;
  virtual std::vector<std::string> GetViews(const std::string& schema) = 0;
  // Column name = database type text, in column order.
  virtual TNameValueList GetDBFieldTypes(const std::string& schema, const std::string& table);
  virtual std::unique_ptr<TTableInfo> GetTableInfo(const std::string& schema,
                                                   const std::string& table);
  virtual std::vector<std::string> GetKeyColumns(const std::string& schema,
                                                 const std::string& table);
  virtual std::string DropTableSql(const std::string& schema, const std::string& table);
  // The columns of the table's first unique index (for a DBF table, a unique tag of its
  // production index without a filter); empty when it has none or they cannot be read.
  std::vector<std::string> GetPrimaryKey(const std::string& schema, const std::string& table);

  std::string QualifiedName(const std::string& schema, const std::string& table) const {
    return dbHelper_->QualifiedName(schema, table);
  }
  std::string SelectAllSql(const std::string& schema, const std::string& table) const {
    return "select * from " + QualifiedName(schema, table);
  }

 protected:
  std::vector<TMetadataRow> Request(const std::string& kind, const std::string& schema,
                                    const std::string& table);

  TDBConnection* connection_ = nullptr;
  std::string defaultSchema_;
  std::string secondText_;
  std::unique_ptr<TDBHelper> dbHelper_;
};

class TSqlDBDictionary : public TDBDictionary {
 public:
  // The logon entry name of the connection: [user "@"] [server ":"] [port ":"] database.
  std::string DatabaseName() const override;
  std::vector<std::string> GetTables(const std::string& schema) override;

 protected:
  std::vector<std::string> GetTablesOfType(const std::string& schema, const std::string& type);
};

class TDBFDBDictionary : public TSqlDBDictionary {
 public:
  void GetIndexes(const std::string& schema, const std::string& table, TTableInfo& info) override;
  std::vector<std::string> GetSchemas() override { return {}; }
  std::string CurrentSchema() override { return {}; }
  std::vector<std::string> GetViews(const std::string& /*schema*/) override { return {}; }
  std::vector<std::string> GetKeyColumns(const std::string& schema,
                                         const std::string& table) override;
  // "drop table " + the table name, quoted so that no name changes the statement.
  std::string DropTableSql(const std::string& schema, const std::string& table) override;
};

// The normalised database type of a type text ("Dbf" -> "DBF", "SQLite" ->
// "Sqlite"; any other text unchanged), used to compose class names.
std::string NormalizedDBType(const std::string& typeText);
// The qualified class name "U" + T + suffix + ".T" + T + suffix.
std::string DBClassName(const std::string& typeText, const std::string& suffix);
// The data-access provider name of a type text ("Sqlite" -> "SQLite"; else
// the normalised type, "DBF").
std::string ProviderNameOf(const std::string& typeText);

}  // namespace velmora
