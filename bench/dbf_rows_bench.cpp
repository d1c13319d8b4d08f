// Reading speed of DBF tables, and the generator of the large tables that the
// side-by-side comparison (bench/dbf_compare.sh) reads.
//
//   dbf_rows_bench                                   Google Benchmark: reads generated tables
//   dbf_rows_bench --generate DIR RECORDS [DIALECT]  writes DIR/<dialect>_<RECORDS>.dbf (+ memo)
//
// Dialects: dbase3, dbase3plain, dbase4, dbase7, foxpro2, vfp, hipersix (all when none is given).
// Every table has 20 fields of mixed types, two of them memos (dbase3plain: 18 fields
// without memos); about one record in three carries memo contents of 40 to 400 bytes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_data.h"
#include "dbf/dbf_export.h"

namespace {

using velmora::DaysFromCivil;

// One field descriptor: name, one-letter type, byte length in the record, decimal count and the
// flags byte, which is written only in 32-byte descriptors.
struct Field {
  std::string name;
  char type;
  int length;
  int decimals;
  uint8_t flags;
};

// A table layout: the version byte written first in the header, the table flags byte, the memo
// file extension and the fields in record order.
struct Dialect {
  const char* name;
  uint8_t version;
  uint8_t tableFlags;
  const char* memoExt;  // "" for none
  std::vector<Field> fields;
};

std::vector<Dialect> Dialects() {
  // The 13 fields shared by every dialect; the last one, NOTE, takes the memo type and length the
  // dialect gives, so its record bytes hold a block reference.
  auto common = [](char memo, int memoLength) {
    return std::vector<Field>{{"CODE", 'C', 10, 0, 0},   {"NAME", 'C', 30, 0, 0},    {"STREET", 'C', 40, 0, 0},
                              {"CITY", 'C', 20, 0, 0},   {"COUNTRY", 'C', 15, 0, 0}, {"QTY", 'N', 8, 0, 0},
                              {"PRICE", 'N', 12, 2, 0},  {"KEY", 'N', 18, 0, 0},     {"RATE", 'N', 10, 4, 0},
                              {"BORN", 'D', 8, 0, 0},    {"SEEN", 'D', 8, 0, 0},     {"ACTIVE", 'L', 1, 0, 0},
                              {"NOTE", memo, memoLength, 0, 0}};
  };
  std::vector<Dialect> out;
  {
    Dialect d{"dbase3", 0x83, 0, ".dbt", common('M', 10)};
    // The 13 shared fields and these seven make 20; REMARK is the second memo.
    for (auto f : std::vector<Field>{{"PHONE", 'C', 16, 0, 0}, {"EMAIL", 'C', 30, 0, 0}, {"WEIGHT", 'N', 9, 3, 0},
                                     {"SCORE", 'N', 5, 0, 0},  {"PAID", 'L', 1, 0, 0},    {"DUE", 'D', 8, 0, 0},
                                     {"REMARK", 'M', 10, 0, 0}})
      d.fields.push_back(f);
    out.push_back(d);
  }
  {
    // No memo: only C, N (with and without decimals), D and L fields.
    Dialect d{"dbase3plain", 0x03, 0, "", common('M', 10)};
    // Drops NOTE so this dialect has no memo field: 12 shared fields plus 6 here make 18.
    d.fields.pop_back();
    for (auto f : std::vector<Field>{{"PHONE", 'C', 16, 0, 0}, {"EMAIL", 'C', 30, 0, 0}, {"WEIGHT", 'N', 9, 3, 0},
                                     {"SCORE", 'N', 5, 0, 0},  {"PAID", 'L', 1, 0, 0},    {"DUE", 'D', 8, 0, 0}})
      d.fields.push_back(f);
    out.push_back(d);
  }
  {
    Dialect d{"dbase4", 0x8B, 0, ".dbt", common('M', 10)};
    for (auto f : std::vector<Field>{{"PHONE", 'C', 16, 0, 0}, {"EMAIL", 'C', 30, 0, 0}, {"WEIGHT", 'F', 12, 3, 0},
                                     {"SCORE", 'F', 8, 0, 0},  {"PAID", 'L', 1, 0, 0},    {"DUE", 'D', 8, 0, 0},
                                     {"REMARK", 'M', 10, 0, 0}})
      d.fields.push_back(f);
    out.push_back(d);
  }
  {
    Dialect d{"dbase7", 0x8C, 0, ".dbt", common('M', 10)};
    // In this dialect BLOB is written as a memo reference (see Generate), so NOTE and BLOB are its
    // two memos; the other added types are binary values.
    for (auto f : std::vector<Field>{{"ID", '+', 4, 0, 0},   {"COUNT", 'I', 4, 0, 0}, {"RATIO", 'O', 8, 0, 0},
                                     {"STAMP", '@', 8, 0, 0}, {"PAID", 'L', 1, 0, 0},  {"DUE", 'D', 8, 0, 0},
                                     {"BLOB", 'B', 10, 0, 0}})
      d.fields.push_back(f);
    out.push_back(d);
  }
  {
    Dialect d{"foxpro2", 0xF5, 0x02, ".fpt", common('M', 10)};
    for (auto f : std::vector<Field>{{"PHONE", 'C', 16, 0, 0}, {"EMAIL", 'C', 30, 0, 0}, {"WEIGHT", 'N', 9, 3, 0},
                                     {"SCORE", 'N', 5, 0, 0},  {"PAID", 'L', 1, 0, 0},    {"DUE", 'D', 8, 0, 0},
                                     {"REMARK", 'M', 10, 0, 0}})
      d.fields.push_back(f);
    out.push_back(d);
  }
  {
    Dialect d{"vfp", 0x30, 0x02, ".fpt", common('M', 4)};
    // Memo fields here are 4 bytes wide and hold a little-endian block number; RATIO's 'B' is an
    // 8-byte double here, not a memo.
    for (auto f : std::vector<Field>{{"ID", 'I', 4, 0, 0},     {"AMOUNT", 'Y', 8, 4, 0}, {"STAMP", 'T', 8, 0, 0},
                                     {"RATIO", 'B', 8, 2, 0},  {"PAID", 'L', 1, 0, 0},   {"DUE", 'D', 8, 0, 0},
                                     {"REMARK", 'M', 4, 0, 0}})
      d.fields.push_back(f);
    out.push_back(d);
  }
  {
    Dialect d{"hipersix", 0xE5, 0, ".smt", common('M', 10)};
    for (auto f : std::vector<Field>{{"PHONE", 'C', 16, 0, 0}, {"EMAIL", 'C', 30, 0, 0}, {"WEIGHT", 'N', 9, 3, 0},
                                     {"SCORE", 'N', 5, 0, 0},  {"PAID", 'L', 1, 0, 0},    {"DUE", 'D', 8, 0, 0},
                                     {"REMARK", 'M', 10, 0, 0}})
      d.fields.push_back(f);
    out.push_back(d);
  }
  return out;
}

// Buffered binary output that exits the process when the file cannot be opened; size_ counts every
// byte written and is what Pad and the memo block numbers use, and Seek does not change it.
class Out {
 public:
  explicit Out(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  ~Out() { std::fclose(file_); }
  void Write(const void* p, size_t n) {
    std::fwrite(p, 1, n, file_);
    size_ += n;
  }
  void Write(const std::string& s) { Write(s.data(), s.size()); }
  // Writes zeros until the byte count is a multiple of block, in chunks of at most 1024; with 620
  // bytes written and a 64-byte block it adds 20.
  void Pad(size_t block) {
    static const char zeros[1024] = {};
    while (size_ % block != 0) Write(zeros, std::min<size_t>(block - size_ % block, sizeof zeros));
  }
  uint64_t Size() const { return size_; }
  void Seek(long at) { std::fseek(file_, at, SEEK_SET); }

 private:
  std::FILE* file_;
  uint64_t size_ = 0;
};

// PutLe appends the low bytes of v least significant first and PutBe most significant first:
// PutBe(s, 0x0102, 2) appends 01 02.
void PutLe(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutBe(std::string& s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Appends a memo to the memo file and returns its block number.
class MemoWriter {
 public:
  // Block size is 64 for .fpt, 32 for .smt and 512 otherwise; the header is 512 bytes (eight
  // blocks) for .fpt and one block for the others, so the first memo lands at block 8 or block 1.
  MemoWriter(const std::string& path, const std::string& ext) : out_(path), ext_(ext) {
    block_ = ext == ".fpt" ? 64 : ext == ".smt" ? 32 : 512;
    std::string header(ext == ".fpt" ? 512 : block_, '\0');
    out_.Write(header);
  }
  // Runs when Generate drops the writer, after every record; since each Add pads, the size divides
  // exactly into blocks. The .fpt header gets the count big-endian, two zero bytes and the block
  // size; .smt the count and block size little-endian; .dbt only the count.
  ~MemoWriter() {
    // Next free block in the header.
    std::string next;
    uint32_t blocks = static_cast<uint32_t>(out_.Size() / block_);
    if (ext_ == ".fpt") {
      PutBe(next, blocks, 4);
      next += std::string(2, '\0');
      PutBe(next, block_, 2);
    } else if (ext_ == ".smt") {
      PutLe(next, blocks, 4);
      PutLe(next, block_, 2);
    } else {
      PutLe(next, blocks, 4);
    }
    out_.Seek(0);
    out_.Write(next);
  }
  // Returns the block the memo starts at and pads to the next block. .fpt memos start with a
  // big-endian type 1 and length, .smt memos are raw bytes, dbase3 memos end with two 0x1A bytes,
  // and other .dbt memos start with FF FF 08 00 and a length counting those 8 bytes. A 100-byte
  // .fpt memo at byte 512 takes block 8, writes 108 bytes and pads to 640, so the next is block
  // 10.
  uint32_t Add(const std::string& text, bool dbase3) {
    uint32_t block = static_cast<uint32_t>(out_.Size() / block_);
    std::string head;
    if (ext_ == ".fpt") {
      PutBe(head, 1, 4);
      PutBe(head, text.size(), 4);
      out_.Write(head);
      out_.Write(text);
    } else if (ext_ == ".smt") {
      out_.Write(text);
    } else if (dbase3) {
      out_.Write(text);
      out_.Write("\x1A\x1A", 2);
    } else {
      head = std::string("\xFF\xFF\x08\x00", 4);
      PutLe(head, text.size() + 8, 4);
      out_.Write(head);
      out_.Write(text);
    }
    out_.Pad(block_);
    return block;
  }
  uint32_t BlockSize() const { return block_; }

 private:
  Out out_;
  std::string ext_;
  uint32_t block_;
};

// One xorshift step on 64-bit state; a zero state would stay zero, so the seed Generate uses is
// nonzero.
uint64_t Next(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Writes <dir>/<dialect>_<records>.dbf and, when the dialect has a memo extension, the memo file
// beside it, then returns the .dbf path. The generator restarts from the same seed on each call,
// so equal dialects and counts give equal files.
std::string Generate(const std::string& dir, int64_t records, const Dialect& d) {
  const std::string base = dir + "/" + d.name + "_" + std::to_string(records);
  const bool seven = d.version == 0x8C;
  const size_t headerSize = seven ? 68 : 32;
  const size_t fieldSize = seven ? 48 : 32;
  // Header, field descriptors, the 0x0D terminator, and 263 zero bytes for the vfp dialect: dbase3
  // gets 32 + 20 × 32 + 1 = 673, vfp 32 + 640 + 1 + 263 = 936.
  const size_t dataOffset = headerSize + d.fields.size() * fieldSize + 1 + (d.version == 0x30 ? 263 : 0);
  // The starting 1 is the deletion flag; dbase3 records come to 1 + 269 = 270 bytes.
  int recLen = 1;
  for (const auto& f : d.fields) recLen += f.length;

  Out out(base + ".dbf");
  std::string header(headerSize, '\0');
  header[0] = static_cast<char>(d.version);
  header[1] = 125;
  header[2] = 1;
  header[3] = 1;
  // Record count (4 bytes), data offset and record length (2 bytes each), all little-endian, fill
  // bytes 4 to 11; the count is cut to 32 bits.
  std::string n;
  PutLe(n, static_cast<uint64_t>(records), 4);
  PutLe(n, dataOffset, 2);
  PutLe(n, static_cast<uint64_t>(recLen), 2);
  header.replace(4, 8, n);
  header[28] = static_cast<char>(d.tableFlags);
  header[29] = 0x03;  // Windows-1252
  if (seven) header.replace(32, 8, "DBWINUS0");
  out.Write(header);
  for (const auto& f : d.fields) {
    std::string desc(fieldSize, '\0');
    desc.replace(0, f.name.size(), f.name);
    // dbase7 descriptors put type, length and decimals at 32 to 34, after a 32-byte name area; the
    // others at 11, 16 and 17. Length and decimals are single bytes.
    const size_t t = seven ? 32 : 11;
    desc[t] = f.type;
    desc[seven ? 33 : 16] = static_cast<char>(f.length);
    desc[seven ? 34 : 17] = static_cast<char>(f.decimals);
    if (!seven) desc[18] = static_cast<char>(f.flags);
    out.Write(desc);
  }
  out.Write("\x0D", 1);
  // These zeros are the 263 bytes counted in dataOffset.
  if (d.version == 0x30) out.Write(std::string(263, '\0'));

  std::unique_ptr<MemoWriter> memo;
  // Declared after out, so it is destroyed first and writes its header when Generate returns.
  if (*d.memoExt != 0) memo = std::make_unique<MemoWriter>(base + d.memoExt, d.memoExt);
  // The first 16 words are ASCII and are the only ones memo text uses; the last four bring
  // non-ASCII letters into character fields.
  static const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                      "india", "juliett", "kilo", "lima", "mike", "november", "oscar", "papa",
                                      "Müller", "Gdańsk", "café", "Straße"};
  uint64_t rng = 0x9E3779B97F4A7C15ULL;
  std::string record;
  char text[64];
  for (int64_t r = 0; r < records; ++r) {
    // Every 50th record (r = 49, 99, ...) gets the deleted flag.
    record.assign(1, (r % 50 == 49) ? '*' : ' ');
    for (const auto& f : d.fields) {
      // Each field takes one draw, so a field's values depend on its position in the record.
      const uint64_t x = Next(rng);
      std::string v;
      switch (f.type) {
        case 'C': {
          v = std::string(words[x % 20]) + " " + words[(x >> 8) % 20] + " " + std::to_string(r);
          // Windows-1252 bytes for the few non-ASCII letters.
          std::string cp;
          // Converts the UTF-8 bytes of the literals: a 0xC3 lead byte and its follower become the
          // follower plus 0x40 (ü, C3 BC, becomes FC), a 0xC5 pair becomes a plain n, and every
          // other byte is kept.
          for (size_t i = 0; i < v.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(v[i]);
            if (c == 0xC3 && i + 1 < v.size()) {
              cp.push_back(static_cast<char>(static_cast<unsigned char>(v[++i]) + 0x40));
            } else if (c == 0xC5 && i + 1 < v.size()) {
              ++i;
              cp.push_back('n');
            } else {
              cp.push_back(static_cast<char>(c));
            }
          }
          v = cp;
          break;
        }
        case 'N':
        case 'F':
          if (f.decimals == 0) {
            // Right-aligned to the field width: below 100000, or below 9 × 10^17 for the 18-wide
            // KEY; with decimals, x mod 10^7 divided by 1000, so 1234567 in PRICE (12,2) prints
            // 1234.57 after five spaces.
            std::snprintf(text, sizeof text, "%*lld", f.length,
                          static_cast<long long>(f.length >= 18 ? (x % 900000000000000000ULL) : x % 100000));
          } else {
            std::snprintf(text, sizeof text, "%*.*f", f.length, f.decimals,
                          static_cast<double>(x % 10000000) / 1000.0);
          }
          v = text;
          break;
        case 'D': {
          std::snprintf(text, sizeof text, "%04d%02d%02d", 1950 + static_cast<int>(x % 70),
                        1 + static_cast<int>((x >> 8) % 12), 1 + static_cast<int>((x >> 16) % 28));
          // Years 1950 to 2019, days 1 to 28, so every date is valid; about one value in 17 is
          // left blank.
          v = (x % 17 == 0) ? std::string(8, ' ') : std::string(text);
          break;
        }
        case 'L': v = (x & 1) ? "T" : "F"; break;
        // Keeps the low 31 bits, so the value is never negative.
        case 'I': PutLe(v, x & 0x7FFFFFFF, 4); break;
        // The record number counted from 1, big-endian with the top bit set.
        case '+': PutBe(v, (static_cast<uint64_t>(r + 1) | 0x80000000ULL), 4); break;
        case 'Y': PutLe(v, x % 100000000000ULL, 8); break;
        // Two little-endian 32-bit values: 2440588 plus up to 19999, and a value below 86400000.
        case 'T': PutLe(v, 2440588 + x % 20000, 4); PutLe(v, (x >> 20) % 86400000, 4); break;
        case 'B': {
          double dv = static_cast<double>(x % 1000000) / 7.0;
          uint64_t bits;
          std::memcpy(&bits, &dv, 8);
          PutLe(v, bits, 8);
          break;
        }
        // Nonnegative values get the sign bit set and negative ones have every bit inverted, so
        // the big-endian bytes compare like the numbers.
        case 'O': {
          double dv = static_cast<double>(x % 1000000) / 7.0 - 50000;
          uint64_t bits;
          std::memcpy(&bits, &dv, 8);
          bits = dv >= 0 ? bits | (1ULL << 63) : ~bits;
          PutBe(v, bits, 8);
          break;
        }
        case '@': {
          // A big-endian double: a day count from DaysFromCivil plus up to 8999, times 86400000,
          // plus up to 86399999.
          double ms = static_cast<double>((DaysFromCivil(2000, 1, 1) + 719163 + static_cast<int64_t>(x % 9000)) *
                                              86400000LL +
                                          static_cast<int64_t>((x >> 20) % 86400000));
          uint64_t bits;
          std::memcpy(&bits, &ms, 8);
          PutBe(v, bits, 8);
          break;
        }
        default: break;
      }
      // Memo references for every M field and, in dbase7 only, B fields, whose double bytes from
      // above are replaced here. Block 0 means no memo; about one value in three gets contents of
      // 40 plus 0 to 359 bytes, cut to that exact size.
      if (f.type == 'M' || (f.type == 'B' && seven)) {
        uint32_t block = 0;
        if (memo && x % 3 == 0) {
          std::string contents;
          const size_t size = 40 + (x >> 24) % 360;
          while (contents.size() < size) contents += std::string(words[Next(rng) % 16]) + " ";
          contents.resize(size);
          block = memo->Add(contents, d.version == 0x83);
          // hipersix stores 10 bytes: a 2-byte 1, a 4-byte length and a 4-byte block,
          // little-endian; without a memo all 10 are zero.
          if (d.version == 0xE5) {
            PutLe(v, 1, 2);
            PutLe(v, contents.size(), 4);
            PutLe(v, block, 4);
          }
        } else if (d.version == 0xE5) {
          v.assign(10, '\0');
        }
        // vfp stores the block as 4 little-endian bytes, 0 when there is no memo; other dialects
        // right-align its digits in 10 characters, or leave 10 spaces.
        if (d.version == 0x30) {
          v.clear();
          PutLe(v, block, 4);
        } else if (d.version != 0xE5) {
          v = block == 0 ? std::string(10, ' ') : std::string(10 - std::to_string(block).size(), ' ') + std::to_string(block);
        }
      }
      // Pads with spaces or cuts to the field length; a long name in the 10-byte CODE keeps only
      // its first 10 bytes.
      v.resize(static_cast<size_t>(f.length), ' ');
      record += v;
    }
    out.Write(record);
  }
  // End-of-file byte after the last record.
  out.Write("\x1A", 1);
  return base + ".dbf";
}

// Needs DIR and RECORDS; with no dialect names every dialect is generated, otherwise those whose
// names match, and unknown names are ignored. atoll gives 0 for a non-number, which writes tables
// without records. Each written path goes to standard output.
int GenerateMain(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s --generate DIR RECORDS [DIALECT...]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[2];
  const int64_t records = std::atoll(argv[3]);
  std::filesystem::create_directories(dir);
  for (const auto& d : Dialects()) {
    bool wanted = argc == 4;
    for (int i = 4; i < argc; ++i) wanted = wanted || d.name == std::string(argv[i]);
    if (wanted) std::printf("%s\n", Generate(dir, records, d).c_str());
  }
  return 0;
}

// Reads every field of every record of a generated table into CSV text, as
// "velmora-dbf rows --format csv" does (without writing it anywhere).
void BM_RowsCsv(benchmark::State& state, const char* dialectName) {
  // Made once per process, but each run removes the folder at its end, which is why it is created
  // again below.
  static const std::string dir = [] {
    std::string d = std::filesystem::temp_directory_path().string() + "/velmora-dbf-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  const int64_t records = state.range(0);
  std::filesystem::create_directories(dir);
  std::string path;
  // Generation happens before the timed loop, so only reading is measured; a name matching no
  // dialect leaves path empty.
  for (const auto& d : Dialects()) {
    if (d.name == std::string(dialectName)) path = Generate(dir, records, d);
  }
  velmora::DBFReadOptions options;
  options.ignoreDataErrors = true;
  options.ignoreMetadataErrors = true;
  std::string out;
  for (auto _ : state) {
    // Each iteration opens the table afresh, with data and metadata errors ignored by the options
    // above.
    velmora::TDBFData data(std::string(), path, options);
    velmora::DBFRowWriter writer(data, velmora::DBFRowFormat::Csv);
    data.Open();
    writer.AppendHeader(out);
    while (data.Next()) {
      writer.AppendRecord(out);
      // The text is dropped whenever it passes 1 MiB, keeping memory bounded while DoNotOptimize
      // keeps the appends from being removed.
      if (out.size() > (1 << 20)) {
        benchmark::DoNotOptimize(out.data());
        out.clear();
      }
    }
    data.Close();
  }
  // Items are iterations times the generated record count, deleted records included.
  state.SetItemsProcessed(state.iterations() * records);
  std::filesystem::remove_all(dir);
}

}  // namespace

// Each dialect reads a 100000-record table three times.
BENCHMARK_CAPTURE(BM_RowsCsv, dbase3, "dbase3")->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsCsv, dbase3plain, "dbase3plain")->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsCsv, dbase4, "dbase4")->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsCsv, dbase7, "dbase7")->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsCsv, foxpro2, "foxpro2")->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsCsv, vfp, "vfp")->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowsCsv, hipersix, "hipersix")->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The --generate mode is checked before Google Benchmark parses the arguments, which would
  // otherwise reject them as unrecognised.
  if (argc > 1 && std::strcmp(argv[1], "--generate") == 0) return GenerateMain(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
