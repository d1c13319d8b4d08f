#pragma once

// A small writer of DBF table files for the tests and benchmarks of the SQL
// layer: dBase III style tables (version 0x03, 0x83 with a ".dbt" memo file) and
// Visual FoxPro tables (0x30), with fields given by letter, length and decimals
// and records given as the stored text (or bytes) of each field.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::testing {

struct SqlTestField {
  std::string name;
  char type = 'C';
  int length = 10;
  int decimals = 0;
  std::uint8_t flags = 0;  // Visual FoxPro field flags (1 hidden, 2 nullable)
};

struct SqlTestRecord {
  std::vector<std::string> values;  // stored text of each field; padded by the writer
  bool deleted = false;
};

struct SqlTestTable {
  std::uint8_t version = 0x03;
  std::uint8_t flags = 0;      // header flags byte
  std::uint8_t language = 0;   // language driver byte
  std::vector<SqlTestField> fields;
  std::vector<SqlTestRecord> records;
  std::vector<std::string> memos;  // ".dbt" memo texts, blocks 1, 2, ... (dBase III)
};

inline void PutLE(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Stored bytes of one field: C left-aligned, N and F right-aligned, others as given
// (padded with blanks or cut to the length).
inline std::string SqlTestFieldBytes(const SqlTestField& field, const std::string& value) {
  const auto length = static_cast<std::size_t>(field.length);
  std::string stored = value.substr(0, length);
  if (stored.size() < length) {
    const std::string pad(length - stored.size(), ' ');
    stored = (field.type == 'N' || field.type == 'F') ? pad + stored : stored + pad;
  }
  return stored;
}

// The header and descriptor bytes of a table (everything before the records).
inline std::string SqlTestHeader(const SqlTestTable& table, std::uint32_t record_count) {
  const bool vfp = table.version == 0x30 || table.version == 0x31;
  const std::size_t descriptors = 32 * table.fields.size();
  const std::size_t data_offset = 32 + descriptors + 1 + (vfp ? 263 : 0);
  std::size_t record_length = 1;
  for (const auto& f : table.fields) record_length += static_cast<std::size_t>(f.length);
  std::string header(data_offset, '\0');
  header[0] = static_cast<char>(table.version);
  header[1] = 124;
  header[2] = 1;
  header[3] = 1;
  PutLE(header, 4, record_count, 4);
  PutLE(header, 8, data_offset, 2);
  PutLE(header, 10, record_length, 2);
  header[28] = static_cast<char>(table.flags);
  header[29] = static_cast<char>(table.language);
  std::size_t at = 32;
  std::size_t offset = 1;
  for (const auto& f : table.fields) {
    for (std::size_t i = 0; i < f.name.size() && i < 10; ++i) header[at + i] = f.name[i];
    header[at + 11] = f.type;
    PutLE(header, at + 12, offset, 4);
    header[at + 16] = static_cast<char>(f.length);
    header[at + 17] = static_cast<char>(f.decimals);
    if (vfp) header[at + 18] = static_cast<char>(f.flags);
    offset += static_cast<std::size_t>(f.length);
    at += 32;
  }
  header[at] = 0x0D;
  return header;
}

inline std::string SqlTestRecordBytes(const SqlTestTable& table, const SqlTestRecord& record) {
  std::string out(1, record.deleted ? '*' : ' ');
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    out += SqlTestFieldBytes(table.fields[i], i < record.values.size() ? record.values[i] : std::string());
  }
  return out;
}

inline void WriteSqlTestTable(const std::string& path, const SqlTestTable& table) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << SqlTestHeader(table, static_cast<std::uint32_t>(table.records.size()));
  for (const auto& record : table.records) out << SqlTestRecordBytes(table, record);
  out << '\x1A';
  if (!out) throw std::runtime_error("cannot write " + path);
  if (!table.memos.empty()) {
    // dBase III memo file: 512-byte blocks, block 0 holds the next free block.
    std::string memo(512, '\0');
    std::size_t block = 1;
    std::string body;
    for (const auto& text : table.memos) {
      std::string stored = text + "\x1A\x1A";
      stored.resize((stored.size() + 511) / 512 * 512, '\0');
      body += stored;
      block += stored.size() / 512;
    }
    PutLE(memo, 0, block, 4);
    memo += body;
    const std::string memo_path = path.substr(0, path.size() - 4) + ".dbt";
    std::ofstream m(memo_path, std::ios::binary | std::ios::trunc);
    m << memo;
    if (!m) throw std::runtime_error("cannot write " + memo_path);
  }
}

// Little-endian bytes of an integer, for binary Visual FoxPro fields.
inline std::string SqlTestLE(std::uint64_t value, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  PutLE(out, 0, value, bytes);
  return out;
}

}  // namespace velmora::testing
