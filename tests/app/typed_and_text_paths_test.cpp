// A table's values reach the collection writer typed (as the source declares them) or,
// for the same run with a reader that hides the typed values, as text the writer parses
// with the same declared types. Both must store the same documents: every table of the
// corpus of real tables and our own tables (values at the edges of their types: NaN and
// infinities, currency extremes, dates before 1970 and after 2038, nulls, empty and
// binary memos) is converted both ways into a local MongoDB-compatible server, and the
// two collections are read back with pymongo, an independent client, and compared
// document by document, byte for byte. A table refused wholly is refused alike; refused
// rows are alike in count and in their bad-record lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/convert_item.h"
#include "engine/db_convert_object_factory.h"
#include "engine/engine_test_doubles.h"
#include "engine/mongo_convert_object_factory.h"
#include "engine/session_executor.h"
#include "mongo/mongo_logon.h"
#include "session/convert_session.h"
#include "session/db_source_options.h"
#include "session/requested_session.h"
#include "session/session_object_factory.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "support/corpus.h"
#include "support/server_test.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Rows read from each table, so that the run stays short under the sanitizers: the
// corpus's larger tables are cut to their first rows.
constexpr int kRowsPerTable = 400;
const char kDatabase[] = "typed_text";

// Hands on no typed value: the writer takes every value from its text.
class TextOnlyReader : public TFilterDataReader {
 public:
  using TFilterDataReader::TFilterDataReader;
  bool HasTypedValue(int) override { return false; }
  TypedValue GetTypedValue(int i) override { return TDataReader::GetTypedValue(i); }
};

// The item's source options, but their reader hides its typed values.
class TextOnlySource : public ConvertItemSource {
 public:
  explicit TextOnlySource(ConvertItemSource& inner) : inner_(inner) {}

  void PrepareConvert() override { inner_.PrepareConvert(); }
  TDataReader& DataReader() override {
    TDataReader& reader = inner_.DataReader();
    // The source may set up another reader (a new column selection): wrap that one.
    if (readers_.empty() || &readers_.back()->Inner() != &reader) {
      readers_.push_back(std::make_unique<TextOnlyReader>(reader));
    }
    return *readers_.back();
  }
  void SelectAllColumns() override { inner_.SelectAllColumns(); }
  void ConfigureReader() override { inner_.ConfigureReader(); }
  const std::vector<std::string>& AllColumnNames() const override { return inner_.AllColumnNames(); }
  const TTableStruct* TableStruct() const override { return inner_.TableStruct(); }
  const SampleRowList& SampleRows() const override { return inner_.SampleRows(); }
  int SelectedColumnCount() const override { return inner_.SelectedColumnCount(); }
  int OriginColumnCount() const override { return inner_.OriginColumnCount(); }
  std::string Describe() const override { return inner_.Describe(); }

 private:
  ConvertItemSource& inner_;
  std::vector<std::unique_ptr<TextOnlyReader>> readers_;
};

// The session as the executor runs it, with each item bound to the text-only source.
class TextPathSession : public ExecutableSession {
 public:
  explicit TextPathSession(TConvertSession& session) : session_(session) {}

  int ItemCount() override { return session_.ItemCount(); }
  void ConfigOne(int index) override {
    session_.ConfigOne(index);
    ConvertItemBinding binding = session_.ConvertItem().Binding();
    source_ = std::make_unique<TextOnlySource>(*binding.Source);
    binding.Source = source_.get();
    session_.ConvertItem().Bind(binding);
  }
  std::string SourceText() override { return session_.SourceText(); }
  TConvertItem& ConvertItem() override { return session_.ConvertItem(); }
  void AfterConvertOne(int index) override { session_.AfterConvertOne(index); }
  std::string ItemNoun() override { return session_.ItemNoun(); }
  std::string ItemTableName() override { return session_.ItemTableName(); }
  std::string ItemDestName() override { return session_.ItemDestName(); }
  void DumpRecent() override { session_.DumpRecent(); }

 private:
  TConvertSession& session_;
  std::unique_ptr<TextOnlySource> source_;
};

// What a run showed besides the documents.
struct RunOutcome {
  std::string error;  // the session could not be built
  bool executed = false;
  std::vector<std::string> failedItems;
  int totalRecords = 0;
  int done = 0;
  int errors = 0;
  std::vector<std::string> lines;                          // the run's report and log, without timings
  std::vector<std::pair<std::string, std::string>> files;  // bad-record files: name, contents
};

