// Reads the input as a CREATE TABLE statement; a statement the writer accepts must
// give a table file that the reader opens with the same fields, and that DROP TABLE
// removes again.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dbf/dbf_data.h"
#include "dbf/dbf_sql_error.h"
#include "dbf/dbf_table_writer.h"

namespace {

std::string Folder() {
  const auto path = std::filesystem::temp_directory_path() / ("velmora_create_fuzz_" + std::to_string(getpid()));
  std::filesystem::create_directories(path);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(
        std::filesystem::temp_directory_path() / ("velmora_create_fuzz_" + std::to_string(getpid())), ec);
  });
  return path.string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = Folder();
  const std::string sql(reinterpret_cast<const char*>(data), size);
  const velmora::TDBFFormat formats[] = {velmora::TDBFFormat::dfVisualFoxPro, velmora::TDBFFormat::dfdBaseIII,
                                         velmora::TDBFFormat::dfdBaseIV, velmora::TDBFFormat::dfFoxPro2};
  velmora::TDBFCreateTable create;
  try {
    create = velmora::ParseCreateTable(sql);
  } catch (const velmora::EDBFError&) {
    return 0;
  }
  for (velmora::TDBFFormat format : formats) {
    std::vector<velmora::TDBFNewField> fields;
    std::string file;
    try {
      fields = velmora::DBFFieldsFor(format, create.Columns);
      file = velmora::CreateDBFTable(folder, "t", format, fields);
    } catch (const velmora::EDBFError&) {
      continue;
    }
    velmora::DBFReadOptions options;
    options.dbfFormat = format == velmora::TDBFFormat::dfdBaseIV ? velmora::TDBFFormat::dfdBaseV : format;
    velmora::TDBFData table(folder, file, options);
    table.Prepare();
    if (table.GetFieldCount() != static_cast<int>(fields.size())) std::abort();
    table.Open();
    if (table.Next()) std::abort();  // a new table has no rows
    table.Close();
    if (!velmora::DropDBFTable(folder, "t")) std::abort();
  }
  return 0;
}
