// The five memo readers: block sizes, contents across blocks, the code page
// step, and damaged memo files.

#include "dbf/dbf_memos.h"

#include <gtest/gtest.h>

#include "dbf_builder.h"
#include "dbf_test_util.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::DbfBuilder;
using testing::ErrorOf;
using testing::MemoFile;
using testing::ReadAll;
using testing::TempDir;

std::string Ref(uint32_t block) {
  std::string text = std::to_string(block);
  return std::string(10 - text.size(), ' ') + text;
}

std::string Text(const std::string& s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

std::string Binary(const std::string& s) {
  std::string out = "{\"$binary\": {\"base64\": \"";
  AppendBase64(out, s);
  return out + "\", \"subType\": \"00\"}}";
}

// One table with one memo field and its memo file; returns the table path.
std::string MakeTable(const TempDir& dir, uint8_t version, char type, int length, const std::vector<std::string>& refs,
                      const std::string& memoExt, const std::string& memoBytes, uint8_t languageDriver = 0,
                      uint8_t tableFlags = 0) {
  DbfBuilder builder(version, {{"M", type, length}});
  builder.LanguageDriver(languageDriver).TableFlags(tableFlags);
  for (const auto& r : refs) builder.Record({r});
  const std::string path = (dir / "t.dbf").string();
  builder.Write(path);
  testing::WriteFile((dir / ("t" + memoExt)).string(), memoBytes);
  return path;
}

std::vector<std::string> Column(const std::string& path, const DBFReadOptions& options = {}) {
  std::vector<std::string> out;
  for (const auto& row : ReadAll(path, options)) out.push_back(row[0]);
  return out;
}

// A dBASE III table (0x83) stores each memo until an end mark, so the 700-byte memo runs past one
// 512-byte block into the next. The empty memo still reads as an empty string, while a zero
// reference reads as null.
TEST(DBaseIIIMemoTest, ContentsRunAcrossBlocksToTheEndMark) {
  TempDir dir;
  const std::string long700(700, 'x');
  MemoFile memo = testing::DbtIII({long700, "", "short"});
  // Each memo's starting block comes from the builder, so the references stay right whatever the
  // memo file layout.
  const std::string path =
      MakeTable(dir, 0x83, 'M', 10, {Ref(memo.blocks[0]), Ref(memo.blocks[1]), Ref(memo.blocks[2]), Ref(0)}, ".dbt",
                memo.bytes);
  EXPECT_EQ(Column(path), (std::vector<std::string>{Text(long700), Text(""), Text("short"), "null"}));
}

// Block 40 lies far past the end of a file holding a single short memo, so the read at that offset
// returns 0 of the 512 bytes it asks for.
TEST(DBaseIIIMemoTest, PointerPastTheEndFailsOrIsCountedNull) {
  TempDir dir;
  MemoFile memo = testing::DbtIII({"one"});
  // A strict read throws on the bad reference. With ignoreDataErrors the same record reads as
  // null, and the reader keeps the count and text of the error.
  const std::string path = MakeTable(dir, 0x83, 'M', 10, {Ref(40)}, ".dbt", memo.bytes);
  EXPECT_EQ(ErrorOf([&] { Column(path); }), "Error when reading BLOB data: 0 bytes instead of 512");
  DBFReadOptions lenient;
  lenient.ignoreDataErrors = true;
  TDBFData data(std::string(), path, lenient);
  EXPECT_EQ(ReadAll(data), (std::vector<std::vector<std::string>>{{"null"}}));
  EXPECT_EQ(data.DataErrorCount(), 1);
  EXPECT_EQ(data.LastDataError(), "Error when reading BLOB data: 0 bytes instead of 512");
}

TEST(DBaseIIIMemoTest, UnterminatedMemoAtTheEndOfTheFileFails) {
  TempDir dir;
  // The memo file is 512 zero bytes of header plus 600 bytes of 'y'. Block 1 starts at offset 512
  // and the first 512-byte read finds no end mark. The next read starts at 1024 and gets 1112 -
  // 1024 = 88 bytes, which is the number in the message.
  std::string bytes(512, '\0');
  bytes += std::string(600, 'y');  // no end mark, file ends inside the second block
  const std::string path = MakeTable(dir, 0x83, 'M', 10, {Ref(1)}, ".dbt", bytes);
  EXPECT_EQ(ErrorOf([&] { Column(path); }), "Error when reading BLOB data: 88 bytes instead of 512");
}

TEST(DBaseIIIMemoTest, MissingMemoFile) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x83, {{"M", 'M', 10}}).Record({Ref(1)}).Write(path);
  // The expected path has an uppercase .DBT extension. Only the prefix is compared, through rfind
  // at position 0, because the system's own reason follows the colon.
  EXPECT_EQ(ErrorOf([&] { Column(path); }).rfind("Cannot open file \"" + (dir / "t.DBT").string() + "\": ", 0), 0u);
  // When the memo file is missing, a lenient read also yields null and one counted data error.
  DBFReadOptions lenient;
  lenient.ignoreDataErrors = true;
  TDBFData data(std::string(), path, lenient);
  EXPECT_EQ(ReadAll(data), (std::vector<std::vector<std::string>>{{"null"}}));
  EXPECT_EQ(data.DataErrorCount(), 1);
}