bool operator==(const RunOutcome& a, const RunOutcome& b) {
  return a.error == b.error && a.executed == b.executed && a.failedItems == b.failedItems &&
         a.totalRecords == b.totalRecords && a.done == b.done && a.errors == b.errors && a.lines == b.lines &&
         a.files == b.files;
}

std::ostream& operator<<(std::ostream& out, const RunOutcome& r) {
  out << "error: " << r.error << "\nexecuted: " << r.executed << ", total " << r.totalRecords << ", done " << r.done
      << ", errors " << r.errors << "\nfailed:";
  for (const auto& item : r.failedItems) out << " [" << item << "]";
  out << "\nreport:\n";
  for (const auto& line : r.lines) out << "  " << line << "\n";
  for (const auto& [name, text] : r.files) out << "file " << name << ":\n" << text << "\n";
  return out;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A table to convert: its folder and its name there.
struct SourceTable {
  fs::path folder;
  std::string name;
};

// Every .dbf file under `root`, in path order.
std::vector<SourceTable> TablesUnder(const fs::path& root) {
  std::vector<SourceTable> tables;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return tables;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".dbf" && it->is_regular_file(ec)) tables.push_back({it->path().parent_path(), it->path().stem().string()});
  }
  std::sort(tables.begin(), tables.end(),
            [](const SourceTable& a, const SourceTable& b) { return a.folder / a.name < b.folder / b.name; });
  return tables;
}

class TypedAndTextPathsTest : public testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(mongo_.Logon().LogonFromParams(
        {{"mongo_host", "127.0.0.1"}, {"mongo_port", std::to_string(Port())}, {"mongo_database", kDatabase}}));
    mongoConvert_.SetConnection(mongo_.Connection());
    SetMongoObjectFactory(&mongo_);
    SetMongoConvertObjectFactory(&mongoConvert_);
  }
  void TearDown() override {
    SetMongoConvertObjectFactory(nullptr);
    SetMongoObjectFactory(nullptr);
    SetSourceObjectFactories(nullptr, nullptr);
  }

  // Logs on to the folder of the tables as the program does (no options but the folder),
  // afresh for each run: what one run learnt of the folder (a damaged table left out of
  // its list) does not reach the other.
  void LogonSource(const fs::path& folder) {
    SetSourceObjectFactories(nullptr, nullptr);
    dbConvert_ = std::make_unique<TDBConvertObjectFactory>();
    db_ = std::make_unique<TDBObjectFactory>("Dbf");
    TLogonParams params{{"dbf_database", folder.string()}};
    if (!dataErrors_.empty()) params["dbf_data_errors"] = dataErrors_;
    db_->Logon().LogonFromParams(params);
    dbConvert_->SetConnection(db_->Connection());
    SetSourceObjectFactories(db_.get(), dbConvert_.get());
  }

  // Converts the table into `collection` (replacing it), through the normal path or with
  // the typed values hidden.
  RunOutcome Convert(const SourceTable& table, const std::string& collection, bool textOnly) {
    RunOutcome outcome;
    testing::LogCapture log;
    // What the run reports, without its timings and with the collection unnamed.
    const auto keep = [&](std::string line) {
      const size_t elapsed = line.find("Elapsed: ");
      if (elapsed != std::string::npos) {
        const size_t end = line.find_first_not_of("0123456789:.", elapsed + 9);
        line.erase(elapsed, (end == std::string::npos ? line.size() : end) - elapsed);
      }
      ReplaceAll(line, collection, "<collection>");
      outcome.lines.push_back(std::move(line));
    };
    LogonSource(table.folder);
    SessionRequest request;
    request.Table = table.name;
    request.Collection = collection;
    request.LoadType = "Replace";
    request.LoadRows = kRowsPerTable;
    std::unique_ptr<TTaskSession> built;
    try {
      built = BuildRequestedSession(sessionFactory_, request);
    } catch (const std::exception& e) {
      outcome.error = e.what();
      ReplaceAll(outcome.error, collection, "<collection>");
      return outcome;
    }
    auto* session = dynamic_cast<TConvertSession*>(built.get());
    if (session == nullptr) {
      outcome.error = "not a conversion session";
      return outcome;
    }
    TextPathSession textPath(*session);
    testing::RecordingOutputer outputer;
    TConvertSessionExecutor executor;
    if (textOnly) {
      executor.SetSession(textPath);
    } else {
      executor.SetSession(*session);
    }
    executor.SetOutputer(outputer);
    outcome.executed = executor.Execute();
    outcome.failedItems = executor.FailedItems();
    outcome.totalRecords = executor.TotalRecords();
    outcome.done = executor.Converter().Status().Done;
    outcome.errors = executor.Converter().Status().Errors;
    for (const std::string& line : outputer.lines) keep(line);
    // The log's warnings and errors (a debug line may name the reader's class).
    for (const std::string& line : log.lines) {
      if (line.rfind("[debug]", 0) != 0) keep(line);
    }
    outcome.files = TakeBadFiles();
    return outcome;
  }

  // Converts every table both ways, expects the runs alike, and compares the collection
  // pairs through pymongo in one go.
  void ExpectSameDocuments(const std::vector<SourceTable>& tables, const std::string& prefix) {
    std::vector<std::string> pairs;
    std::map<std::string, std::string> tableOf;  // typed collection -> table, for the report
    for (size_t i = 0; i < tables.size(); ++i) {
      const SourceTable& table = tables[i];
      SCOPED_TRACE((table.folder / table.name).string());
      const std::string typed = prefix + std::to_string(i) + "_typed";
      const std::string text = prefix + std::to_string(i) + "_text";
      const RunOutcome typedRun = Convert(table, typed, false);
      const RunOutcome textRun = Convert(table, text, true);
      EXPECT_EQ(typedRun, textRun);
      // A table refused wholly stored nothing either way.
      if (!typedRun.error.empty() || !textRun.error.empty()) continue;
      pairs.push_back(std::string(kDatabase) + "." + typed);
      pairs.push_back(std::string(kDatabase) + "." + text);
      tableOf[std::string(kDatabase) + "." + typed] = (table.folder / table.name).string();
    }
    if (pairs.empty()) return;
    std::string report;
    // The typed path keeps every digit of a double; the text path keeps the 15 digits its
    // text shows.
    const bool same = SameDocuments(pairs, true, &report, true);
    for (const auto& [collection, table] : tableOf) {
      if (report.find("DIFFER " + collection + " ") != std::string::npos) {
        ADD_FAILURE() << table << ": the typed and the text path stored different documents";
      }
    }
    EXPECT_TRUE(same) << report;
  }

  TMongoObjectFactory mongo_;
  TMongoConvertObjectFactory mongoConvert_;
  std::string dataErrors_;  // the logon's dbf_data_errors; empty: the default
  std::unique_ptr<TDBObjectFactory> db_;
  std::unique_ptr<TDBConvertObjectFactory> dbConvert_;
  TConvertSessionObjectFactory sessionFactory_;
};

