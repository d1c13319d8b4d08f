#include "session/db_source_options.h"

#include <stdexcept>

#include "dbf/dbf_vtab.h"
#include "engine/db_convert_object_factory.h"
#include "engine/db_table_struct.h"
#include "engine/dbf_table_reader.h"
#include "engine/engine_error.h"
#include "engine/sql_db_reader.h"
#include "platform/rtti_util.h"
#include "session/option_keys.h"
#include "source/db_dictionary.h"
#include "source/db_helper.h"
#include "source/db_object_factory.h"

namespace velmora {

namespace {

// The hidden column of a DBF table that marks its deleted records.
constexpr const char* kDeletedColumn = TDBFVirtualTableModule::kDeletedColumn;

TDBObjectFactory* g_processDBFactory = nullptr;
TDBConvertObjectFactory* g_processConvertFactory = nullptr;
thread_local TDBObjectFactory* t_dbFactory = nullptr;
thread_local TDBConvertObjectFactory* t_convertFactory = nullptr;

TDBObjectFactory* CurrentDBFactory() { return t_dbFactory != nullptr ? t_dbFactory : g_processDBFactory; }
TDBConvertObjectFactory* CurrentConvertFactory() {
  return t_convertFactory != nullptr ? t_convertFactory : g_processConvertFactory;
}

// The source's tables for schema choices, from the source dictionary.
class DictionarySchemaProvider : public SourceSchemaProvider {
 public:
  std::string DefaultSchema() override {
    if (CurrentDBFactory() == nullptr) return {};
    TDBDictionary& dictionary = CurrentDBFactory()->Dictionary();
    return dictionary.DefaultSchema().empty() ? dictionary.CurrentSchema() : dictionary.DefaultSchema();
  }
  std::vector<std::string> TableNames(const std::string& schema, bool withViews) override {
    if (CurrentDBFactory() == nullptr || !CurrentDBFactory()->Connection().Connected()) return {};
    TDBDictionary& dictionary = CurrentDBFactory()->Dictionary();
    std::vector<std::string> names = dictionary.GetTables(schema);
    if (withViews) {
      for (const std::string& view : dictionary.GetViews(schema)) names.push_back(view);
    }
    return names;
  }
  std::string DatabaseDescription() override {
    return CurrentDBFactory() == nullptr ? std::string() : CurrentDBFactory()->Dictionary().DatabaseName();
  }
};

DictionarySchemaProvider& SchemaProvider() {
  static DictionarySchemaProvider provider;
  return provider;
}

TDBObjectFactory& DBFactory() {
  if (CurrentDBFactory() == nullptr) throw EConvertError("No source database: log on to the source first");
  return *CurrentDBFactory();
}

std::string Trimmed(const std::string& text) { return TrimText(text); }

}  // namespace

void SetSourceObjectFactories(TDBObjectFactory* dbFactory, TDBConvertObjectFactory* convertFactory) {
  g_processDBFactory = dbFactory;
  g_processConvertFactory = convertFactory;
  if (dbFactory != nullptr) {
    SetSourceSchemaProvider(&SchemaProvider());
  } else if (GetSourceSchemaProvider() == &SchemaProvider()) {
    SetSourceSchemaProvider(nullptr);
  }
}

TDBObjectFactory* SourceDBObjectFactory() { return CurrentDBFactory(); }
TDBConvertObjectFactory* SourceDBConvertObjectFactory() { return CurrentConvertFactory(); }

void SetThreadSourceObjectFactories(TDBObjectFactory* dbFactory, TDBConvertObjectFactory* convertFactory) {
  t_dbFactory = dbFactory;
  t_convertFactory = convertFactory;
}

// ---- TSourceTableOptions / TSourceQueryOptions ------------------------------

const OptionKeys<TSourceTableOptions>& TSourceTableOptions::Keys() {
  using G = TSourceTableOptions;
  static const OptionKeys<G> keys = {OptionKey<G>("SourceTable", Text(&G::SourceTable)).Or("Table")};
  return keys;
}

void TSourceTableOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TSourceTableOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
}

bool TSourceTableOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TSourceTableOptions*>(&other);
  return o != nullptr && EqualKeys(Keys(), *this, *o);
}

const OptionKeys<TSourceQueryOptions>& TSourceQueryOptions::Keys() {
  using G = TSourceQueryOptions;
  // Statements compare with blanks trimmed.
  static const OptionKeys<G> keys = {
      {"Sql", ComparedBy(Coded(&G::Sql, {}, EncodeSqlText, DecodeSqlText),
                         [](const G& a, const G& b) { return Trimmed(a.Sql) == Trimmed(b.Sql); })},
  };
  return keys;
}

void TSourceQueryOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TSourceQueryOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
}

bool TSourceQueryOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TSourceQueryOptions*>(&other);
  return o != nullptr && EqualKeys(Keys(), *this, *o);
}

// ---- TDBSourceOptions -------------------------------------------------------

std::unique_ptr<TDataReader> TDBSourceOptions::CreateReader() {
  if (CurrentConvertFactory() == nullptr) throw EConvertError("No source database: log on to the source first");
  return CurrentConvertFactory()->CreateReader();
}

std::unique_ptr<TTableStruct> TDBSourceOptions::CreateTableStruct() {
  auto tableStruct = std::make_unique<TDBTableStruct>();
  if (CurrentDBFactory() != nullptr) tableStruct->SetFactory(*CurrentDBFactory());
  return tableStruct;
}

TSqlDBReader& TDBSourceOptions::SqlReader() {
  auto* reader = dynamic_cast<TSqlDBReader*>(&Reader());
  if (reader == nullptr) throw TRttiUtil::CastError("TSqlDBReader", "TDataReader");
  return *reader;
}

std::string TDBSourceOptions::FieldTypesText() const {
  std::string text = "\r\nSource Field Type:";
  if (tableStruct_ == nullptr) return text;
  for (const auto& [name, type] : tableStruct_->FieldTypeList()) text += "\r\n" + name + "=" + type;
  return text;
}

// ---- TTableSourceOptions ----------------------------------------------------

TTableSourceOptions::TTableSourceOptions() = default;
TTableSourceOptions::~TTableSourceOptions() = default;

TDBHelper& TTableSourceOptions::Helper() const {
  if (!dbHelper_) {
    TDBObjectFactory* factory = CurrentDBFactory();
    const std::string type = factory != nullptr ? factory->DatabaseTypeName() : std::string("Dbf");
    dbHelper_ = TDBObjectFactory::CreateDBHelper(type);
  }
  return *dbHelper_;
}

namespace {

// The deletion column's name as read: trimmed, and the default when empty.
std::string ReadDeletedField(const std::string& text) {
  const std::string name = Trimmed(text);
  return name.empty() ? TTableSourceOptions::kDefaultDeletedField : name;
}

}  // namespace

const OptionKeys<TTableSourceOptions>& TTableSourceOptions::Keys() {
  using G = TTableSourceOptions;
  static const OptionKeys<G> keys = Joined({
      Inherited<G>(TSourceOptions::Keys()),
      Within(&G::SourceSchema, TSourceSchemaOptions::Keys()),
      Within(&G::SourceTable, TSourceTableOptions::Keys()),
      {
          KeyUnlessDefault("IncludeDeleted", Bool(&G::IncludeDeleted, false)),
          KeyWrittenIf("DeletedField",
                       Coded(&G::DeletedField, std::string(kDefaultDeletedField),
                             [](const std::string& name) { return name; }, ReadDeletedField),
                       [](const G& g) { return g.IncludeDeleted; }),
      },
  });
  return keys;
}

void TTableSourceOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TTableSourceOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
  SourceSchema.RefreshTables();
}

bool TTableSourceOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TTableSourceOptions*>(&other);
  return o != nullptr && TSourceOptions::Equals(other) && EqualKeys(Keys(), *this, *o);
}

std::string TTableSourceOptions::SelectAllSql() const {
  return "select * from " + Helper().QualifiedName(SourceSchema.SourceSchema, SourceTable.SourceTable);
}

std::string TTableSourceOptions::SelectSql() const {
  std::string sql = "select " + Helper().FieldList(SelectedColumnNames());
  // The hidden deletion column, last, and a condition on it that reads the deleted
  // records too.
  const std::string deleted = IncludeDeleted ? Helper().QuoteName(kDeletedColumn) : std::string();
  if (IncludeDeleted) sql += ", " + deleted;
  sql += " from " + Helper().QualifiedName(SourceSchema.SourceSchema, SourceTable.SourceTable);
  if (IncludeDeleted) sql += " where " + deleted + " >= 0";
  return sql;
}

void TTableSourceOptions::RequireSourceTable() const {
  if (Trimmed(SourceTable.SourceTable).empty()) {
    throw EConvertError("The session names no source table: the key \"SourceTable\" is empty.");
  }
}

