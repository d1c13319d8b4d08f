// Runs the input as a statement over a small generated folder twice: once with
// every record read (plain selects straight from the table), once with in-memory
// column indexes and everything through the engine. Neither may crash, and when
// both finish, their rows (as a sorted list) must be the same.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/dbf/dbf_sql_test_tables.h"
#include "dbf/dbf_engine.h"
#include "dbf/dbf_table_writer.h"

namespace {

using velmora::testing::SqlTestTable;

std::string MakeFolder() {
  const auto path = std::filesystem::temp_directory_path() / ("velmora_sql_fuzz_" + std::to_string(getpid()));
  std::filesystem::create_directories(path);
  SqlTestTable t;
  t.fields = {{"N", 'N', 6, 0}, {"NAME", 'C', 6, 0}, {"PRICE", 'N', 7, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}};
  for (int i = 1; i <= 40; ++i) {
    const std::string n = i % 7 == 0 ? "" : std::to_string(i % 13);
    const std::string born = "20" + std::to_string(10 + i % 10) + "0" + std::to_string(1 + i % 9) + "15";
    t.records.push_back({{n, i % 11 == 0 ? "" : "r" + std::to_string(i % 17), std::to_string(i % 5) + ".50", born,
                          i % 2 ? "T" : "F"},
                         i % 9 == 0});
  }
  velmora::testing::WriteSqlTestTable((path / "t.dbf").string(), t);
  SqlTestTable u;
  u.fields = {{"ID", 'N', 4, 0}, {"T", 'C', 3, 0}};
  for (int i = 0; i < 10; ++i) u.records.push_back({{std::to_string(i), std::string(1, static_cast<char>('a' + i))}});
  velmora::testing::WriteSqlTestTable((path / "u.dbf").string(), u);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                    ("velmora_sql_fuzz_" + std::to_string(getpid())),
                                ec);
  });
  return path.string();
}

int StopLongStatements(void* steps) {
  return ++*static_cast<int*>(steps) > 2000 ? 1 : 0;
}

// Rows of a statement, sorted; false when it failed or was stopped.
bool Run(velmora::TDBFConnection& connection, const std::string& sql, std::vector<std::string>& rows) {
  int steps = 0;
  sqlite3_progress_handler(connection.Connector().Handle(), 100, StopLongStatements, &steps);
  try {
    velmora::TDBFDirectCommand command(connection.Connector());
    command.Prepare(sql);
    while (command.Next()) {
      std::string row;
      for (int i = 0; i < command.ColumnCount(); ++i) {
        row += std::to_string(static_cast<int>(command.ValueType(i)));
        row += command.IsNull(i) ? std::string("NULL") : std::string(command.AsText(i));
        row += '|';
      }
      rows.push_back(row);
      if (rows.size() > 10000) return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  std::sort(rows.begin(), rows.end());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = MakeFolder();
  static velmora::TDBFConnection scan;
  static velmora::TDBFConnection indexed;
  if (!scan.Connected()) {
    scan.SetDatabase(folder);
    scan.Connect();
    indexed.SetDatabase(folder);
    indexed.SetOption("IndexOnReading", "ikLocal");
    indexed.Connect();
  }
  const std::string sql(reinterpret_cast<const char*>(data), size);
  // CREATE TABLE and DROP TABLE would change the folder under the next inputs; the
  // table writer has a target of its own.
  try {
    if (velmora::ClassifyTableStatement(sql) != velmora::TDBFTableStatement::None) return 0;
  } catch (const std::exception&) {
  }
  std::vector<std::string> a, b;
  const bool ok_a = Run(scan, sql, a);
  const bool ok_b = Run(indexed, sql, b);
  std::string lower = sql;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool deterministic = lower.find("random") == std::string::npos && lower.find("now") == std::string::npos &&
                             lower.find("changes") == std::string::npos && lower.find("limit") == std::string::npos && lower.find("group") == std::string::npos &&
                             lower.find("over") == std::string::npos &&
                             lower.find("sqlite_") == std::string::npos && lower.find("current_") == std::string::npos;
  if (ok_a && ok_b && deterministic && a != b) {
    std::fprintf(stderr, "rows differ with and without the local index for: %s\n", sql.c_str());
    std::abort();
  }
  return 0;
}
