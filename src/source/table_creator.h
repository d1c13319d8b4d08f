#pragma once

// TTableCreator: turns the description of a new table (TTableInfo, as the table dialog
// reads its grids) into a create-table statement and create-index statements, checks
// and cleans names, and runs the statements through the source's SQL executor.
// TDBFTableCreator answers for DBF folders.
//
// The table dialog fills a TTableInfo as follows: ColumnNames in row order;
// ColumnTypes name = type; ColumnNullable name = not-null flag; Reserved1 name =
// primary-key flag; Reserved2 name = auto-increment flag (flags "-1" or "0");
// DefaultValues name = default text; IndexColumns index = comma-separated columns;
// IndexKinds index = "UNIQUE" or "NON_UNIQUE".

#include <memory>
#include <string>
#include <vector>

#include "platform/rtti_util.h"
#include "source/db_dictionary.h"
#include "source/db_helper.h"
#include "source/db_object_factory.h"

namespace velmora {

// One column of the table being built.
struct TFieldInfo {
  std::string Name;
  std::string Type;
  bool NotNull = false;
  bool PrimaryKey = false;
  bool AutoIncrement = false;
  std::string DefaultText;
};

class TTableCreator : public TObject {
 public:
  TTableCreator() = default;
  ~TTableCreator() override;
  TTableCreator(const TTableCreator&) = delete;
  TTableCreator& operator=(const TTableCreator&) = delete;

  // The description to build from (not owned; must outlive BuildStatements/Execute).
  void SetTableInfo(const TTableInfo& info) { tableInfo_ = &info; }
  // The executor of the source connection (not owned).
  virtual void SetExecutor(TScriptSqlExecutor& executor) { executor_ = &executor; }

  void BuildStatements();
  // Builds and runs the statements: the create statement, then, when it succeeded, each
  // index statement. AfterCreate runs on every path, also when a statement fails.
  bool Execute();
  // The create statement + CR LF + each index statement followed by CR LF.
  std::string SqlText() const;
  const std::string& CreateStatement() const { return createStatement_; }
  const std::vector<std::string>& IndexStatements() const { return indexStatements_; }

  // A message for an unacceptable name, empty when the name is fine.
  std::string CheckTableName(const std::string& name) const;
  std::string CheckFieldName(const std::string& name) const;
  std::string CheckIndexName(const std::string& name) const;
  // The name trimmed, with the characters names cannot hold removed or replaced by "_",
  // cut to the kind's maximum length.
  std::string CleanTableName(const std::string& name) const;
  std::string CleanFieldName(const std::string& name) const;

  const std::vector<std::string>& DataTypes() const { return dataTypes_; }
  const std::vector<std::string>& FieldTypeModes() const { return fieldTypeModes_; }
  const std::vector<std::string>& NoKeyTypes() const { return noKeyTypes_; }
  const std::string& DefaultType() const { return defaultType_; }
  TDBHelper& Helper() const { return *helper_; }

  virtual int MaxTableNameLength() const { return 255; }
  // Also the limit of index names.
  virtual int MaxFieldNameLength() const { return 255; }
  virtual bool ShowsAutoIncrement() const { return false; }
  virtual bool ShowsDefault() const { return true; }
  virtual bool ShowsNotNull() const { return true; }
  virtual bool ShowsIndexes() const { return true; }

 protected:
  // Fills the type lists and the helper; subclasses call it from their constructor.
  void Initialize();

  virtual void BeforeCreate() {}
  virtual void AfterCreate() {}
  virtual std::unique_ptr<TDBHelper> CreateHelper() const = 0;
  virtual std::string TableNameSql() const;
  virtual std::string MapType(const std::string& type) const { return type; }
  virtual std::string DefaultClause(const TFieldInfo& field) const = 0;
  virtual std::string AutoIncrementClause(const TFieldInfo& field) const = 0;
  virtual std::string TableSuffix() const { return {}; }
  virtual bool KeepIndexNames() const { return true; }
  virtual void FillDataTypes() = 0;
  virtual void FillNoKeyTypes() = 0;
  virtual std::string AdjustName(const std::string& name) const { return name; }

  const TTableInfo* tableInfo_ = nullptr;
  TScriptSqlExecutor* executor_ = nullptr;
  std::unique_ptr<TDBHelper> helper_;
  std::vector<std::string> dataTypes_;
  std::vector<std::string> fieldTypeModes_;
  std::vector<std::string> noKeyTypes_;
  std::string defaultType_;
  std::string createStatement_;
  std::vector<std::string> indexStatements_;

 private:
  std::string CheckName(const std::string& kind, const std::string& name, int maxLength) const;
  std::string CleanName(const std::string& name, int maxLength) const;
};

// DBF folders: tables in the connection's DBF format (Visual FoxPro for a connection
// that detects the format per table), 10-character names outside Visual FoxPro.
class TDBFTableCreator : public TTableCreator {
 public:
  TDBFTableCreator();

  void SetExecutor(TScriptSqlExecutor& executor) override;
  int MaxFieldNameLength() const override;
  bool ShowsDefault() const override { return false; }
  bool ShowsNotNull() const override { return false; }
  // The DBF format the tables are created in ("dfVisualFoxPro", "dfdBaseIII" ...).
  const std::string& DBFFormat() const { return dbfFormat_; }

 protected:
  void BeforeCreate() override;
  void AfterCreate() override;
  std::unique_ptr<TDBHelper> CreateHelper() const override;
  std::string TableNameSql() const override;
  std::string MapType(const std::string& type) const override;
  std::string DefaultClause(const TFieldInfo&) const override { return {}; }
  std::string AutoIncrementClause(const TFieldInfo&) const override { return {}; }
  void FillDataTypes() override;
  void FillNoKeyTypes() override;

 private:
  std::string dbfFormat_ = "dfVisualFoxPro";
  bool switchedFormat_ = false;
};

// The table creator of a source type ("Dbf"), made through the class registry by the
// qualified name for the role "TableCreator".
std::unique_ptr<TTableCreator> CreateTableCreator(const std::string& typeText);

}  // namespace velmora
