#pragma once

// The sources of a conversion that read the source database: one table
// (TTableSourceOptions, with TSourceSchemaOptions and TSourceTableOptions) or
// the result of a query (TQuerySourceOptions, with TSourceQueryOptions).
// Their readers run an SQL statement on the shared source connection.
//
// Session keys, in writing order:
//   TTableSourceOptions: Columns, SelectedColumnNames, MapColumns,
//                        SourceSchema, ShowViews, SourceTable
//   TQuerySourceOptions: Columns, SelectedColumnNames, MapColumns, Sql

#include <memory>
#include <string>

#include "session/data_convert_model.h"
#include "session/source_options.h"
#include "session/source_set_options.h"

namespace velmora {

class TDBConvertObjectFactory;
class TDBHelper;
class TDBObjectFactory;
class TDBFTableReader;
class TSqlDBReader;

// The process-wide source factories (not owned), published by the application
// once it has made them; also installs the schema provider that lists the
// source's tables. Null pointers withdraw them.
void SetSourceObjectFactories(TDBObjectFactory* dbFactory, TDBConvertObjectFactory* convertFactory);
TDBObjectFactory* SourceDBObjectFactory();
TDBConvertObjectFactory* SourceDBConvertObjectFactory();
// Factories (not owned) on a source connection of the calling thread's own, for a
// thread that converts an item of its own (an item worker); nullptr: the
// process-wide ones again.
void SetThreadSourceObjectFactories(TDBObjectFactory* dbFactory, TDBConvertObjectFactory* convertFactory);

// The table of a table source. Key "SourceTable" (read: "Table" when empty).
class TSourceTableOptions : public TDataConvertModel {
 public:
  // SourceTable (read from Table when empty).
  static const std::vector<OptionKey<TSourceTableOptions>>& Keys();
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;

  std::string SourceTable;
};

// The statement of a query source. Key "Sql", each CR LF written "{<br>}".
class TSourceQueryOptions : public TDataConvertModel {
 public:
  // Sql.
  static const std::vector<OptionKey<TSourceQueryOptions>>& Keys();
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  // Compares the statements with blanks trimmed.
  bool Equals(const TDataConvertModel& other) const override;

  std::string Sql;
};

// Shared part of the two database sources: the reader from the process-wide
// reader factory, the structure filled through the source's dictionary.
class TDBSourceOptions : public TSourceOptions {
 public:
  std::unique_ptr<TDataReader> CreateReader() override;
  std::unique_ptr<TTableStruct> CreateTableStruct() override;

 protected:
  TSqlDBReader& SqlReader();
  // "\r\n<heading>\r\n" + one "name=type" line per selected column.
  std::string FieldTypesText() const;
};

class TTableSourceOptions : public TDBSourceOptions {
 public:
  // The source keys, the schema's, the table's, IncludeDeleted and DeletedField.
  static const std::vector<OptionKey<TTableSourceOptions>>& Keys();
  TTableSourceOptions();
  ~TTableSourceOptions() override;

  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  // + the selected fields' types and their database types.
  std::string Describe() const override;

  // A reader of the table itself (TDBFTableReader).
  std::unique_ptr<TDataReader> CreateReader() override;
  // The reader itself: it already reads the selected columns only.
  TDataReader& DataReader() override;
  // The selected columns (the deletion column after them with IncludeDeleted); the
  // reader's statement text, which the log shows, is the select of the same.
  void ConfigureReader() override;
  // Every column: "select * from " + the quoted table.
  void ConfigureStructureReader() override;
  void FillTableStruct() override;
  // "DB: " + the source database + ", Table: " + [schema "."] table.
  std::string SourceText() const override;
  void SetItemName(const std::string& name) override { SourceTable.SourceTable = name; }
  std::string ItemName() const override { return SourceTable.SourceTable; }
  void SetSchemaName(const std::string& schema) override { SourceSchema.SourceSchema = schema; }

  std::string SelectSql() const;
  std::string SelectAllSql() const;

  TSourceSchemaOptions SourceSchema;
  TSourceTableOptions SourceTable;
  // Keys "IncludeDeleted" and "DeletedField" (written only when on): the rows the table
  // marks as deleted are converted too, with DeletedField = true.
  bool IncludeDeleted = false;
  std::string DeletedField = kDefaultDeletedField;
  static constexpr const char* kDefaultDeletedField = "_deleted";

 private:
  TDBHelper& Helper() const;
  TDBFTableReader& TableReader();
  void ConfigureTableReader(const std::string& sql, bool withDeleted);
  // Raises a message naming the key when the session names no table.
  void RequireSourceTable() const;

  mutable std::unique_ptr<TDBHelper> dbHelper_;
};

class TQuerySourceOptions : public TDBSourceOptions {
 public:
  // The source keys, then the query's.
  static const std::vector<OptionKey<TQuerySourceOptions>>& Keys();
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  // + the selected fields' types.
  std::string Describe() const override;

  // Both hand the reader the statement trimmed, without one final ";".
  void ConfigureReader() override;
  void ConfigureStructureReader() override;
  void FillTableStruct() override;
  // The statement, shortened to 80 characters and " ..." from 85 on.
  std::string SourceText() const override;
  std::string ItemName() const override { return "Data"; }

  TSourceQueryOptions SourceQuery;
};

}  // namespace velmora
