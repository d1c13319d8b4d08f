// Dialect detection, header and descriptor checks, record stepping, null rules
// and the decoder of every type letter.

#include "dbf/dbf_dbase.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dbf_builder.h"
#include "dbf_test_util.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::DbfBuilder;
using testing::ErrorOf;
using testing::FieldSpec;
using testing::ReadAll;
using testing::TempDir;

// ---------------------------------------------------------------------------
// Detection

struct DetectCase {
  const char* name;
  uint8_t version;
  std::string letters;  // one field per letter
  TDBFFormat expected;
};

class DetectTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectTest, ChoosesTheDialect) {
  const DetectCase& c = GetParam();
  TempDir dir;
  std::vector<FieldSpec> fields;
  for (char letter : c.letters) {
    int length = 10;
    if (std::strchr("DTY@O", letter) != nullptr || (letter == 'B' && (c.version >> 4) == 3)) length = 8;
    if (std::strchr("I+", letter) != nullptr) length = 4;
    if (letter == 'L') length = 1;
    // Fields are named F0, F1, … in order, so every name is distinct.
    fields.push_back({std::string("F") + std::to_string(fields.size()), letter, length});
  }
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(c.version, fields).Write(path);
  // DetectFormat is given only the path, and these tables have no records, so detection rests on
  // the header and the descriptors.
  EXPECT_EQ(TDBFDBase::DetectFormat(path), c.expected) << c.name;
}