// A dBASE IV table (0x8B) reads memos with 512-byte blocks, including a 1024-byte memo and an
// empty one. It also reads a second file whose 64-byte blocks make a 100-byte memo span more than
// one block.
TEST(DBaseIVMemoTest, LengthsAndBlockSizes) {
  TempDir dir;
  const std::string k1024(1024, 'k');
  MemoFile memo = testing::DbtIV({"", k1024, "abc"}, 512);
  const std::string path = MakeTable(dir, 0x8B, 'M', 10,
                                     {Ref(memo.blocks[0]), Ref(memo.blocks[1]), Ref(memo.blocks[2])}, ".dbt", memo.bytes);
  EXPECT_EQ(Column(path), (std::vector<std::string>{Text(""), Text(k1024), Text("abc")}));

  TempDir small;
  MemoFile memo64 = testing::DbtIV({std::string(100, 'z')}, 64);
  const std::string path64 = MakeTable(small, 0x8B, 'M', 10, {Ref(memo64.blocks[0])}, ".dbt", memo64.bytes);
  EXPECT_EQ(Column(path64), (std::vector<std::string>{Text(std::string(100, 'z'))}));
}

// One damaged dBASE IV block header and the exact error it must raise.
struct BrokenMemoCase {
  const char* name;
  std::string blockHeader;  // 8 bytes at block 1
  std::string message;
};

class DBaseIVBrokenTest : public ::testing::TestWithParam<BrokenMemoCase> {};

TEST_P(DBaseIVBrokenTest, FailsWithItsMessage) {
  const BrokenMemoCase& c = GetParam();
  TempDir dir;
  // The 512-byte header holds the block size, 512, as a little-endian 16-bit value at offset 20.
  // Block 1 therefore starts right after it, with the 8 header bytes followed by only 100 content
  // bytes.
  std::string bytes(512, '\0');
  bytes.replace(20, 2, testing::Le16(512));
  bytes += c.blockHeader + std::string(100, 'q');
  const std::string path = MakeTable(dir, 0x8B, 'M', 10, {Ref(1)}, ".dbt", bytes);
  EXPECT_EQ(ErrorOf([&] { Column(path); }), c.message) << c.name;
}

