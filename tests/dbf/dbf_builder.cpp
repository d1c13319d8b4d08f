#include "dbf_builder.h"

#include <fstream>
#include <stdexcept>

namespace velmora::testing {

std::string Le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be16(uint32_t v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Le64(uint64_t v) { return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32)); }
std::string Be64(uint64_t v) { return Be32(static_cast<uint32_t>(v >> 32)) + Be32(static_cast<uint32_t>(v)); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

DbfBuilder::DbfBuilder(uint8_t version, std::vector<FieldSpec> fields)
    : version_(version), fields_(std::move(fields)) {}

DbfBuilder& DbfBuilder::LanguageDriver(uint8_t value) {
  languageDriver_ = value;
  return *this;
}
DbfBuilder& DbfBuilder::TableFlags(uint8_t value) {
  tableFlags_ = value;
  return *this;
}
DbfBuilder& DbfBuilder::DriverName(const std::string& name) {
  driverName_ = name;
  return *this;
}
DbfBuilder& DbfBuilder::RecordCount(int64_t count) {
  recordCount_ = count;
  return *this;
}
DbfBuilder& DbfBuilder::RecordLength(int length) {
  recordLength_ = length;
  return *this;
}
DbfBuilder& DbfBuilder::NoDeletedFlag() {
  deletedFlag_ = false;
  return *this;
}
DbfBuilder& DbfBuilder::EndMark(bool on) {
  endMark_ = on;
  return *this;
}

int DbfBuilder::RecordLength() const {
  int length = deletedFlag_ ? 1 : 0;
  for (const auto& f : fields_) length += f.length;
  return length;
}

DbfBuilder& DbfBuilder::Record(const std::vector<std::string>& values, bool deleted) {
  std::string record;
  if (deletedFlag_) record.push_back(deleted ? '*' : ' ');
  for (size_t i = 0; i < fields_.size(); ++i) {
    std::string v = i < values.size() ? values[i] : std::string();
    v.resize(static_cast<size_t>(fields_[i].length), ' ');
    record += v;
  }
  records_.push_back(record);
  return *this;
}

std::string DbfBuilder::Bytes() const {
  const size_t headerSize = dbase7() ? 68 : 32;
  const size_t fieldSize = dbase7() ? 48 : 32;
  const size_t dataOffset = headerSize + fields_.size() * fieldSize + 1;
  std::string out(headerSize, '\0');
  out[0] = static_cast<char>(version_);
  out[1] = 124;
  out[2] = 1;
  out[3] = 1;
  const uint32_t count = recordCount_ >= 0 ? static_cast<uint32_t>(recordCount_) : static_cast<uint32_t>(records_.size());
  out.replace(4, 4, Le32(count));
  out.replace(8, 2, Le16(static_cast<uint32_t>(dataOffset)));
  out.replace(10, 2, Le16(static_cast<uint32_t>(recordLength_ >= 0 ? recordLength_ : RecordLength())));
  out[28] = static_cast<char>(tableFlags_);
  out[29] = static_cast<char>(languageDriver_);
  if (dbase7()) out.replace(32, std::min<size_t>(driverName_.size(), 32), driverName_.substr(0, 32));
  for (const auto& f : fields_) {
    std::string d(fieldSize, '\0');
    if (dbase7()) {
      d.replace(0, std::min<size_t>(f.name.size(), 31), f.name.substr(0, 31));
      d[32] = f.type;
      d[33] = static_cast<char>(f.length);
      d[34] = static_cast<char>(f.decimals);
    } else {
      d.replace(0, std::min<size_t>(f.name.size(), 10), f.name.substr(0, 10));
      d[11] = f.type;
      d[16] = static_cast<char>(f.length);
      d[17] = static_cast<char>(f.decimals);
      d[18] = static_cast<char>(f.flags);
    }
    out += d;
  }
  out.push_back('\x0D');
  for (const auto& r : records_) out += r;
  if (endMark_) out.push_back('\x1A');
  return out;
}

void DbfBuilder::Write(const std::string& path) const { WriteFile(path, Bytes()); }

namespace {
void PadTo(std::string& s, size_t block) {
  if (s.size() % block != 0) s.resize((s.size() / block + 1) * block, '\0');
}
}  // namespace

MemoFile DbtIII(const std::vector<std::string>& memos) {
  MemoFile f;
  f.bytes.assign(512, '\0');
  for (const auto& m : memos) {
    f.blocks.push_back(static_cast<uint32_t>(f.bytes.size() / 512));
    f.bytes += m;
    f.bytes += "\x1A\x1A";
    PadTo(f.bytes, 512);
  }
  f.bytes.replace(0, 4, Le32(static_cast<uint32_t>(f.bytes.size() / 512)));
  return f;
}

MemoFile DbtIV(const std::vector<std::string>& memos, uint16_t blockSize) {
  MemoFile f;
  f.bytes.assign(blockSize, '\0');
  for (const auto& m : memos) {
    f.blocks.push_back(static_cast<uint32_t>(f.bytes.size() / blockSize));
    f.bytes += std::string("\xFF\xFF\x08\x00", 4) + Le32(static_cast<uint32_t>(m.size() + 8)) + m;
    PadTo(f.bytes, blockSize);
  }
  f.bytes.replace(0, 4, Le32(static_cast<uint32_t>(f.bytes.size() / blockSize)));
  f.bytes.replace(20, 2, Le16(blockSize));
  return f;
}

MemoFile Fpt(const std::vector<std::pair<uint32_t, std::string>>& memos, uint16_t blockSize) {
  MemoFile f;
  f.bytes.assign(512, '\0');
  PadTo(f.bytes, blockSize);
  for (const auto& [type, m] : memos) {
    f.blocks.push_back(static_cast<uint32_t>(f.bytes.size() / blockSize));
    f.bytes += Be32(type) + Be32(static_cast<uint32_t>(m.size())) + m;
    PadTo(f.bytes, blockSize);
  }
  f.bytes.replace(0, 4, Be32(static_cast<uint32_t>(f.bytes.size() / blockSize)));
  f.bytes.replace(6, 2, Be16(blockSize));
  return f;
}

MemoFile Smt(const std::vector<std::string>& memos, uint16_t blockSize) {
  MemoFile f;
  f.bytes.assign(blockSize < 16 ? 16 : blockSize, '\0');
  PadTo(f.bytes, blockSize);
  for (const auto& m : memos) {
    f.blocks.push_back(static_cast<uint32_t>(f.bytes.size() / blockSize));
    f.bytes += m;
    PadTo(f.bytes, blockSize);
  }
  f.bytes.replace(0, 4, Le32(static_cast<uint32_t>(f.bytes.size() / blockSize)));
  f.bytes.replace(4, 2, Le16(blockSize));
  f.bytes.replace(8, 7, "SIxMemo");
  return f;
}

MemoFile DbtClipper(const std::vector<std::string>& memos) {
  MemoFile f;
  f.bytes.assign(512, '\0');
  for (const auto& m : memos) {
    f.blocks.push_back(static_cast<uint32_t>(f.bytes.size() / 512));
    f.bytes += std::string("\xFF\xFF\x00\x00", 4) + Le32(static_cast<uint32_t>(m.size() + 8)) + m;
    PadTo(f.bytes, 512);
  }
  f.bytes.replace(0, 4, Le32(static_cast<uint32_t>(f.bytes.size() / 512)));
  return f;
}

}  // namespace velmora::testing
