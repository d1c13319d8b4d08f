#pragma once

// A folder of small DBF tables for the source-side tests, and a connection
// opened on it the way a logon opens one.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dbf/dbf_sql_test_tables.h"
#include "source/db_connection.h"
#include "support/temp_dir.h"

namespace velmora::testing {

// CUSTOMER: NAME C(30), CITY C(20), BALANCE N(10,2), VISITS N(8,0), SINCE D,
// ACTIVE L, NOTES M; four records, the third deleted.
inline SqlTestTable CustomerTable() {
  SqlTestTable table;
  table.version = 0x83;
  table.fields = {{"NAME", 'C', 30, 0}, {"CITY", 'C', 20, 0},  {"BALANCE", 'N', 10, 2},
                  {"VISITS", 'N', 8, 0}, {"SINCE", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0},
                  {"NOTES", 'M', 10, 0}};
  table.memos = {"first note", "second note"};
  table.records = {{{"Alice", "Berlin", "12.50", "3", "20240131", "T", "         1"}},
                   {{"Bob", "Paris", "-7.25", "0", "19991231", "F", ""}},
                   {{"Gone", "Nowhere", "1.00", "1", "20000101", "T", ""}, true},
                   {{"Carol", "", "", "12", "", "?", "         2"}}};
  return table;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class SourceFolder {
 public:
  SourceFolder() { WriteSqlTestTable((dir_ / "customer.dbf").string(), CustomerTable()); }

  const std::filesystem::path& Path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

  std::unique_ptr<TDBConnection> Connect(const std::string& identifierCase = {}) const {
    auto connection = std::make_unique<TDBConnection>("DBF");
    connection->SetDatabase(dir_.path().string());
    connection->SetProviderOption("DBFFormat", "dfAuto");
    connection->SetProviderOption("Direct", "True");
    connection->SetProviderOption("IgnoreDataErrors", "True");
    connection->SetProviderOption("IgnoreMetadataErrors", "True");
    if (!identifierCase.empty()) connection->SetProviderOption("IdentifierCase", identifierCase);
    connection->Open();
    return connection;
  }

 private:
  TempDir dir_;
};

}  // namespace velmora::testing
