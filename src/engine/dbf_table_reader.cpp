#include "engine/dbf_table_reader.h"

#include "source/db_helper.h"
#include "source/db_query.h"

namespace velmora {

void TDBFTableReader::PrepareQuery(TDBQuery& query, const std::string& sql) {
  query.SetSql(sql);
  // A table named with its folder in front is the same table; the table layer
  // takes the folder off.
  const std::string schema = TrimText(Schema());
  const std::string table = TrimText(TableName());
  query.SetTable(schema.empty() ? table : schema + "." + table, columns_, allColumns_, !DeletedField().empty());
}

}  // namespace velmora