std::unique_ptr<TDataReader> TTableSourceOptions::CreateReader() {
  if (CurrentConvertFactory() == nullptr) throw EConvertError("No source database: log on to the source first");
  return CurrentConvertFactory()->CreateTableReader();
}

TDBFTableReader& TTableSourceOptions::TableReader() {
  auto* reader = dynamic_cast<TDBFTableReader*>(&Reader());
  if (reader == nullptr) throw TRttiUtil::CastError("TDBFTableReader", "TDataReader");
  return *reader;
}

void TTableSourceOptions::ConfigureTableReader(const std::string& sql, bool withDeleted) {
  RequireSourceTable();
  TDBFTableReader& reader = TableReader();
  reader.SetDeletedField(withDeleted ? DeletedField : std::string());
  reader.SetSourceStoreType("Table");
  reader.SetSchema(SourceSchema.SourceSchema);
  reader.SetTableName(SourceTable.SourceTable);
  reader.SetSql(sql);
}

void TTableSourceOptions::ConfigureStructureReader() {
  ConfigureTableReader(SelectAllSql(), false);
  TableReader().SetAllColumns();
}

void TTableSourceOptions::ConfigureReader() {
  ConfigureTableReader(SelectSql(), IncludeDeleted);
  TableReader().SetColumns(SelectedColumnNames());
}

TDataReader& TTableSourceOptions::DataReader() { return Reader(); }

namespace {

TDBTableStruct& DBStructure(TTableStruct& structure) {
  auto& tableStruct = static_cast<TDBTableStruct&>(structure);
  if (tableStruct.Factory() == nullptr) tableStruct.SetFactory(DBFactory());
  return tableStruct;
}

}  // namespace

void TTableSourceOptions::FillTableStruct() {
  RequireSourceTable();
  TDBTableStruct& tableStruct = DBStructure(Structure());
  tableStruct.Clear();
  tableStruct.SetSchemaName(SourceSchema.SourceSchema);
  tableStruct.SetTableName(SourceTable.SourceTable);
  tableStruct.FillStruct();
  tableStruct.SetSelectedColumns(SelectedColumnNames());
}

std::string TTableSourceOptions::SourceText() const {
  TDBObjectFactory* factory = CurrentDBFactory();
  const std::string database = factory != nullptr ? factory->Dictionary().DatabaseName() : std::string();
  const std::string schema = Trimmed(SourceSchema.SourceSchema);
  return "DB: " + database + ", Table: " + (schema.empty() ? std::string() : schema + ".") +
         Trimmed(SourceTable.SourceTable);
}

std::string TTableSourceOptions::Describe() const {
  std::string text = TSourceOptions::Describe() + FieldTypesText() + "\r\nSource Field DB Type:";
  if (tableStruct_ != nullptr) {
    for (const std::string& name : tableStruct_->SelectedColumns()) {
      text += "\r\n" + name + "=" + tableStruct_->DBTypeText(name);
    }
  }
  return text;
}

// ---- TQuerySourceOptions ----------------------------------------------------

const OptionKeys<TQuerySourceOptions>& TQuerySourceOptions::Keys() {
  using G = TQuerySourceOptions;
  static const OptionKeys<G> keys =
      Joined({Inherited<G>(TSourceOptions::Keys()), Within(&G::SourceQuery, TSourceQueryOptions::Keys())});
  return keys;
}

void TQuerySourceOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TQuerySourceOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
}

bool TQuerySourceOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TQuerySourceOptions*>(&other);
  return o != nullptr && TSourceOptions::Equals(other) && EqualKeys(Keys(), *this, *o);
}

void TQuerySourceOptions::ConfigureReader() {
  TSqlDBReader& reader = SqlReader();
  reader.SetSourceStoreType("Query");
  reader.SetSql(QueryReaderSql(SourceQuery.Sql));
}

void TQuerySourceOptions::ConfigureStructureReader() { ConfigureReader(); }

void TQuerySourceOptions::FillTableStruct() {
  TDBTableStruct& tableStruct = DBStructure(Structure());
  tableStruct.FillFromQuery(QueryReaderSql(SourceQuery.Sql));
  tableStruct.SetSelectedColumns(SelectedColumnNames());
}

std::string TQuerySourceOptions::SourceText() const { return QuerySourceText(SourceQuery.Sql); }

std::string TQuerySourceOptions::Describe() const { return TSourceOptions::Describe() + FieldTypesText(); }

}  // namespace velmora
