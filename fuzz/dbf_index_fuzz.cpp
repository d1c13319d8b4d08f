// Opens a production index beside a fixed table and walks and searches every
// tag. Input: "C" or "M" (a .CDX beside a Visual FoxPro table, or an .MDX
// beside a dBase IV table), then the index file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbf/dbf_data.h"
#include "dbf/dbf_dbase.h"
#include "dbf/dbf_index_file.h"
#include "fuzz_files.h"

namespace {

std::string Le16(uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A table with ID (I, Visual FoxPro only), NAME (C 10), AMOUNT (N 9.2) and
// DAY (D), 12 records, the index flag set.
std::string Table(bool foxPro) {
  struct Field {
    const char* name;
    char type;
    int length;
    int decimals;
  };
  std::vector<Field> fields = {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 9, 2}, {"DAY", 'D', 8, 0}};
  if (foxPro) fields.insert(fields.begin(), {"ID", 'I', 4, 0});
  int recordLength = 1;
  for (const Field& f : fields) recordLength += f.length;
  const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 1 + (foxPro ? 263 : 0);
  std::string out;
  out += static_cast<char>(foxPro ? 0x30 : 0x03);
  out += std::string("\x7D\x01\x01", 3);
  out += Le32(12) + Le16(static_cast<uint32_t>(headerLength)) + Le16(static_cast<uint32_t>(recordLength));
  out += std::string(16, '\0');
  out += '\x01';  // index flag
  out += foxPro ? '\x03' : '\0';
  out += std::string(2, '\0');
  int offset = 1;
  for (const Field& f : fields) {
    std::string d(32, '\0');
    std::snprintf(d.data(), 11, "%s", f.name);
    d[11] = f.type;
    const std::string o = Le32(static_cast<uint32_t>(offset));
    d.replace(12, 4, o);
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    out += d;
    offset += f.length;
  }
  out += '\x0D';
  out.resize(static_cast<size_t>(headerLength), '\0');
  for (int i = 1; i <= 12; ++i) {
    std::string r = i % 5 == 0 ? "*" : " ";
    if (foxPro) r += Le32(static_cast<uint32_t>(i * 3));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-10s", ("N" + std::to_string(i % 4)).c_str());
    r += buf;
    std::snprintf(buf, sizeof buf, "%9.2f", i * 1.25 - 4);
    r += buf;
    std::snprintf(buf, sizeof buf, "2020%02d%02d", 1 + i % 12, 1 + i);
    r += buf;
    out += r;
  }
  out += '\x1A';
  return out;
}

const std::string& Folder() {
  static const std::string folder = [] {
    std::string made = velmora::fuzzing::MakeRunFolder("dbf-index-fuzz");
    for (bool foxPro : {true, false}) {
      const std::string table = Table(foxPro);
      velmora::fuzzing::WriteFresh(made + (foxPro ? "/f.dbf" : "/d.dbf"), table.data(), table.size());
    }
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const bool foxPro = bytes[0] != 'M';
  const std::string table = Folder() + (foxPro ? "/f.dbf" : "/d.dbf");
  velmora::fuzzing::WriteFresh(Folder() + (foxPro ? "/f.cdx" : "/d.mdx"), reinterpret_cast<const char*>(bytes + 1),
                               size - 1);
  try {
    velmora::TDBFData data(std::string(), table);
    data.Open();
    velmora::TDBFIndexFile* index = data.IndexFile();
    if (index == nullptr) return 0;
    for (int tag = 0; tag < index->GetIndexCount(); ++tag) {
      try {
        int64_t entries = 0;
        index->ForEachEntry(tag, [&](const uint8_t* key, int64_t) {
          bool isNumber = false;
          if (++entries < 64) (void)index->DecodeKey(tag, key, isNumber);
        });
      } catch (const velmora::EDBFError&) {
      }
    }
    for (int field = 0; field < data.GetFieldCount(); ++field) {
      if (data.SearchTagOf(field) < 0) continue;
      velmora::TDBFExpressionValue value;
      const char type = data.Reader().GetField(field).type;
      if (type == 'C') {
        value.kind = velmora::TDBFExpressionValue::Kind::Text;
        value.text = "N1";
      } else if (type == 'D') {
        value.kind = velmora::TDBFExpressionValue::Kind::Date;
        value.integer = 18300;
      } else {
        value.kind = velmora::TDBFExpressionValue::Kind::Integer;
        value.integer = 3;
      }
      std::vector<int64_t> recNos;
      (void)data.IndexedSearch(field, &value, &value, recNos);
      (void)data.IndexedSearch(field, &value, nullptr, recNos);
      (void)data.IndexedSearch(field, nullptr, &value, recNos);
    }
    data.Close();
  } catch (const velmora::EDBFError&) {
  }
  return 0;
}
