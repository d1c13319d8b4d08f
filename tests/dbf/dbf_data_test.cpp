// TDBFData: options, data error counting, files past 4 GiB.

#include "dbf/dbf_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dbf/dbf_dbase.h"
#include "dbf_builder.h"
#include "dbf_test_util.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::DbfBuilder;
using testing::ErrorOf;
using testing::ReadAll;
using testing::TempDir;

// SetOption takes both the option name and its value as text and reports a bad name or value by
// returning false. Booleans take "True", "1" and "false" here, but not "maybe". The DBFFormat
// value must be an exact enum name such as "dfVisualFoxPro". DBFFormatFromName also accepts
// "dbase3" or a name without the df prefix.
TEST(DataTest, OptionsByName) {
  DBFReadOptions options;
  EXPECT_TRUE(options.SetOption("DBFFormat", "dfVisualFoxPro"));
  EXPECT_EQ(options.dbfFormat, TDBFFormat::dfVisualFoxPro);
  EXPECT_TRUE(options.SetOption("CodePage", "dpCyrillicDOS"));
  EXPECT_EQ(CodePageOf(options.codePage), 866);
  // A number given as CodePage is kept in codePageNumber. A name such as dpCyrillicDOS goes to
  // codePage instead, and CodePageOf maps that one to 866.
  EXPECT_TRUE(options.SetOption("CodePage", "1250"));
  EXPECT_EQ(options.codePageNumber, 1250);
  EXPECT_TRUE(options.SetOption("IgnoreDataErrors", "True"));
  EXPECT_TRUE(options.ignoreDataErrors);
  EXPECT_TRUE(options.SetOption("IgnoreMetadataErrors", "1"));
  EXPECT_TRUE(options.ignoreMetadataErrors);
  EXPECT_TRUE(options.SetOption("AllFieldsAsNullable", "false"));
  EXPECT_TRUE(options.SetOption("IdentifierCase", "icUpper"));
  EXPECT_EQ(options.identifierCase, TDBFIdentifierCase::icUpper);
  EXPECT_TRUE(options.SetOption("ConnectMode", "cmExclusive"));
  EXPECT_TRUE(options.SetOption("IndexOnReading", "ikLocal"));
  EXPECT_FALSE(options.SetOption("DBFFormat", "dfNothing"));
  EXPECT_FALSE(options.SetOption("IgnoreDataErrors", "maybe"));
  EXPECT_FALSE(options.SetOption("NoSuchOption", "1"));
  EXPECT_EQ(DBFFormatFromName("dbase3"), TDBFFormat::dfdBaseIII);
  EXPECT_EQ(DBFFormatFromName("VisualFoxPro"), TDBFFormat::dfVisualFoxPro);
  EXPECT_STREQ(DBFFormatName(TDBFFormat::dfClipper), "dfClipper");
}

// The version byte 0x03 would detect as dBase III, but a format set in the options is kept as the
// table's dialect.
TEST(DataTest, ExplicitDialectWinsOverDetection) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x03, {{"A", 'C', 2}}).Record({"ab"}).Write(path);
  DBFReadOptions options;
  options.dbfFormat = TDBFFormat::dfFoxPro2;
  TDBFData data(std::string(), path, options);
  data.Prepare();
  EXPECT_EQ(data.GetDBFFormat(), TDBFFormat::dfFoxPro2);
  // Given an argument, GetDBFFormat answers with that dialect and not with the table's own.
  EXPECT_EQ(data.GetDBFFormat(TDBFFormat::dfClipper), TDBFFormat::dfClipper);
}

// Three values fail here: both fields of the second record, then the month 13 of the third. Each
// one is read as null and counted, so the count is 3. LastDataError keeps only the most recent
// message, which comes from the third record's date.
TEST(DataTest, BadValuesAreCountedUnderIgnoreDataErrors) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x03, {{"D", 'D', 8}, {"N", 'N', 4}})
      .Record({"20200101", "  12"})
      .Record({"2020XX01", "1x2 "})
      .Record({"20201301", "  13"})
      .Write(path);
  DBFReadOptions options;
  options.ignoreDataErrors = true;
  TDBFData data(std::string(), path, options);
  auto rows = ReadAll(data);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"null", "null"}));
  EXPECT_EQ(rows[2][0], "null");
  EXPECT_EQ(data.DataErrorCount(), 3);
  EXPECT_EQ(data.LastDataError(), "Invalid date in the field \"D\"");
}

TEST(DataTest, ReadsRecordsPastFourGigabytes) {
  // A sparse file: 5,000,000 records of 1000 bytes, only the last one written.
  TempDir dir;
  const std::string path = (dir / "big.dbf").string();
  const int64_t count = 5000000;
  // A character field of 999 bytes: its length's high byte in the decimal count.
  DbfBuilder builder(0x03, {{"NAME", 'C', 999 % 256, 999 / 256}});
  // Without the end mark, nothing follows the records, so the last record ends the file.
  builder.RecordCount(count).RecordLength(1000).EndMark(false);
  const std::string header = builder.Bytes();
  testing::WriteFile(path, header);
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string record = " last record";
  // The first byte of the record, a space, is the deleted flag. The field's 999 bytes are "last
  // record" padded with blanks, and the padding is trimmed on reading.
  record.resize(1000, ' ');
  // The header plus 4,999,999 records of 1000 bytes puts the offset near 5,000,000,000, past 2^32
  // = 4,294,967,296. Any 32-bit offset arithmetic in the reader would therefore land on the wrong
  // record.
  const off_t offset = static_cast<off_t>(header.size()) + static_cast<off_t>(count - 1) * 1000;
  ASSERT_GT(offset, off_t{1} << 32);
  ASSERT_EQ(::pwrite(fd, record.data(), record.size(), offset), static_cast<ssize_t>(record.size()));
  ::close(fd);

  TDBFData data(std::string(), path);
  data.Open();
  EXPECT_EQ(data.GetRecordCount(), count);
  // Bookmarks count from 1, so the bookmark equal to the record count is the last record.
  data.GotoBookmark(count);
  DBFValue value;
  data.GetFieldValue(0, value);
  EXPECT_EQ(value.data, "last record");
}

// GetFieldValue needs a current record: before the first Next it throws. Field indexes count from
// 0, so with one field both 1 and -1 are refused.
TEST(DataTest, FieldNumbersOutOfRangeAreRefused) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x03, {{"A", 'C', 2}}).Record({"ab"}).Write(path);
  TDBFData data(std::string(), path);
  data.Open();
  DBFValue value;
  EXPECT_EQ(ErrorOf([&] { data.GetFieldValue(0, value); }), "No current record");
  ASSERT_TRUE(data.Next());
  EXPECT_EQ(ErrorOf([&] { data.GetFieldValue(1, value); }), "Field index 1 out of range");
  EXPECT_EQ(ErrorOf([&] { data.GetFieldValue(-1, value); }), "Field index -1 out of range");
}

}  // namespace
}  // namespace velmora
