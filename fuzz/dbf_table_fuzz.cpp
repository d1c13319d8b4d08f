// Opens a table with its memo file and reads every field of every record.
// Input: the table file, optionally followed by "VLMEMO\0\0" and the memo file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dbf/dbf_data.h"
#include "fuzz_files.h"

namespace {

const std::string& Folder() {
  static const std::string folder = velmora::fuzzing::MakeRunFolder("dbf-fuzz");
  return folder;
}

void Write(const std::string& path, const char* data, size_t size) { velmora::fuzzing::WriteFresh(path, data, size); }

void ReadAll(const std::string& path, const velmora::DBFReadOptions& options) {
  try {
    velmora::TDBFData data(std::string(), path, options);
    data.Prepare();
    data.Open();
    velmora::DBFValue value;
    int64_t rows = 0;
    while (data.NextRecord() && ++rows < 1000) {
      (void)data.RecordDeleted();
      for (int i = 0; i < data.GetFieldCount(); ++i) {
        (void)data.DescribeField(i);
        try {
          data.GetFieldValue(i, value);
        } catch (const velmora::EDBFError&) {
          // A bad value under the strict options: the next field goes on.
        }
      }
    }
    data.Close();
  } catch (const velmora::EDBFError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  static const std::string marker("VLMEMO\0\0", 8);
  const size_t split = input.find(marker);
  const std::string table = split == std::string::npos ? input : input.substr(0, split);
  const std::string memo = split == std::string::npos ? std::string() : input.substr(split + marker.size());
  const std::string base = Folder() + "/t";
  Write(base + ".dbf", table.data(), table.size());
  for (const char* ext : {".DBT", ".FPT", ".SMT"}) {
    if (split == std::string::npos) {
      ::unlink((base + ext).c_str());
    } else {
      Write(base + ext, memo.data(), memo.size());
    }
  }

  velmora::DBFReadOptions lenient;
  lenient.ignoreDataErrors = true;
  lenient.ignoreMetadataErrors = true;
  ReadAll(base + ".dbf", lenient);

  velmora::DBFReadOptions strict;
  strict.dbfFormat = static_cast<velmora::TDBFFormat>(size % 10);
  ReadAll(base + ".dbf", strict);
  return 0;
}
