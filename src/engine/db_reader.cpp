#include "engine/db_reader.h"

#include "engine/bad_file_creator.h"

namespace velmora {

std::string TDBReader::Description() {
  if (sourceStoreType_ == "Query") {
    std::string sql = sql_;
    if (sql.size() > 256) sql = sql.substr(0, 40) + "   ......   " + sql.substr(sql.size() - 20);
    return "From Query: " + sql;
  }
  return "From Table: " + (schema_.empty() ? std::string() : schema_ + ".") + tableName_;
}

std::string TDBReader::BadFileName() { return BadFileNameForTable(tableName_); }

}  // namespace velmora