// Both the version byte and the letters decide the dialect. Under 0x03, G, T or O override the
// version byte, while F alone does not. An unknown version byte falls back to the letters, and
// with no fields it yields dfAuto.
INSTANTIATE_TEST_SUITE_P(
    VersionBytesAndLetters, DetectTest,
    ::testing::Values(DetectCase{"dBase III letters", 0x03, "CNDL", TDBFFormat::dfdBaseIII},
                      DetectCase{"F keeps a 0x03 table dBase III", 0x03, "CF", TDBFFormat::dfdBaseIII},
                      DetectCase{"F keeps a 0x83 table dBase III", 0x83, "CFM", TDBFFormat::dfdBaseIII},
                      DetectCase{"G still makes a 0x03 table Visual FoxPro", 0x03, "CFG", TDBFFormat::dfVisualFoxPro},
                      DetectCase{"O makes a 0x03 table dBase VII", 0x03, "CO", TDBFFormat::dfdBaseVII},
                      DetectCase{"T makes a 0x03 table Visual FoxPro", 0x03, "NTY", TDBFFormat::dfVisualFoxPro},
                      DetectCase{"0x83 with memo", 0x83, "CM", TDBFFormat::dfdBaseIII},
                      DetectCase{"0x30", 0x30, "C", TDBFFormat::dfVisualFoxPro},
                      DetectCase{"0x31", 0x31, "CI", TDBFFormat::dfVisualFoxPro},
                      DetectCase{"0x32", 0x32, "CV", TDBFFormat::dfVisualFoxPro},
                      DetectCase{"0xF5", 0xF5, "CM", TDBFFormat::dfFoxPro2},
                      DetectCase{"0x75", 0x75, "C", TDBFFormat::dfFoxPro2},
                      DetectCase{"0xE5", 0xE5, "CM", TDBFFormat::dfHiPerSix},
                      DetectCase{"0x8B", 0x8B, "CM", TDBFFormat::dfdBaseV},
                      // A float or binary memo field is dBase IV's own: the table stays dBase IV.
                      DetectCase{"0x8B with F", 0x8B, "CFM", TDBFFormat::dfdBaseV},
                      DetectCase{"0x8B with B", 0x8B, "CBN", TDBFFormat::dfdBaseV},
                      DetectCase{"0x8B with T", 0x8B, "CT", TDBFFormat::dfVisualFoxPro},
                      DetectCase{"0x04", 0x04, "CI", TDBFFormat::dfdBaseVII},
                      DetectCase{"0x8C", 0x8C, "C@+O", TDBFFormat::dfdBaseVII},
                      DetectCase{"0x43", 0x43, "CN", TDBFFormat::dfdBaseIII},
                      DetectCase{"0x63", 0x63, "CN", TDBFFormat::dfdBaseIII},
                      DetectCase{"0xCB", 0xCB, "CN", TDBFFormat::dfdBaseV},
                      DetectCase{"0xFB", 0xFB, "CN", TDBFFormat::dfdBaseV},
                      DetectCase{"unknown version, dBase letters", 0x00, "CN", TDBFFormat::dfdBaseIII},
                      DetectCase{"unknown version, no fields", 0x00, "", TDBFFormat::dfAuto}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A file that cannot be found gives dfAuto without throwing.
TEST(DetectTest, MissingFileIsAuto) {
  EXPECT_EQ(TDBFDBase::DetectFormat("/nonexistent/folder/t.dbf"), TDBFFormat::dfAuto);
}

// Twenty bytes is shorter than the 32-byte header, so DetectFormat throws and reports the size it
// found.
TEST(DetectTest, ShortFileAndUnknownDialectFail) {
  TempDir dir;
  const std::string path = (dir / "short.dbf").string();
  testing::WriteFile(path, std::string(20, '\x03'));
  EXPECT_EQ(ErrorOf([&] { TDBFDBase::DetectFormat(path); }), "Invalid header size (20): " + path);

  const std::string none = (dir / "none.dbf").string();
  // Version 0 with no fields detects as dfAuto, which DetectFormat returns quietly. Prepare,
  // however, refuses to read a table in that dialect.
  DbfBuilder(0x00, {}).Write(none);
  TDBFData data(std::string(), none);
  EXPECT_EQ(ErrorOf([&] { data.Prepare(); }), "Unknown DBFFormat dfAuto");
}

// A bare table name gets ".dbf" and is joined to the folder, as the SQL layer passes names.
TEST(DetectTest, TableNameGetsTheExtensionAndFolder) {
  TempDir dir;
  DbfBuilder(0x03, {{"A", 'C', 3}}).Record({"abc"}).Write((dir / "people.dbf").string());
  TDBFData data(dir.path().string(), "people");
  EXPECT_EQ(data.FileName(), (dir / "people.dbf").string());
  EXPECT_EQ(ReadAll(data), (std::vector<std::vector<std::string>>{{"\"abc\""}}));
}

// ---------------------------------------------------------------------------
// Header and descriptor checks

struct HeaderCase {
  const char* name;
  uint8_t version;
  std::vector<FieldSpec> fields;
  // Copied into options.ignoreMetadataErrors. Only some descriptor errors are waived by it.
  bool ignoreMetadata;
  std::string message;  // with "%s" for the path; "" = opens
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, ChecksTheDescriptors) {
  const HeaderCase& c = GetParam();
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(c.version, c.fields).Write(path);
  DBFReadOptions options;
  options.ignoreMetadataErrors = c.ignoreMetadata;
  TDBFData data(std::string(), path, options);
  // Only the first "%s" is replaced, so each message names the path at most once.
  std::string expected = c.message;
  size_t at = expected.find("%s");
  if (at != std::string::npos) expected.replace(at, 2, path);
  EXPECT_EQ(ErrorOf([&] { data.Prepare(); }), expected) << c.name;
}

// The ignored cases show which checks the option waives: a letter not allowed for the dialect, and
// a C length of 255 or 0. It does not waive a short D or I, a P field or an unknown letter. A type
// byte of NUL is reported as "0" and is refused even when ignored.
INSTANTIATE_TEST_SUITE_P(
    Messages, HeaderTest,
    ::testing::Values(
        HeaderCase{"type byte 0", 0x30, {{"A", '\0', 5}}, true,
                   "Type \"0\" of the field \"A\" is not allowed for a table of type dfVisualFoxPro (%s)."},
        HeaderCase{"letter not allowed", 0x30, {{"A", 'C', 5}, {"B", '@', 8}}, false,
                   "Type \"@\" of the field \"B\" is not allowed for a table of type dfVisualFoxPro (%s)."},
        HeaderCase{"letter not allowed, ignored", 0x30, {{"A", 'C', 5}, {"B", '@', 8}}, true, ""},
        HeaderCase{"C too long", 0xF5, {{"A", 'C', 255}}, false, "Field \"A\" of type \"C\" has a wrong size 255 (%s)."},
        HeaderCase{"C too long, ignored", 0xF5, {{"A", 'C', 255}}, true, ""},
        HeaderCase{"C empty", 0x03, {{"A", 'C', 0}}, false, "Field \"A\" of type \"C\" has a wrong size 0 (%s)."},
        HeaderCase{"C empty, ignored", 0x03, {{"A", 'C', 0}}, true, ""},
        HeaderCase{"N too long", 0x03, {{"A", 'N', 33}}, false, "Field \"A\" of type \"N\" has a wrong size 33 (%s)."},
        HeaderCase{"D short even when ignored", 0x03, {{"A", 'D', 6}}, true,
                   "Field \"A\" of type \"D\" has a wrong size 6 (%s)."},
        HeaderCase{"I short", 0x30, {{"A", 'I', 2}}, true, "Field \"A\" of type \"I\" has a wrong size 2 (%s)."},
        HeaderCase{"L long", 0x03, {{"A", 'L', 2}}, false, "Field \"A\" of type \"L\" has a wrong size 2 (%s)."},
        HeaderCase{"VFP B not 8", 0x30, {{"A", 'B', 10}}, false, "Field \"A\" of type \"B\" has a wrong size 10 (%s)."},
        HeaderCase{"P refused", 0x30, {{"A", 'P', 4}}, true, "Type P not implemented yet\r\n%s"},
        HeaderCase{"P not allowed", 0x30, {{"A", 'P', 4}}, false,
                   "Type \"P\" of the field \"A\" is not allowed for a table of type dfVisualFoxPro (%s)."},
        HeaderCase{"unknown letter", 0x30, {{"A", 'X', 4}}, true, "Unknown type X\r\n%s"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(HeaderTest, RecordLengthZeroAndShortDescriptorsFail) {
  TempDir dir;
  const std::string zero = (dir / "zero.dbf").string();
  DbfBuilder(0x03, {{"A", 'C', 5}}).RecordLength(0).Write(zero);
  EXPECT_EQ(ErrorOf([&] { TDBFData(std::string(), zero).Prepare(); }), "Invalid record size (0): " + zero);

  // The header promises descriptors up to offset 97; the file ends at 40.
  const std::string cut = (dir / "cut.dbf").string();
  std::string bytes = DbfBuilder(0x03, {{"A", 'C', 5}, {"B", 'C', 5}}).Bytes();
  testing::WriteFile(cut, bytes.substr(0, 40));
  // The file holds the 32-byte header and 8 bytes of the first descriptor, so the read stops after
  // 8 of its bytes.
  EXPECT_EQ(ErrorOf([&] { TDBFData(std::string(), cut).Prepare(); }), "error: readed 8");

  // Fields longer than the record: refused before any record is read.
  const std::string narrow = (dir / "narrow.dbf").string();
  // The field's 50 bytes plus the one deleted-flag byte make the 51 that do not fit in 20.
  DbfBuilder(0x03, {{"A", 'C', 50}}).RecordLength(20).Write(narrow);
  EXPECT_EQ(ErrorOf([&] { TDBFData(std::string(), narrow).Prepare(); }),
            "Invalid record size (20): " + narrow + ": its fields take 51 bytes");

  // Reading a header of fewer than 32 bytes with an explicit dialect.
  const std::string tiny = (dir / "tiny.dbf").string();
  // With the dialect given, detection is skipped. The short file then fails in the header read,
  // which reports the file size and the bytes read, instead of in DetectFormat.
  testing::WriteFile(tiny, std::string(10, '\x03'));
  DBFReadOptions options;
  options.dbfFormat = TDBFFormat::dfdBaseIII;
  EXPECT_EQ(ErrorOf([&] { TDBFData(std::string(), tiny, options).Prepare(); }),
            "Error reading file header: " + tiny + "\r\nFile size: 10, readed: 10");
}

TEST(HeaderTest, AbsurdFieldCountIsBoundedByTheHeader) {
  // A data offset of 65535 with nothing behind it: the descriptor scan ends at
  // the file's end with a clear error instead of allocating for 2000 fields.
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  std::string bytes = DbfBuilder(0x03, {{"A", 'C', 5}}).Bytes();
  // Bytes 8–9 hold the data offset little-endian, so 0xFF 0xFF sets it to 65535.
  bytes[8] = '\xFF';
  bytes[9] = '\xFF';
  // Byte 64 = 32 header bytes + one 32-byte descriptor, which is where the 0x0D terminator sits.
  bytes[64] = 'X';  // overwrite the terminator so the scan goes on
  testing::WriteFile(path, bytes);
  // rfind(…, 0) == 0 tests only the prefix, because the byte count in the message depends on the
  // file's length.
  EXPECT_EQ(ErrorOf([&] { TDBFData(std::string(), path).Prepare(); }).rfind("error: readed ", 0), 0u);
}

// ---------------------------------------------------------------------------
// Record stepping

TEST(RecordTest, DeletedRecordsAreSkippedButCounted) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x03, {{"A", 'C', 3}}).Record({"one"}).Record({"two"}, true).Record({"thr"}).Write(path);
  TDBFData data(std::string(), path);
  // ReadAll leaves out the deleted record, while GetRecordCount still counts all three.
  EXPECT_EQ(ReadAll(data), (std::vector<std::vector<std::string>>{{"\"one\""}, {"\"thr\""}}));
  EXPECT_EQ(data.GetRecordCount(), 3);
  // Opening again starts a new scan. NextRecord also stops on deleted records, and RecordDeleted
  // reports the flag of the record it stopped on.
  data.Open();
  std::vector<bool> flags;
  while (data.NextRecord()) flags.push_back(data.RecordDeleted());
  EXPECT_EQ(flags, (std::vector<bool>{false, true, false}));
}

TEST(RecordTest, BookmarksReturnToARecord) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x03, {{"A", 'N', 3}}).Record({"  1"}).Record({"  2"}).Record({"  3"}).Write(path);
  TDBFData data(std::string(), path);
  data.Open();
  ASSERT_TRUE(data.Next());
  ASSERT_TRUE(data.Next());
  // After two steps the bookmark is 2, because bookmarks count from 1.
  EXPECT_EQ(data.GetBookmark(), 2);
  ASSERT_TRUE(data.Next());
  data.GotoBookmark(2);
  DBFValue v;
  data.GetFieldValue(0, v);
  EXPECT_EQ(v.integer, 2);
  // With three records, bookmark 9 is refused with an error rather than moving the cursor.
  EXPECT_EQ(ErrorOf([&] { data.GotoBookmark(9); }), "Bookmark 9 is out of range");
}

TEST(RecordTest, MoreRecordsAnnouncedThanPresent) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  // The header claims 5 records, but the file holds one and has no end mark. The second Next finds
  // no bytes where a 4-byte record (flag plus 3) should be, and throws with the record number and
  // the count.
  DbfBuilder(0x03, {{"A", 'C', 3}}).Record({"one"}).RecordCount(5).EndMark(false).Write(path);
  TDBFData data(std::string(), path);
  data.Open();
  EXPECT_TRUE(data.Next());
  EXPECT_EQ(ErrorOf([&] { data.Next(); }), "Read 0 bytes instead of 4 (record 2 of 5, \"" + path + "\")");

  // The end mark where a record was announced ends the table quietly.
  const std::string marked = (dir / "marked.dbf").string();
  // With the end mark present, the same short file ends after one record without an error.
  DbfBuilder(0x03, {{"A", 'C', 3}}).Record({"one"}).RecordCount(5).Write(marked);
  EXPECT_EQ(ReadAll(marked).size(), 1u);
}

