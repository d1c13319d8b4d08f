#pragma once

// Shared helpers of the DBF tests: read a table into JSON value texts.

#include <string>
#include <vector>

#include "dbf/dbf_data.h"
#include "dbf/dbf_export.h"

namespace velmora::testing {

// Every field of every record the row step returns, as Extended JSON text.
inline std::vector<std::vector<std::string>> ReadAll(TDBFData& data) {
  std::vector<std::vector<std::string>> rows;
  data.Open();
  DBFValue value;
  while (data.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < data.GetFieldCount(); ++i) {
      data.GetFieldValue(i, value);
      std::string text;
      AppendJsonValue(text, value);
      row.push_back(text);
    }
    rows.push_back(row);
  }
  data.Close();
  return rows;
}

inline std::vector<std::vector<std::string>> ReadAll(const std::string& path, const DBFReadOptions& options = {}) {
  TDBFData data(std::string(), path, options);
  return ReadAll(data);
}

// The message of the EDBFError that `action` raises ("" when none).
template <typename Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const EDBFError& error) {
    return error.what();
  }
  return "";
}

}  // namespace velmora::testing
