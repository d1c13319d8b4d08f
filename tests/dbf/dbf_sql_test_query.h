#pragma once

// Runs statements over a connection and renders results as text for the tests of
// the SQL layer: one line per row, values separated by "|", "NULL" for null,
// blobs as "x'..'" with upper-case hexadecimal digits.

#include <cstdio>
#include <string>
#include <vector>

#include "dbf/dbf_engine.h"

namespace velmora::testing {

inline std::string SqlTestValueText(const TDBFDirectCommand& command, int column) {
  switch (command.ValueType(column)) {
    case TDBFSQLValueType::Null:
      return "NULL";
    case TDBFSQLValueType::Integer:
      return std::to_string(command.AsInteger(column));
    case TDBFSQLValueType::Float: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", command.AsDouble(column));
      return buf;
    }
    case TDBFSQLValueType::Text:
      return std::string(command.AsText(column));
    case TDBFSQLValueType::Blob: {
      std::string out = "x'";
      char buf[4];
      for (unsigned char c : command.AsBlob(column)) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
      }
      return out + "'";
    }
  }
  return "?";
}

inline std::vector<std::string> SqlTestRows(TDBFDirectConnector& connector, const std::string& sql) {
  TDBFDirectCommand command(connector);
  command.Prepare(sql);
  std::vector<std::string> rows;
  while (command.Next()) {
    std::string row;
    for (int i = 0; i < command.ColumnCount(); ++i) {
      if (i > 0) row += "|";
      row += SqlTestValueText(command, i);
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace velmora::testing