TEST(RecordTest, FewerRecordsAnnouncedThanPresent) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  // The header's record count bounds the scan, so the second record in the file is never read.
  DbfBuilder(0x03, {{"A", 'C', 3}}).Record({"one"}).Record({"two"}).RecordCount(1).Write(path);
  EXPECT_EQ(ReadAll(path).size(), 1u);
}

TEST(RecordTest, CodebaseHasNoDeletedFlag) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  // The table is written without a deleted-flag byte, and dfCodebase reads it that way. The
  // leading '*' is therefore data, not a deletion mark.
  DbfBuilder(0x03, {{"A", 'C', 3}}).NoDeletedFlag().Record({"*ne"}).Write(path);
  DBFReadOptions options;
  options.dbfFormat = TDBFFormat::dfCodebase;
  EXPECT_EQ(ReadAll(path, options), (std::vector<std::vector<std::string>>{{"\"*ne\""}}));
}

TEST(RecordTest, TableGrowsBetweenScans) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder builder(0x03, {{"A", 'C', 1}});
  builder.Record({"a"}).Write(path);
  TDBFData data(std::string(), path);
  EXPECT_EQ(ReadAll(data).size(), 1u);
  // The second scan sees both records, so the header is read again when a scan starts.
  builder.Record({"b"}).Write(path);
  EXPECT_EQ(ReadAll(data).size(), 2u);
}

