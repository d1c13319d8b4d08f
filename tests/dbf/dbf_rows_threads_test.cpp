// `velmora-dbf rows` on several threads writes the same bytes, messages and exit code as
// on one thread: over the real tables of the corpus and over generated tables whose records are
// deleted, undecodable or missing, with chunks small enough that every table is cut
// into many.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbf_builder.h"
#include "dbf_test_util.h"
#include "support/corpus.h"
#include "support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& path) {
  std::string out = "'";
  for (char c : path) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

// The argument sets every table is read with.
const std::vector<std::string>& Variants() {
  static const std::vector<std::string> variants = {"--format jsonl", "--format csv", "--format jsonl --deleted",
                                                    "--format csv --strict"};
  return variants;
}

void ExpectSameOnThreads(const std::string& table) {
  for (const std::string& variant : Variants()) {
    SCOPED_TRACE(variant);
    const std::string args = "rows " + Quoted(table) + " " + variant;
    const ToolRun one = Tool(args + " --threads 1");
    const ToolRun many = Tool(args + " --threads 3 --chunk-records 3");
    EXPECT_EQ(many.code, one.code);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
  }
}

class RowsThreadsFixtureTest : public ::testing::TestWithParam<CorpusTable> {};

TEST_P(RowsThreadsFixtureTest, WritesWhatOneThreadWrites) {
  VELMORA_REQUIRE_CORPUS(GetParam().corpus);
  ExpectSameOnThreads(GetParam().Path().string());
}

INSTANTIATE_TEST_SUITE_P(InRepository, RowsThreadsFixtureTest, ::testing::ValuesIn(CorpusTables(Corpus::InRepository)),
                         CorpusTableName);
INSTANTIATE_TEST_SUITE_P(Shared, RowsThreadsFixtureTest, ::testing::ValuesIn(CorpusTables(Corpus::Shared)),
                         CorpusTableName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RowsThreadsFixtureTest);

// Generated tables: 100 records of text, number, date and logical fields.
struct GeneratedCase {
  const char* name;
  int badDateAt;        // record whose date cannot be read (-1: none)
  int64_t headerCount;  // the record count the header claims (-1: the records written)
};

class RowsThreadsGeneratedTest : public ::testing::TestWithParam<GeneratedCase> {};

TEST_P(RowsThreadsGeneratedTest, WritesWhatOneThreadWrites) {
  const GeneratedCase& c = GetParam();
  DbfBuilder builder(0x03, {{"NAME", 'C', 12}, {"QTY", 'N', 6}, {"BORN", 'D', 8}, {"OK", 'L', 1}});
  for (int i = 0; i < 100; ++i) {
    const std::string date = i == c.badDateAt ? "2024x3y1" : "20" + std::to_string(10 + i % 15) + "0615";
    builder.Record({"name " + std::to_string(i), std::to_string(i * 7), date, i % 2 ? "T" : "F"}, i % 9 == 4);
  }
  if (c.headerCount >= 0) builder.RecordCount(c.headerCount);
  TempDir dir;
  const std::string table = (dir / "gen.dbf").string();
  builder.Write(table);
  ExpectSameOnThreads(table);
}

INSTANTIATE_TEST_SUITE_P(Tables, RowsThreadsGeneratedTest,
                         ::testing::Values(GeneratedCase{"plain_with_deleted_records", -1, -1},
                                           GeneratedCase{"undecodable_date_mid_table", 50, -1},
                                           GeneratedCase{"header_counts_more_records", -1, 130},
                                           GeneratedCase{"header_counts_fewer_records", 7, 40}),
                         [](const ::testing::TestParamInfo<GeneratedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::testing
