#pragma once

// TTableStruct: the description of a source's columns as a conversion sees
// them: all column names, the type text the source database uses for each, the
// internal field type of each, and the selected columns in selection order. It
// also owns the date parser that matches the source's database type.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/typed_value.h"

namespace velmora {

class TDateFormatParser;

// An ordered name=value list.
using TNameValueList = std::vector<std::pair<std::string, std::string>>;

// The canonical database type name of a provider name: the lower-cased name is
// tested for "postgres", "sql server", "mysql", "sqlite" and "dbf" in this
// order ("Postgres", "MsSql", "Mysql", "Sqlite", "DBF"); no hit leaves the name
// unchanged.
std::string CanonicalDBTypeName(const std::string& providerName);

// The field type name of a column type as the structure lists it ("ftString",
// "ftInteger", "ftLargeint", "ftFloat", "ftMemo", "ftDateTime" ...).
std::string FieldTypeName(TColumnType type);

class TTableStruct {
 public:
  TTableStruct();
  virtual ~TTableStruct();
  TTableStruct(const TTableStruct&) = delete;
  TTableStruct& operator=(const TTableStruct&) = delete;

  // Schema and table emptied, load type "Replace", lists and type map emptied.
  void Clear();
  // Replaces the date parser when the type changes: the registered
  // "U<T>DateFormatParser.T<T>DateFormatParser" of the canonical name T, or the
  // base parser for an empty type.
  void SetDBType(const std::string& dbType);
  void SetSelectedColumns(const std::vector<std::string>& names) { selectedColumns_ = names; }
  // One entry name=type name per selected column, in selection order. A
  // selected column without a type raises std::out_of_range.
  TNameValueList FieldTypeList() const;

  const std::string& DBType() const { return dbType_; }
  TDateFormatParser& DateParser() { return *dateParser_; }

  std::vector<std::string>& ColumnNames() { return columnNames_; }
  const std::vector<std::string>& ColumnNames() const { return columnNames_; }
  TNameValueList& DBTypeTexts() { return dbTypeTexts_; }
  const TNameValueList& DBTypeTexts() const { return dbTypeTexts_; }
  std::map<std::string, TColumnType>& FieldTypes() { return fieldTypes_; }
  const std::map<std::string, TColumnType>& FieldTypes() const { return fieldTypes_; }
  std::vector<std::string>& SelectedColumns() { return selectedColumns_; }
  const std::vector<std::string>& SelectedColumns() const { return selectedColumns_; }
  // The database type text of a column; empty when unknown.
  std::string DBTypeText(const std::string& column) const;

  const std::string& SchemaName() const { return schemaName_; }
  void SetSchemaName(std::string name) { schemaName_ = std::move(name); }
  const std::string& TableName() const { return tableName_; }
  void SetTableName(std::string name) { tableName_ = std::move(name); }
  const std::string& LoadType() const { return loadType_; }
  void SetLoadType(std::string loadType) { loadType_ = std::move(loadType); }

  // The columns of the table's primary key, when the source names one.
  std::vector<std::string>& KeyColumns() { return keyColumns_; }
  const std::vector<std::string>& KeyColumns() const { return keyColumns_; }

  // Adds one result column: to all names, to the selected names, with its type.
  void AddColumn(const std::string& name, TColumnType type);

 private:
  std::string dbType_;
  std::map<std::string, std::string> dateFormats_;
  std::map<std::string, std::string> columnSettings_;
  std::map<std::string, std::string> otherSettings_;
  std::vector<std::string> columnNames_;
  TNameValueList dbTypeTexts_;
  std::map<std::string, TColumnType> fieldTypes_;
  std::vector<std::string> selectedColumns_;
  std::vector<std::string> keyColumns_;
  std::unique_ptr<TDateFormatParser> dateParser_;
  std::string schemaName_;
  std::string tableName_;
  std::string loadType_ = "Replace";
  std::string extra_;
};

}  // namespace velmora
