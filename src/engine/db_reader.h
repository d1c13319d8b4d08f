#pragma once

// TDBReader: the reader of a table or query of the source database.

#include <string>
#include <vector>

#include "engine/data_reader.h"

namespace velmora {

// How large objects of a source are handed on: with ToSeparateFile set, each
// large value is saved to a file of its own under FolderRoot and the
// conversion receives the file's path.
struct TLobUnloadSettings {
  bool ExportBlob = false;
  bool ExportClob = false;
  bool ToSeparateFile = false;
  std::string FolderRoot;
  int FolderFileCount = 1000;
};

class TDBReader : public TDataReader {
 public:
  int RecordCount() override { return readerRecordCount_; }
  int ColumnCount() override { return static_cast<int>(columnNames_.size()); }
  // "From Table: " + [schema "."] table, or "From Query: " + the statement
  // (longer than 256 characters: its first 40, "   ......   ", its last 20).
  std::string Description() override;
  // "<documents>/Velmora/<table in lower case>_bad.csv".
  std::string BadFileName() override;
  std::string ClassName() const override { return "TDBReader"; }

  const std::string& SourceStoreType() const { return sourceStoreType_; }
  void SetSourceStoreType(std::string type) { sourceStoreType_ = std::move(type); }
  const TLobUnloadSettings* LobOptions() const { return lobOptions_; }
  void SetLobOptions(const TLobUnloadSettings* options) { lobOptions_ = options; }
  const std::string& Sql() const { return sql_; }
  void SetSql(std::string sql) { sql_ = std::move(sql); }
  const std::string& Schema() const { return schema_; }
  void SetSchema(std::string schema) { schema_ = std::move(schema); }
  const std::string& TableName() const { return tableName_; }
  void SetTableName(std::string name) { tableName_ = std::move(name); }
  const std::vector<std::string>& ColumnNames() const { return columnNames_; }

 protected:
  std::string sourceStoreType_;
  const TLobUnloadSettings* lobOptions_ = nullptr;
  std::string sql_;
  std::string schema_;
  std::string tableName_;
  int readerRecordCount_ = 0;
  std::vector<std::string> columnNames_;
};

}  // namespace velmora