// The stored length counts the 8 header bytes. So 508 asks for 500 content bytes, 0xFFFFFFF0 gives
// 4294967272, and 1 << 20 gives 1048568. The two lengths under the limit are then checked against
// the 100 bytes present. The bad sign appears as the first four bytes read little-endian.
INSTANTIATE_TEST_SUITE_P(
    Headers, DBaseIVBrokenTest,
    ::testing::Values(
        BrokenMemoCase{"wrong sign", std::string("\xFE\xFF\x08\x00", 4) + testing::Le32(20),
                       "Wrong DBT BlockHeader Sign 0008FFFE"},
        BrokenMemoCase{"length below 8", std::string("\xFF\xFF\x08\x00", 4) + testing::Le32(4),
                       "Wrong DBT BlockHeader Size 00000004"},
        BrokenMemoCase{"length past the end", std::string("\xFF\xFF\x08\x00", 4) + testing::Le32(508),
                       "DBT read error, 100 bytes instead of 500"},
        // A huge length is refused before anything is allocated.
        BrokenMemoCase{"huge length", std::string("\xFF\xFF\x08\x00", 4) + testing::Le32(0xFFFFFFF0u),
                       "Memo at block 1 holds 4294967272 bytes, more than the limit of 16777216 bytes"},
        BrokenMemoCase{"length under the limit, past the end", std::string("\xFF\xFF\x08\x00", 4) + testing::Le32(1 << 20),
                       "DBT read error, 100 bytes instead of 1048568"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A 10-byte file is too short for a dBASE IV memo header, so the open itself fails. The message
// carries a CR LF and the lowercase .dbt path.
TEST(DBaseIVMemoTest, ShortHeaderFailsTheOpen) {
  TempDir dir;
  const std::string path = MakeTable(dir, 0x8B, 'M', 10, {Ref(1)}, ".dbt", std::string(10, '\0'));
  EXPECT_EQ(ErrorOf([&] { Column(path); }), "Error opening memo file\r\n" + (dir / "t.dbt").string());
}

// The bytes 0x80 to 0xFF in a 'B' field are returned as base64 exactly as stored, even though
// language driver 0x26 would otherwise recode them.
TEST(DBaseIVMemoTest, BinaryMemosSkipTheCodePage) {
  TempDir dir;
  std::string raw;
  for (int b = 0x80; b < 0x100; ++b) raw.push_back(static_cast<char>(b));
  MemoFile memo = testing::DbtIV({raw}, 512);
  const std::string path = MakeTable(dir, 0x8B, 'B', 10, {Ref(memo.blocks[0])}, ".dbt", memo.bytes, 0x26);
  EXPECT_EQ(Column(path), (std::vector<std::string>{Binary(raw)}));
}

// A FoxPro table (0x30) with table flags 0x02 reads its memos from a .fpt file. There, block size
// 64 puts the first memo at block 512 / 64 = 8.
TEST(FoxProMemoTest, BlockSizeFromTheHeaderAndBlockTypes) {
  TempDir dir;
  // Block size 64: block 8 starts at offset 512, right after the header.
  MemoFile memo = testing::Fpt({{1, "caf\x82"}, {0, "\x89PNG\x80\x81"}, {1, ""}}, 64);
  // Every later reference is built from this number, so the test stops here if the layout changes.
  ASSERT_EQ(memo.blocks[0], 8u);
  // Field P carries the flag 0x04, which makes it a binary field. Both fields of the first record
  // point at the same block.
  DbfBuilder builder(0x30, {{"M", 'M', 4}, {"P", 'M', 4, 0, 0x04}});
  builder.LanguageDriver(0x01).TableFlags(0x02);
  builder.Record({testing::Le32(memo.blocks[0]), testing::Le32(memo.blocks[0])});
  builder.Record({testing::Le32(memo.blocks[1]), testing::Le32(0)});
  builder.Record({testing::Le32(memo.blocks[2]), testing::Le32(0)});
  const std::string path = (dir / "t.dbf").string();
  builder.Write(path);
  testing::WriteFile((dir / "t.fpt").string(), memo.bytes);
  auto rows = ReadAll(path);
  ASSERT_EQ(rows.size(), 3u);
  // Language driver 0x01 selects code page 437, in which byte 0x82 decodes as é.
  EXPECT_EQ(rows[0][0], Text("café"));               // text, code page 437
  EXPECT_EQ(rows[0][1], Binary("caf\x82"));           // binary field: bytes as stored
  EXPECT_EQ(rows[1][0], Binary("\x89PNG\x80\x81"));  // picture block: bytes as stored
  // A reference of Le32(0) reads as null.
  EXPECT_EQ(rows[1][1], "null");
  EXPECT_EQ(rows[2][0], Text(""));
}

TEST(FoxProMemoTest, LengthPastTheEndFails) {
  TempDir dir;
  std::string bytes(512, '\0');
  // The FoxPro header keeps the block size as a big-endian 16-bit value at offset 6. Block 8 then
  // holds type 1 and a big-endian length of 1000, yet only 3 bytes follow.
  bytes.replace(6, 2, testing::Be16(64));
  bytes += testing::Be32(1) + testing::Be32(1000) + "abc";
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x30, {{"M", 'M', 4}}).TableFlags(0x02).Record({testing::Le32(8)}).Write(path);
  testing::WriteFile((dir / "t.fpt").string(), bytes);
  EXPECT_EQ(ErrorOf([&] { Column(path); }), "DBT read error, 3 bytes instead of 1000");
}

// A text-type block that starts with a JPEG signature comes out as binary. Text that merely holds
// NUL bytes stays text.
TEST(FoxProMemoTest, TextMemoHoldingAnImageIsBinary) {
  TempDir dir;
  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12);
  MemoFile memo = testing::Fpt({{1, jpeg}, {1, std::string("text\0\0", 6)}}, 64);
  DbfBuilder builder(0x30, {{"M", 'M', 4}});
  builder.TableFlags(0x02).LanguageDriver(0x03);
  builder.Record({testing::Le32(memo.blocks[0])}).Record({testing::Le32(memo.blocks[1])});
  const std::string path = (dir / "t.dbf").string();
  builder.Write(path);
  testing::WriteFile((dir / "t.fpt").string(), memo.bytes);
  EXPECT_EQ(Column(path), (std::vector<std::string>{Binary(jpeg), Text(std::string("text\0\0", 6))}));
}

TEST(HiPerSixMemoTest, LengthComesFromTheTable) {
  TempDir dir;
  const std::string hundred(100, 'h');
  MemoFile memo = testing::Smt({hundred, "tail"}, 64);
  // A HiPerSix reference is 10 bytes: Le16(1), then the memo length and then the block, both Le32.
  // The length therefore comes from the table, not from the memo file.
  auto ref = [](uint32_t length, uint32_t block) { return testing::Le16(1) + testing::Le32(length) + testing::Le32(block); };
  DbfBuilder builder(0xE5, {{"M", 'M', 10}});
  // The third record's reference is all zero bytes and reads as null.
  builder.Record({ref(100, memo.blocks[0])}).Record({ref(4, memo.blocks[1])}).Record({std::string(10, '\0')});
  const std::string path = (dir / "t.dbf").string();
  builder.Write(path);
  testing::WriteFile((dir / "t.smt").string(), memo.bytes);
  // The 0xE5 version byte alone makes the reader pick the HiPerSix format.
  EXPECT_EQ(TDBFData(std::string(), path).GetDBFFormat(), TDBFFormat::dfHiPerSix);
  EXPECT_EQ(Column(path), (std::vector<std::string>{Text(hundred), Text("tail"), "null"}));
}

TEST(ClipperMemoTest, HeaderWithLength) {
  TempDir dir;
  MemoFile memo = testing::DbtClipper({std::string(600, 'c'), ""});
  const std::string path = MakeTable(dir, 0x83, 'M', 10, {Ref(memo.blocks[0]), Ref(memo.blocks[1])}, ".dbt", memo.bytes);
  DBFReadOptions options;
  // The version byte 0x83 matches dBASE III as well, so the Clipper reader is chosen through the
  // options.
  options.dbfFormat = TDBFFormat::dfClipper;
  EXPECT_EQ(Column(path, options), (std::vector<std::string>{Text(std::string(600, 'c')), Text("")}));

  std::string broken(512, '\0');
  // Block 1 filled with 'x' is refused by the Clipper reader with a format error rather than read
  // as text.
  broken += std::string(512, 'x');
  TempDir other;
  const std::string bad = MakeTable(other, 0x83, 'M', 10, {Ref(1)}, ".dbt", broken);
  EXPECT_EQ(ErrorOf([&] { Column(bad, options); }), "Invalid DBT format");
}

TEST(MemoTest, NonNumericReferenceIsADataError) {
  TempDir dir;
  MemoFile memo = testing::DbtIII({"x"});
  // The reference has digits followed by letters, so it is not a block number. Even a default read
  // fails, and the message names field M and the table path.
  const std::string path = MakeTable(dir, 0x83, 'M', 10, {"   12ab   "}, ".dbt", memo.bytes);
  TDBFData data(std::string(), path);
  EXPECT_EQ(ErrorOf([&] { ReadAll(data); }), "Invalid data for the field \"M\".\r\n" + path);
}

}  // namespace
}  // namespace velmora
