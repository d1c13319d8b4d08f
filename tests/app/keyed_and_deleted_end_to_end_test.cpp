// Keyed loads and deleted rows as a user runs them: the program converts real tables of
// other projects (copied into the repository) and tables of our own, where they lie,
// into a local MongoDB-compatible server, and the collections are read back with
// pymongo, an independent client.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/server_test.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(VELMORA_BINARY_DIR) + "/src/velmora";
const fs::path kCorpus = testing::CorpusDir(testing::Corpus::InRepository);
const fs::path kOwnTables = fs::path(VELMORA_TEST_DATA_DIR) / "dbf";

class ConversionEndToEndTest : public testing::ServerTest {
 protected:
  // Runs the program on the tables of a folder into `database`; its exit code.
  int Run(const fs::path& folder, const std::string& database, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{kProgram, "logfile=" + log_.string(), "dbf_database=" + folder.string()};
    for (const std::string& logon : MongoLogon(database)) arguments.push_back(logon);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return testing::RunProgram(arguments, output_.string());
  }

  // What pymongo finds in a collection: "<documents> <documents with field = true>
  // <documents with field of another value>".
  std::string Counts(const std::string& database, const std::string& collection, const std::string& field) {
    const std::string script =
        "import sys, pymongo\n"
        "c = pymongo.MongoClient('127.0.0.1', int(sys.argv[1]))[sys.argv[2]][sys.argv[3]]\n"
        "f = sys.argv[4]\n"
        "print(c.count_documents({}), c.count_documents({f: True}),"
        " c.count_documents({f: {'$exists': True, '$ne': True}}))\n";
    return Pymongo(script, {database, collection, field});
  }

  std::string Diagnostics() const { return testing::FileBytes(output_) + testing::FileBytes(log_); }
};

// Tables with rows marked as deleted.
struct DeletedRowsCase {
  const char* name;
  fs::path folder;
  const char* table;
  int live;     // rows not deleted (the peer readers' record_count)
  int deleted;  // deleted_count
};

class IncludeDeletedTest : public ConversionEndToEndTest, public ::testing::WithParamInterface<DeletedRowsCase> {};

TEST_P(IncludeDeletedTest, DeletedRowsAreConvertedMarkedOnlyOnRequest) {
  const DeletedRowsCase& c = GetParam();
  const std::string database = std::string("deleted_") + c.name;
  const std::string expectedAll =
      std::to_string(c.live + c.deleted) + " " + std::to_string(c.deleted) + " 0";
  ASSERT_EQ(Run(c.folder, database, {std::string("table=") + c.table, "collection=with", "include_deleted=yes"}),
            0)
      << Diagnostics();
  EXPECT_EQ(Counts(database, "with", "_deleted"), expectedAll);

  ASSERT_EQ(Run(c.folder, database,
                {std::string("table=") + c.table, "collection=named", "include_deleted=yes", "deleted_field=gone"}),
            0)
      << Diagnostics();
  EXPECT_EQ(Counts(database, "named", "gone"), expectedAll);

  ASSERT_EQ(Run(c.folder, database, {std::string("table=") + c.table, "collection=without"}), 0)
      << Diagnostics();
  EXPECT_EQ(Counts(database, "without", "_deleted"), std::to_string(c.live) + " 0 0");
}

