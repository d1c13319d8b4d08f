/*
 * Builds a small dBase table byte by byte in one pass: a fixed header, one 32-byte descriptor per
 * column, then fixed-width records written to a truncated file.
 */
#include "support/id_name_table.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace velmora::testing {

namespace {

// Little-endian: lowest byte first, so Le(97, 2) yields the bytes 97 and 0.
std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace

void WriteIdNameTable(const std::filesystem::path& file, int rows, int unreadableEvery) {
  struct Field {
    const char* name;
    char type;
    int length;
  };
  constexpr Field kFields[] = {{"ID", 'N', 8}, {"NAME", 'C', 20}};
  constexpr int kRecordLength = 1 + 8 + 20;
  std::string head;
  head += '\x03';
  head += std::string("\x7A\x0C\x0D", 3);  // last update 2022-12-13
  head += Le(static_cast<uint32_t>(rows), 4);
  // Header length: 32 fixed bytes, a 32-byte descriptor for each of the two fields and one closing
  // byte, 97 in all.
  head += Le(32 + 32 * 2 + 1, 2);
  head += Le(kRecordLength, 2);
  head += std::string(20, '\0');
  for (const Field& f : kFields) {
    std::string d(32, '\0');
    d.replace(0, std::string(f.name).size(), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    head += d;
  }
  head += '\x0D';
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << head;
  std::string record;
  for (int i = 1; i <= rows; ++i) {
    const bool unreadable = unreadableEvery > 0 && i % unreadableEvery == 0;
    const std::string id = unreadable ? std::string("12ab34") : std::to_string(i);
    const std::string name = "row " + std::to_string(i);
    record.assign(1, ' ');
    // ID right-aligned in 8 bytes, NAME left-aligned in 20: row 7 holds seven spaces and 7, then
    // "row 7" and 15 spaces.
    record += std::string(8 - id.size(), ' ') + id;
    record += name + std::string(20 - name.size(), ' ');
    out << record;
  }
  out << '\x1A';
}

}  // namespace velmora::testing
