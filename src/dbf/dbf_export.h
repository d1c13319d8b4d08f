#pragma once

// Text forms of DBF records: one MongoDB Extended JSON (relaxed) object per
// record, or RFC 4180 comma-separated values with a header line, and a JSON
// description of a table. Used by the velmora-dbf tool.

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/dbf_data.h"

namespace velmora {

enum class DBFRowFormat { Jsonl, Csv };

// Appends the JSON string literal of UTF-8 text.
void AppendJsonString(std::string& out, const std::string& text);
// Appends the Extended JSON (relaxed) form of a value.
void AppendJsonValue(std::string& out, const DBFValue& value);
// Appends the CSV cell of a value (null is an empty cell).
void AppendCsvValue(std::string& out, const DBFValue& value);
void AppendBase64(std::string& out, const std::string& bytes);
// Shortest text that reads back as the same double ("12.0" keeps its point).
void AppendDouble(std::string& out, double value);

// Writes the current record of `data` (hidden fields left out) to `out`.
class DBFRowWriter {
 public:
  DBFRowWriter(TDBFData& data, DBFRowFormat format);
  // CSV header line (nothing for JSONL).
  void AppendHeader(std::string& out);
  void AppendRecord(std::string& out);

 private:
  TDBFData& data_;
  DBFRowFormat format_;
  std::vector<int> visible_;
  std::vector<std::string> keys_;
  DBFValue value_;
};

// One JSON object describing a prepared table.
std::string DescribeTableJson(TDBFData& data);

}  // namespace velmora
