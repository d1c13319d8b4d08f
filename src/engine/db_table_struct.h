#pragma once

// TDBTableStruct: a TTableStruct filled from the source database, through the
// source object factory's dictionary and connection.

#include <string>

#include "parsing/table_struct.h"

namespace velmora {

class TDBObjectFactory;

class TDBTableStruct : public TTableStruct {
 public:
  // Keeps the factory (not owned) and takes its database type.
  void SetFactory(TDBObjectFactory& factory);
  TDBObjectFactory* Factory() const { return factory_; }

  // Column types from the dictionary, names and field types from
  // "select * from <table> where 1=0" (uses SchemaName() and TableName()).
  void FillStruct();
  // Names and field types of a statement's result.
  void FillFromQuery(const std::string& sql);

 private:
  void FetchNamesAndTypes(const std::string& sql);

  TDBObjectFactory* factory_ = nullptr;
};

}  // namespace velmora
