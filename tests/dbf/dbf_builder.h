#pragma once

// Builds small DBF tables and memo files byte by byte for the tests.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

struct FieldSpec {
  std::string name;
  char type = 'C';
  int length = 10;
  int decimals = 0;
  uint8_t flags = 0;  // FoxPro family field flags
};

class DbfBuilder {
 public:
  DbfBuilder(uint8_t version, std::vector<FieldSpec> fields);

  DbfBuilder& LanguageDriver(uint8_t value);
  DbfBuilder& TableFlags(uint8_t value);
  DbfBuilder& DriverName(const std::string& name);  // dBase VII language driver name
  DbfBuilder& RecordCount(int64_t count);            // header count instead of the records added
  DbfBuilder& RecordLength(int length);              // header record length instead of the computed one
  DbfBuilder& NoDeletedFlag();                       // Codebase layout
  // Adds a record: one raw byte string per field (shorter ones are padded with spaces).
  DbfBuilder& Record(const std::vector<std::string>& values, bool deleted = false);
  DbfBuilder& EndMark(bool on);  // 0x1A after the last record (default on)

  std::string Bytes() const;
  void Write(const std::string& path) const;

  int RecordLength() const;

 private:
  bool dbase7() const { return (version_ & 7) == 4; }
  uint8_t version_;
  std::vector<FieldSpec> fields_;
  std::vector<std::string> records_;
  uint8_t languageDriver_ = 0;
  uint8_t tableFlags_ = 0;
  std::string driverName_;
  int64_t recordCount_ = -1;
  int recordLength_ = -1;
  bool deletedFlag_ = true;
  bool endMark_ = true;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string Le16(uint32_t v);
std::string Le32(uint32_t v);
std::string Be16(uint32_t v);
std::string Be32(uint32_t v);
std::string Le64(uint64_t v);
std::string Be64(uint64_t v);

// Memo files. Each builder places memos block by block and returns their block numbers.
struct MemoFile {
  std::string bytes;
  std::vector<uint32_t> blocks;
};
// dBase III: 512-byte blocks, each memo ended by 0x1A 0x1A.
MemoFile DbtIII(const std::vector<std::string>& memos);
// dBase IV: FF FF 08 00 + total length (contents + 8).
MemoFile DbtIV(const std::vector<std::string>& memos, uint16_t blockSize = 512);
// FoxPro: big-endian block type and length.
MemoFile Fpt(const std::vector<std::pair<uint32_t, std::string>>& memos, uint16_t blockSize = 64);
// HiPer-Six: contents at the block, length kept by the table.
MemoFile Smt(const std::vector<std::string>& memos, uint16_t blockSize = 32);
// Clipper: FF FF + total length.
MemoFile DbtClipper(const std::vector<std::string>& memos);

}  // namespace velmora::testing