// The copies of real tables in the repository and the rest of the corpus.
class TypedAndTextPathsCorpusTest : public TypedAndTextPathsTest,
                                    public ::testing::WithParamInterface<testing::Corpus> {};

TEST_P(TypedAndTextPathsCorpusTest, CorpusTablesGiveTheSameDocuments) {
  VELMORA_REQUIRE_CORPUS(GetParam());
  std::vector<SourceTable> tables;
  for (const fs::path& relative : testing::CorpusFiles(GetParam())) {
    const fs::path table = testing::CorpusDir(GetParam()) / relative;
    tables.push_back({table.parent_path(), table.stem().string()});
  }
  ASSERT_FALSE(tables.empty());
  ExpectSameDocuments(tables, "corpus");
}

INSTANTIATE_TEST_SUITE_P(Corpora, TypedAndTextPathsCorpusTest,
                         ::testing::Values(testing::Corpus::InRepository, testing::Corpus::Shared),
                         [](const auto& info) { return testing::CorpusName(info.param); });

// Our own tables: values at the edges of their types (vfpedges) and values that cannot be
// read (badvalues), the other Visual FoxPro, dBase VII and memo forms, code pages, and
// damaged tables that are refused. Unreadable values are stored as null, or, with
// dbf_data_errors=refuse, their rows are refused into the bad-record file.
TEST_F(TypedAndTextPathsTest, OwnTablesGiveTheSameDocuments) {
  const std::vector<SourceTable> tables = TablesUnder(fs::path(VELMORA_TEST_DATA_DIR) / "dbf");
  ASSERT_FALSE(tables.empty());
  ExpectSameDocuments(tables, "own");
}

TEST_F(TypedAndTextPathsTest, OwnTablesRefusingRowsWithUnreadableValuesRefuseTheSameRows) {
  const std::vector<SourceTable> tables = TablesUnder(fs::path(VELMORA_TEST_DATA_DIR) / "dbf");
  ASSERT_FALSE(tables.empty());
  dataErrors_ = "refuse";
  ExpectSameDocuments(tables, "refuse");
}

}  // namespace
}  // namespace velmora