// ---------------------------------------------------------------------------
// Values

struct ValueCase {
  const char* name;
  uint8_t version;
  FieldSpec field;
  std::string raw;
  std::string json;      // expected Extended JSON; "error" = data error
  // Only used with json == "error": the value must come back null and counted under
  // IgnoreDataErrors.
  bool countedNull = false;  // with IgnoreDataErrors: null and counted
};

// This builds the dBase VII O encoding: a non-negative double gets its sign bit set, and a
// negative one has every bit inverted, then the result is stored big-endian. Example: 1.5 is
// 0x3FF8000000000000 and is stored as 0xBFF8000000000000. Stored this way, the bytes sort in the
// same order as the values.
std::string OrderedDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  bits = d >= 0 ? bits | (uint64_t{1} << 63) : ~bits;
  return testing::Be64(bits);
}

std::string Db7Timestamp(int y, unsigned m, unsigned d, int64_t msOfDay) {
  // The day count is turned into milliseconds and the time of day is added. The sum is stored as
  // the bits of a double, big-endian, with no sign flip. Example: 73,220,000 ms = 20 h + 20 min +
  // 20 s.
  double v = static_cast<double>((DaysFromCivil(y, m, d) + 719163) * 86400000 + msOfDay);
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return testing::Be64(bits);
}

// Plain IEEE bits in little-endian order, as the Visual FoxPro B case is built.
std::string LeDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return testing::Le64(bits);
}

class ValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueTest, Decodes) {
  const ValueCase& c = GetParam();
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(c.version, {c.field}).Record({c.raw}).Write(path);