INSTANTIATE_TEST_SUITE_P(
    Tables, IncludeDeletedTest,
    ::testing::Values(DeletedRowsCase{"DBase3OneOfThree", kCorpus / "olemb__dbfread/files", "people", 2, 1},
                      DeletedRowsCase{"DBase3WithMemoOneDeleted", kCorpus / "DANS-KNAW__dans-dbf-lib/dbase3plus_cars_del",
                                      "cars", 3, 1},
                      DeletedRowsCase{"DBase3WithMemoAllDeleted", kCorpus / "DANS-KNAW__dans-dbf-lib/dbase3plus_cars_del2",
                                      "cars", 0, 4},
                      DeletedRowsCase{"VisualFoxProMemo", kCorpus / "yortus__DBFFile/fixtures", "vfp9_30_memo", 2, 1},
                      DeletedRowsCase{"VisualFoxProWithIndex", kOwnTables, "vfpindexed", 3, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Keyed loads by arguments: loading again changes nothing.
TEST_F(ConversionEndToEndTest, UpsertAndMergeTwiceGiveTheCollectionOfOnce) {
  for (const char* load : {"Upsert", "Merge"}) {
    const std::string database = std::string("keyed_") + load;
    const std::vector<std::string> arguments{"table=people", "collection=people", std::string("load=") + load,
                                             "key_fields=NAME"};
    fs::remove(log_);
    ASSERT_EQ(Run(kCorpus / "olemb__dbfread/files", database, arguments), 0) << Diagnostics();
    EXPECT_NE(testing::FileBytes(log_).find("Collection people: 2 document(s) inserted, 0 "), std::string::npos)
        << testing::FileBytes(log_);
    fs::remove(log_);
    ASSERT_EQ(Run(kCorpus / "olemb__dbfread/files", database, arguments), 0) << Diagnostics();
    // Whether an equal document counts as changed or unchanged is the server's word.
    EXPECT_NE(testing::FileBytes(log_).find("Collection people: 0 document(s) inserted, "), std::string::npos)
        << testing::FileBytes(log_);
    EXPECT_EQ(Counts(database, "people", "_deleted"), "2 0 0") << load;
  }
}

// A dry run sends nothing (no drop, no document) and refuses the rows a real run refuses.
TEST_F(ConversionEndToEndTest, DryRunWritesNothingAndRefusesWhatARunRefuses) {
  const fs::path folder = kCorpus / "yellowfeather__DbfDataReader/fixtures";
  // A collection a Replace load would drop.
  ASSERT_EQ(Run(folder, "dry", {"table=dbase_03", "collection=kept"}), 0) << Diagnostics();
  const std::vector<std::string> replace{"table=dbase_03", "collection=kept", "load=Replace", "dry_run=yes"};
  fs::remove(log_);
  ASSERT_EQ(Run(folder, "dry", replace), 0) << Diagnostics();
  EXPECT_EQ(Counts("dry", "kept", "_deleted"), "12 0 0");
  EXPECT_NE(testing::FileBytes(log_).find("Dry run into collection kept: 12 row(s) would be written; nothing was sent"),
            std::string::npos)
      << testing::FileBytes(log_);
  EXPECT_NE(testing::FileBytes(log_).find("Field Point_ID would store: string 12"), std::string::npos) << testing::FileBytes(log_);
  EXPECT_NE(testing::FileBytes(log_).find("Field Std_Dev would store: double 2, null 10"), std::string::npos)
      << testing::FileBytes(log_);

  // Rows without a key value are refused (exit code 3), in the dry run as in the run.
  const std::vector<std::string> keyed{"table=dbase_03", "collection=keyed", "load=Upsert", "key_fields=Std_Dev"};
  std::vector<std::string> dry = keyed;
  dry.push_back("dry_run=yes");
  TakeBadFiles();
  EXPECT_EQ(Run(folder, "dry", dry), 3) << Diagnostics();
  const auto dryRefusals = TakeBadFiles();
  EXPECT_EQ(Counts("dry", "keyed", "_deleted"), "0 0 0");
  EXPECT_EQ(Run(folder, "dry", keyed), 3) << Diagnostics();
  const auto refusals = TakeBadFiles();
  ASSERT_EQ(refusals.size(), 1u);
  // The dry run keeps its refusals in a file of its own, beside the run's.
  ASSERT_EQ(dryRefusals.size(), 1u);
  EXPECT_EQ(dryRefusals[0].first, "dbase_03_dryrun_bad.csv");
  EXPECT_EQ(refusals[0].first, "dbase_03_bad.csv");
  EXPECT_EQ(dryRefusals[0].second, refusals[0].second);
  EXPECT_EQ(std::count(refusals[0].second.begin(), refusals[0].second.end(), '\n'), 10) << refusals[0].second;
  EXPECT_EQ(Counts("dry", "keyed", "_deleted"), "2 0 0");
}

TEST_F(ConversionEndToEndTest, KeyedLoadWithoutKeySaysWhatToGive) {
  // This table has no index: nothing names its key.
  EXPECT_EQ(Run(kCorpus / "olemb__dbfread/files", "keyed_nokey", {"table=people", "load=Upsert"}), 1)
      << Diagnostics();
  EXPECT_NE(Diagnostics().find("needs the fields that identify a document: give KeyFields (key_fields=A,B)"),
            std::string::npos)
      << Diagnostics();
  EXPECT_EQ(Counts("keyed_nokey", "people", "_deleted"), "0 0 0");
}

}  // namespace
}  // namespace velmora
