#pragma once

// TDBFTableReader: the reader of a source table. It reads the table straight
// from its file through the DBF layer (no statement runs): the columns chosen,
// then, when rows marked as deleted are wanted, the deletion column that tells
// them apart. Values, their text and types, data errors, large objects and the
// record count are those the statement reader gives for a query.

#include <string>
#include <vector>

#include "engine/sql_db_reader.h"

namespace velmora {

class TDBFTableReader : public TSqlDBReader {
 public:
  // The columns read, by name; every visible column until set.
  void SetColumns(std::vector<std::string> columns) {
    columns_ = std::move(columns);
    allColumns_ = false;
  }
  void SetAllColumns() {
    columns_.clear();
    allColumns_ = true;
  }
  // The log has always named the reader of a table by the statement reader's name.
  std::string ClassName() const override { return "TSqlDBReader"; }

 protected:
  // `sql` is the select of the same columns, which messages and the log show.
  void PrepareQuery(TDBQuery& query, const std::string& sql) override;

 private:
  std::vector<std::string> columns_;
  bool allColumns_ = true;
};

}  // namespace velmora