  DBFReadOptions strict;
  TDBFData data(std::string(), path, strict);
  data.Open();
  ASSERT_TRUE(data.Next());
  DBFValue value;
  // An "error" case is checked twice. A strict reader must throw the message naming the field and
  // the path. A second, lenient reader must return null and count exactly one data error.
  if (c.json == "error") {
    EXPECT_EQ(ErrorOf([&] { data.GetFieldValue(0, value); }),
              "Invalid data for the field \"" + c.field.name + "\".\r\n" + path)
        << c.name;
    DBFReadOptions lenient;
    lenient.ignoreDataErrors = true;
    TDBFData again(std::string(), path, lenient);
    again.Open();
    ASSERT_TRUE(again.Next());
    again.GetFieldValue(0, value);
    EXPECT_TRUE(value.IsNull()) << c.name;
    EXPECT_EQ(again.DataErrorCount(), 1) << c.name;
    return;
  }
  data.GetFieldValue(0, value);
  std::string text;
  // The value is rendered as Extended JSON, so dates come out as $date, currency as $numberDecimal
  // and bytes as $binary.
  AppendJsonValue(text, value);
  EXPECT_EQ(text, c.json) << c.name;
  EXPECT_EQ(data.DataErrorCount(), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Letters, ValueTest,
    ::testing::Values(
        // Character
        ValueCase{"C trimmed", 0x03, {"F", 'C', 8}, "ab cd   ", "\"ab cd\""},
        ValueCase{"C blank is null in dBase", 0x03, {"F", 'C', 4}, "    ", "null"},
        ValueCase{"C blank is empty text in VFP", 0x30, {"F", 'C', 4}, "    ", "\"\""},
        ValueCase{"C trailing NULs trimmed, not null", 0x03, {"F", 'C', 4}, std::string("ab\0\0", 4), "\"ab\""},
        ValueCase{"C keeps leading blanks", 0x03, {"F", 'C', 5}, "  ab ", "\"  ab\""},
        // Dates
        ValueCase{"D", 0x03, {"F", 'D', 8}, "20211231", "{\"$date\": \"2021-12-31T00:00:00.000Z\"}"},
        ValueCase{"D month 13", 0x03, {"F", 'D', 8}, "20211301", "error"},
        ValueCase{"D 30 February", 0x03, {"F", 'D', 8}, "20210230", "error"},
        ValueCase{"D letters", 0x03, {"F", 'D', 8}, "2021AB01", "error"},
        ValueCase{"D blank dBase", 0x03, {"F", 'D', 8}, "        ", "null"},
        ValueCase{"D blank VFP not nullable is null", 0x30, {"F", 'D', 8}, "        ", "null"},
        ValueCase{"D zeros VFP", 0x30, {"F", 'D', 8}, "00000000", "null"},
        ValueCase{"D leap day", 0x03, {"F", 'D', 8}, "20000229", "{\"$date\": \"2000-02-29T00:00:00.000Z\"}"},
        // Numbers
        ValueCase{"N decimals", 0x03, {"F", 'N', 8, 2}, "   12.50", "12.5"},
        ValueCase{"N comma", 0x03, {"F", 'N', 8, 2}, "   12,50", "12.5"},
        ValueCase{"N integer stays exact", 0x03, {"F", 'N', 18}, "123456789012345678", "123456789012345678"},
        ValueCase{"N negative integer", 0x03, {"F", 'N', 6}, "   -42", "-42"},
        ValueCase{"N 17 digits negative stays exact", 0x03, {"F", 'N', 18}, "-12345678901234567",
                  "-12345678901234567"},
        ValueCase{"N 16 digits with decimals", 0x03, {"F", 'N', 18, 2}, " 12345678901234.56", "12345678901234.56"},
        ValueCase{"N whole number with decimals given", 0x03, {"F", 'N', 8}, "  12.000", "12"},
        ValueCase{"N integral with decimals is a double", 0x03, {"F", 'N', 6, 1}, "  42.0", "42.0"},
        ValueCase{"N 19 digits past int64 is a double", 0x03, {"F", 'N', 20}, "99999999999999999999", "1e+20"},
        ValueCase{"F", 0x0B, {"F", 'F', 10, 3}, "    -1.125", "-1.125"},
        ValueCase{"N blank", 0x03, {"F", 'N', 5}, "     ", "null"},
        ValueCase{"N point only", 0x03, {"F", 'N', 7, 2}, "   .   ", "null"},
        ValueCase{"N overflow stars", 0x03, {"F", 'N', 5}, "*****", "error"},
        ValueCase{"N two points", 0x03, {"F", 'N', 5, 1}, " 1.2.", "error"},
        ValueCase{"N blank VFP not nullable is null", 0x30, {"F", 'N', 5}, "     ", "null"},
        ValueCase{"N point padded with NUL", 0x03, {"F", 'N', 8}, std::string("1234.\0\0\0", 8), "1234"},
        ValueCase{"N exponent", 0x03, {"F", 'N', 8, 1}, "  1.5E+3", "1500.0"},
        // Logical
        ValueCase{"L T", 0x03, {"F", 'L', 1}, "T", "true"},
        ValueCase{"L y", 0x03, {"F", 'L', 1}, "y", "true"},
        ValueCase{"L f", 0x03, {"F", 'L', 1}, "f", "false"},
        ValueCase{"L N", 0x03, {"F", 'L', 1}, "N", "false"},
        ValueCase{"L ?", 0x03, {"F", 'L', 1}, "?", "null"},
        ValueCase{"L blank", 0x30, {"F", 'L', 1}, " ", "null"},
        ValueCase{"L digit", 0x03, {"F", 'L', 1}, "1", "error"},
        // Visual FoxPro
        ValueCase{"I", 0x30, {"F", 'I', 4}, testing::Le32(static_cast<uint32_t>(-7)), "-7"},
        ValueCase{"B", 0x30, {"F", 'B', 8}, LeDouble(-2.5), "-2.5"},
        ValueCase{"Y", 0x30, {"F", 'Y', 8}, testing::Le64(104121241), "{\"$numberDecimal\": \"10412.1241\"}"},
        ValueCase{"Y negative", 0x30, {"F", 'Y', 8}, testing::Le64(static_cast<uint64_t>(-5)),
                  "{\"$numberDecimal\": \"-0.0005\"}"},
        ValueCase{"T rounds to seconds", 0x30, {"F", 'T', 8}, testing::Le32(2459216) + testing::Le32(43200499),
                  "{\"$date\": \"2021-01-01T12:00:00.000Z\"}"},
        ValueCase{"T half second to even", 0x30, {"F", 'T', 8}, testing::Le32(2459216) + testing::Le32(43201500),
                  "{\"$date\": \"2021-01-01T12:00:02.000Z\"}"},
        ValueCase{"T blank", 0x30, {"F", 'T', 8}, std::string(8, '\0'), "null"},
        ValueCase{"T time only", 0x30, {"F", 'T', 8}, testing::Le32(0) + testing::Le32(3600000),
                  "{\"$date\": \"1899-12-30T01:00:00.000Z\"}"},
        // dBase VII
        ValueCase{"I 80000001", 0x04, {"F", 'I', 4}, std::string("\x80\x00\x00\x01", 4), "1"},
        ValueCase{"I 7FFFFFFF", 0x04, {"F", 'I', 4}, std::string("\x7F\xFF\xFF\xFF", 4), "-1"},
        ValueCase{"I zero", 0x04, {"F", 'I', 4}, std::string(4, '\0'), "0"},
        ValueCase{"+", 0x04, {"F", '+', 4}, std::string("\x80\x00\x00\x05", 4), "5"},
        ValueCase{"O positive", 0x04, {"F", 'O', 8}, OrderedDouble(1.5), "1.5"},
        ValueCase{"O negative", 0x04, {"F", 'O', 8}, OrderedDouble(-2.25), "-2.25"},
        ValueCase{"O zero", 0x04, {"F", 'O', 8}, std::string(8, '\0'), "0.0"},
        ValueCase{"@", 0x04, {"F", '@', 8}, Db7Timestamp(2020, 2, 20, 73220000),
                  "{\"$date\": \"2020-02-20T20:20:20.000Z\"}"},
        ValueCase{"@ blank", 0x04, {"F", '@', 8}, std::string(8, '\0'), "null"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The same stored bytes under the decoders of different dialects.
struct DialectValueCase {
  const char* name;
  TDBFFormat format;
  FieldSpec field;
  std::string raw;
  std::string result;  // Extended JSON of the value, or the message raised
};

class DialectValueTest : public ::testing::TestWithParam<DialectValueCase> {};

// The dialect is forced through the options, so the version byte written only settles the
// descriptor layout.
TEST_P(DialectValueTest, DecodesAsTheDialectDoes) {
  const DialectValueCase& c = GetParam();
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  // dBase VII tables have descriptors of their own size.
  DbfBuilder(c.format == TDBFFormat::dfdBaseVII ? 0x04 : 0x03, {c.field}).Record({c.raw}).Write(path);
  DBFReadOptions options;
  options.dbfFormat = c.format;
  TDBFData data(std::string(), path, options);
  data.Open();
  ASSERT_TRUE(data.Next());
  DBFValue value;
  // ErrorOf returns an empty string when nothing is thrown, and only then is the value rendered.
  // This lets result hold either JSON or a message.
  std::string text = ErrorOf([&] { data.GetFieldValue(0, value); });
  if (text.empty()) AppendJsonValue(text, value);
  EXPECT_EQ(text, c.result) << c.name;
}

// The same 256 is stored two ways: dBase VII uses 0x80 0x00 0x01 0x00, big-endian with the high
// bit flipped, and Visual FoxPro uses 0x00 0x01 0x00 0x00, little-endian. Blank C is empty text in
// Visual FoxPro but null in FoxPro 2, and dBase IV accepts an O descriptor but throws when it
// reads the value.
INSTANTIATE_TEST_SUITE_P(
    Dialects, DialectValueTest,
    ::testing::Values(
        DialectValueCase{"dBase III reference 0 reads no memo", TDBFFormat::dfdBaseIII, {"M", 'M', 10}, "         0",
                         "null"},
        DialectValueCase{"Codebase reference 0 is null", TDBFFormat::dfCodebase, {"M", 'M', 10}, "         0", "null"},
        DialectValueCase{"HiPer-Six reference without its marker is null", TDBFFormat::dfHiPerSix, {"M", 'M', 10},
                         testing::Le16(0) + std::string(8, '\x01'), "null"},
        DialectValueCase{"dBase IV accepts O but cannot read it", TDBFFormat::dfdBaseIV, {"F", 'O', 8},
                         OrderedDouble(1.5), "Unknown type O"},
        DialectValueCase{"dBase VII reads O", TDBFFormat::dfdBaseVII, {"F", 'O', 8}, OrderedDouble(1.5), "1.5"},
        DialectValueCase{"dBase VII I is big-endian", TDBFFormat::dfdBaseVII, {"F", 'I', 4},
                         std::string("\x80\x00\x01\x00", 4), "256"},
        DialectValueCase{"Visual FoxPro I is little-endian", TDBFFormat::dfVisualFoxPro, {"F", 'I', 4},
                         std::string("\x00\x01\x00\x00", 4), "256"},
        DialectValueCase{"Visual FoxPro blank C is empty text", TDBFFormat::dfVisualFoxPro, {"F", 'C', 3}, "   ",
                         "\"\""},
        DialectValueCase{"FoxPro 2 blank C is null", TDBFFormat::dfFoxPro2, {"F", 'C', 3}, "   ", "null"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ValueTest, LeftAlignedNumberSwitchesTheFieldForLaterRecords) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x03, {{"N", 'N', 5}}).Record({"12   "}).Record({"   34"}).Record({"     "}).Write(path);
  // The first record's "12   " is left-aligned and reads as 12. After it the field is treated
  // differently, so the right-aligned "   34" of the second record comes back null.
  EXPECT_EQ(ReadAll(path), (std::vector<std::vector<std::string>>{{"12"}, {"null"}, {"null"}}));
}

TEST(ValueTest, VisualFoxProNullFlagsAndVariableLengths) {
  // Bits: V takes its length bit (1), then its null bit (2); N takes bit 3; Q its
  // length bit (4).
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  // The hidden _NullFlags byte decides each record. In 0x09, the V and Q length bits make the last
  // byte a length: V is "ab", and Q is the 2 bytes 0x01 0x02. In 0x04, N's null bit makes N null,
  // and V is read whole. In 0x06, the null bits of V and N are set. Q has no nullable flag, so it
  // has no null bit.
  DbfBuilder(0x32, {{"V", 'V', 6, 0, 0x02}, {"N", 'N', 4, 0, 0x02}, {"Q", 'Q', 4}, {"_NullFlags", '0', 1, 0, 0x05}})
      .Record({std::string("ab\0\0\0\x02", 6), "  12", std::string("\x01\x02\0\x02", 4), std::string("\x09", 1)})
      .Record({std::string("abcdef", 6), "  12", std::string("\x01\x02\x03\x04", 4), std::string("\x04", 1)})
      .Record({std::string(6, '\0'), "    ", std::string(4, '\0'), std::string("\x06", 1)})
      .Write(path);
  TDBFData data(std::string(), path);
  data.Prepare();
  EXPECT_TRUE(data.DescribeField(3).hidden);
  EXPECT_TRUE(data.DescribeField(0).nullable);
  EXPECT_FALSE(data.DescribeField(2).nullable);
  auto rows = ReadAll(data);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "\"ab\"");
  EXPECT_EQ(rows[0][1], "12");
  EXPECT_EQ(rows[0][2], "{\"$binary\": {\"base64\": \"AQI=\", \"subType\": \"00\"}}");
  EXPECT_EQ(rows[1][0], "\"abcdef\"");
  EXPECT_EQ(rows[1][1], "null");
  EXPECT_EQ(rows[2][0], "null");
  // The hidden flags field still appears in the rows, as bytes: 0x06 renders as "Bg==".
  EXPECT_EQ(rows[2][3], "{\"$binary\": {\"base64\": \"Bg==\", \"subType\": \"00\"}}");
}

TEST(ValueTest, AllFieldsAsNullableReportsBadValuesAsNull) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x03, {{"D", 'D', 8}}).Record({"2021AB01"}).Write(path);
  DBFReadOptions options;
  options.allFieldsAsNullable = true;
  // With allFieldsAsNullable, a bad date is read as null without throwing, even though
  // ignoreDataErrors is left off.
  EXPECT_EQ(ReadAll(path, options), (std::vector<std::vector<std::string>>{{"null"}}));
}

TEST(ValueTest, CodePageOfTheHeaderAndItsOverride) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  // 0xC8 0xE0 is "Иа" in 1251 and "Čŕ" in 1250.
  DbfBuilder(0x03, {{"C", 'C', 2}}).LanguageDriver(0xC9).Record({"\xC8\xE0"}).Write(path);
  // With no option set, the language driver byte 0xC9 gives code page 1251. Setting codePage
  // replaces the header's choice.
  EXPECT_EQ(ReadAll(path)[0][0], "\"Иа\"");
  DBFReadOptions options;
  options.codePage = TDBFCodePage::dpCentralEuropeanANSI;
  EXPECT_EQ(ReadAll(path, options)[0][0], "\"Čŕ\"");
}

