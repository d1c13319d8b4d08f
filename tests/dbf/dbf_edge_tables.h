#pragma once

// Two small tables with the values that the paths from the table file to a
// reader's typed values have got wrong before, shared by the DBF, source and
// engine tests (written by the SQL test table writer):
//
// EDGE (Visual FoxPro): ID I, RATE B (NaN and infinities), AMOUNT Y, STAMP T and
// BORN D (before 1970, after 2038, blank), NAME C nullable (a null flag set),
// CNT N(5) (a numeric overflow "*****", which is a data error), ACTIVE L.
// NOTES (dBase III with memo): ID N(3), NOTE M: text, an empty memo, a memo of
// bytes, no memo.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "dbf/dbf_sql_test_tables.h"

namespace velmora::testing {

inline std::string EdgeDouble(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return SqlTestLE(bits, 8);
}

// A Visual FoxPro date-time: Julian day and milliseconds after midnight.
inline std::string EdgeStamp(std::uint32_t julianDay, std::uint32_t millis) {
  return SqlTestLE(julianDay, 4) + SqlTestLE(millis, 4);
}

inline SqlTestTable EdgeTable() {
  SqlTestTable table;
  table.version = 0x30;
  table.fields = {{"ID", 'I', 4, 0},        {"RATE", 'B', 8, 2}, {"AMOUNT", 'Y', 8, 4},
                  {"STAMP", 'T', 8, 0},     {"BORN", 'D', 8, 0}, {"NAME", 'C', 10, 0, 0x02},
                  {"CNT", 'N', 5, 0},       {"ACTIVE", 'L', 1, 0},
                  {"_NullFlags", '0', 1, 0, 0x05}};
  const std::string zero8(8, '\0');
  table.records = {
      // 1969-07-20 20:17:40 (Julian day 2440423), 1900-01-01.
      {{SqlTestLE(1, 4), EdgeDouble(2.5), SqlTestLE(123456, 8), EdgeStamp(2440423, 73060000), "19000101", "Ann",
        "42", "T", std::string(1, '\0')}},
      // 2040-02-29 12:00:00 (Julian day 2466214); NAME null by its flag.
      {{SqlTestLE(2, 4), EdgeDouble(std::nan("")), SqlTestLE(static_cast<std::uint64_t>(-123400), 8),
        EdgeStamp(2466214, 43200000), "20400229", "", "*****", "F", std::string(1, '\x01')}},
      // Blank date-time and date, empty (not null) text, blank number and logical.
      {{SqlTestLE(3, 4), EdgeDouble(HUGE_VAL), SqlTestLE(0, 8), zero8, "", "", "", "?", std::string(1, '\0')}},
      {{SqlTestLE(4, 4), EdgeDouble(-HUGE_VAL), SqlTestLE(static_cast<std::uint64_t>(-1), 8),
        EdgeStamp(2440588, 1), "19700101", "Zoë", "-7", "F", std::string(1, '\0')}},
  };
  return table;
}

inline SqlTestTable NotesTable() {
  SqlTestTable table;
  table.version = 0x83;
  table.fields = {{"ID", 'N', 3, 0}, {"NOTE", 'M', 10, 0}};
  table.memos = {"a note", "", std::string("\x89PNG\x00\x01\x02xyz", 10)};
  table.records = {{{"1", "         1"}}, {{"2", "         2"}}, {{"3", "         3"}}, {{"4", ""}}};
  return table;
}

}  // namespace velmora::testing
