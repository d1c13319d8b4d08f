#include "engine/db_table_struct.h"

#include <stdexcept>

#include "engine/engine_log.h"
#include "source/db_dictionary.h"
#include "source/db_object_factory.h"
#include "source/db_query.h"

namespace velmora {

void TDBTableStruct::SetFactory(TDBObjectFactory& factory) {
  factory_ = &factory;
  SetDBType(factory.Connection().ProviderName());
}

void TDBTableStruct::FillStruct() {
  if (factory_ == nullptr) throw std::runtime_error("TDBTableStruct has no source factory");
  engine_log::Info("TDBTableStruct.FillStruct, DBType: " + DBType());
  TDBDictionary& dictionary = factory_->Dictionary();
  DBTypeTexts() = dictionary.GetDBFieldTypes(SchemaName(), TableName());
  engine_log::Info("TDBTableStruct.FillStruct, GetFieldDBTypes: " + SchemaName() + "." + TableName());
  const std::string sql = dictionary.SelectAllSql(SchemaName(), TableName()) + " where 1=0";
  FetchNamesAndTypes(sql);
  engine_log::Info("TDBTableStruct.FillStruct, FetchFieldNamesAndTypes: " + sql);
  KeyColumns() = dictionary.GetPrimaryKey(SchemaName(), TableName());
}

void TDBTableStruct::FillFromQuery(const std::string& sql) { FetchNamesAndTypes(sql); }

void TDBTableStruct::FetchNamesAndTypes(const std::string& sql) {
  if (factory_ == nullptr) throw std::runtime_error("TDBTableStruct has no source factory");
  KeyColumns().clear();
  ColumnNames().clear();
  SelectedColumns().clear();
  FieldTypes().clear();
  TDBQuery query(factory_->Connection());
  query.SetFetchRows(1);
  query.SetSql(sql);
  query.Open();
  for (const TQueryField& field : query.Fields()) AddColumn(field.name, field.type);
  query.Close();
}

}  // namespace velmora