// ---------------------------------------------------------------------------
// Descriptions

TEST(DescribeTest, TypeMappingAndFlags) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x30, {{"NAME", 'C', 10},
                    {"ID", 'I', 4, 0, 0x0C},
                    {"AMOUNT", 'N', 10, 2, 0x02},
                    {"COUNT", 'N', 10},
                    {"PRICE", 'Y', 8},
                    {"WHEN", 'T', 8},
                    {"DAY", 'D', 8},
                    {"OK", 'L', 1},
                    {"NOTE", 'M', 4},
                    {"PIC", 'G', 4},
                    {"RATIO", 'B', 8, 2},
                    {"_NullFlags", '0', 1, 0, 0x05}})
      .Write(path);
  DBFReadOptions options;
  options.identifierCase = TDBFIdentifierCase::icLower;
  TDBFData data(std::string(), path, options);
  data.Prepare();
  using T = TDBFFieldDataType;
  const std::vector<T> types = {T::VarText, T::Int32,    T::Numeric,  T::Int64, T::Currency, T::DateTime,
                                T::Date,    T::Boolean,  T::TextBlob, T::Blob,  T::Double,   T::VarBytes};
  // types is indexed by field position, so it must list one type per descriptor, in order.
  for (int i = 0; i < data.GetFieldCount(); ++i) EXPECT_EQ(data.DescribeField(i).dataType, types[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(data.DescribeField(0).name, "name");
  EXPECT_EQ(data.DescribeField(0).length, 10);
  EXPECT_TRUE(data.DescribeField(1).autoincrement);
  EXPECT_TRUE(data.DescribeField(2).nullable);
  EXPECT_FALSE(data.DescribeField(2).required);
  EXPECT_TRUE(data.DescribeField(3).required);
  // B given 2 decimals is described as 8 + 2 = 10 long.
  EXPECT_EQ(data.DescribeField(10).length, 10);  // B with decimals: length + decimals
  EXPECT_TRUE(data.DescribeField(11).hidden);
  // With icLower the names are lowercased, and GetFieldNo looks up the lowercased name. An unknown
  // name gives -1.
  EXPECT_EQ(data.GetFieldNo("amount"), 2);
  EXPECT_EQ(data.GetFieldNo("missing"), -1);
}

TEST(DescribeTest, DBaseSevenAutoincrementAndDriverName) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  // The driver name DB866RU0 sets code page 866, in which 0xAF 0xE0 reads as "пр". The + value
  // 0x80000001 reads as 1 under the flipped high bit.
  DbfBuilder(0x04, {{"ID", '+', 4}, {"NAME", 'C', 4}}).DriverName("DB866RU0").Record({std::string("\x80\0\0\x01", 4), "\xAF\xE0"}).Write(path);
  TDBFData data(std::string(), path);
  data.Prepare();
  EXPECT_EQ(data.CodePage(), 866);
  EXPECT_TRUE(data.DescribeField(0).autoincrement);
  EXPECT_TRUE(data.DescribeField(0).required);
  EXPECT_EQ(ReadAll(data), (std::vector<std::vector<std::string>>{{"1", "\"пр\""}}));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// dBase VII field properties: a block between the descriptors and the records.
std::string WithProperties(std::string table, const std::vector<std::string>& descriptors, const std::string& values) {
  // The data offset is the little-endian 16-bit value at bytes 8–9.
  const size_t dataOffset = static_cast<uint8_t>(table[8]) | static_cast<uint8_t>(table[9]) << 8;
  // The 16-byte head holds the descriptor count, 16 and twelve zero bytes. Value offsets count
  // from the start of the head.
  std::string block = testing::Le16(static_cast<uint32_t>(descriptors.size())) + testing::Le16(16) + std::string(12, '\0');
  for (const auto& d : descriptors) block += d;
  block += values;
  // The block is inserted where the records began, which moves them back by its size. The data
  // offset in the header is then raised to match.
  table.insert(dataOffset, block);
  table.replace(8, 2, testing::Le16(static_cast<uint32_t>(dataOffset + block.size())));
  return table;
}

// Each property descriptor is 2+2+1+1+1+4+2+2 = 15 bytes. The field number counts from 1, and prop
// is the property type; the test shows that 1 makes a field required and 4 gives a default.
std::string Property(uint32_t field, uint8_t prop, uint32_t dataOffset, uint32_t length) {
  return testing::Le16(0) + testing::Le16(field) + std::string(1, static_cast<char>(prop)) + std::string(1, '\x01') +
         std::string(1, '\x02') + std::string(4, '\0') + testing::Le16(dataOffset) + testing::Le16(length);
}

TEST(DescribeTest, DBaseSevenPropertiesGiveRequiredAndDefaults) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  const std::string table =
      DbfBuilder(0x04, {{"CODE", 'C', 4}, {"CITY", 'C', 6}}).Record({"A1", "Oslo"}).Bytes();
  // Two descriptors of 15 bytes after the 16-byte head: values start at 46.
  testing::WriteFile(path, WithProperties(table, {Property(1, 1, 0, 0), Property(2, 4, 46, 6)}, "Bergen"));
  DBFReadOptions options;
  options.allFieldsAsNullable = true;
  TDBFData data(std::string(), path, options);
  data.Prepare();
  EXPECT_TRUE(data.DescribeField(0).required);
  EXPECT_FALSE(data.DescribeField(1).required);
  EXPECT_TRUE(data.DescribeField(1).hasDefault);
  EXPECT_EQ(data.DescribeField(1).defaultValue, "Bergen");
  EXPECT_EQ(ReadAll(data), (std::vector<std::vector<std::string>>{{"\"A1\"", "\"Oslo\""}}));

  const std::string bad = (dir / "bad.dbf").string();
  testing::WriteFile(bad, WithProperties(table, {Property(1, 9, 0, 0)}, ""));
  // An unknown property type fails Prepare with its number.
  EXPECT_EQ(ErrorOf([&] { TDBFData(std::string(), bad).Prepare(); }), "Unknown prop type 9");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(RecordTest, DataOffsetZeroIsRefusedWithTheDescriptorsLength) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  std::string bytes = DbfBuilder(0x03, {{"A", 'C', 3}}).Record({"abc"}).Bytes();
  bytes[8] = 0;
  bytes[9] = 0;
  testing::WriteFile(path, bytes);
  TDBFData data(std::string(), path);
  // With one field, the descriptors take 32 header bytes + 32 + 1 terminator = 65 bytes. A data
  // offset of 0 is refused, and the message states those 65 bytes.
  EXPECT_EQ(ErrorOf([&] { data.Open(); }),
            "Invalid header length (0): " + path + ": its field descriptors take 65 bytes");
}

}  // namespace
}  // namespace velmora
