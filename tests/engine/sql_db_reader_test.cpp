/*
 * Exercises TSqlDBReader over small DBF tables in a temporary source folder. Each fixture test
 * connects to the folder, builds readers through TDBConvertObjectFactory and walks rows with Open,
 * NotEof, Next and GotoIndex. The tests pin how the fetch size comes from the application config
 * and how row positions only move forward. They also pin which message each unusable query raises,
 * how descriptions and bad-record file names are built, and how values are handed on both as text
 * and as typed values. A corpus-driven case checks that text rebuilt later from a kept typed value
 * equals the reader's own text.
 */
#include "engine/sql_db_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../source/source_test_folder.h"
#include "engine/db_convert_object_factory.h"
#include "platform/app_config.h"
#include "source/db_connection.h"
#include "source/db_query.h"
#include "support/corpus.h"

namespace velmora {
namespace {

using testing::SourceFolder;

// Each test gets a fresh source folder and connection, and the factory is bound to that connection
// before TableReader asks it for any reader.
class SqlDBReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = folder_.Connect();
    factory_.SetConnection(*connection_);
  }
  // Without this reset, the read-buffer cases would leak their AppConfig setting into later tests.
  void TearDown() override { ResetAppConfig(); }

  // Store type and table name stay Table and CUSTOMER whatever SQL is passed, so Description and
  // BadFileName keep naming CUSTOMER even when the SQL reads BIG or BYTES.
  std::unique_ptr<TSqlDBReader> TableReader(const std::string& sql = "select * from [CUSTOMER]") {
    auto reader = factory_.CreateReader();
    reader->SetSourceStoreType("Table");
    reader->SetTableName("CUSTOMER");
    reader->SetSql(sql);
    return reader;
  }

  // Members are destroyed in reverse order, so factory_ goes before the connection it was handed,
  // and that goes before the folder holding the tables.
  SourceFolder folder_;
  std::unique_ptr<TDBConnection> connection_;
  TDBConvertObjectFactory factory_;
};

// configured is written to AppConfig::ReadBuffer; used is the rows-per-block the reader and its
// query must then report.
struct ReadBufferCase {
  int configured;
  int used;
};

class ReadBufferTest : public SqlDBReaderTest, public ::testing::WithParamInterface<ReadBufferCase> {};

// The reader reports its block size before Open, and after Open its query must report the same
// value.
TEST_P(ReadBufferTest, ReaderFetchesTheConfiguredRowsPerBlock) {
  AppConfig config;
  config.ReadBuffer = GetParam().configured;
  SetAppConfig(config);
  auto reader = TableReader();
  EXPECT_EQ(reader->FetchRows(), GetParam().used);
  reader->Open();
  EXPECT_EQ(reader->Query()->FetchRows(), GetParam().used);
}

// 1, 200 and 65535 are kept as given, while 0, -3 and 70000 all fall back to 50.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadBufferTest,
                         ::testing::Values(ReadBufferCase{200, 200}, ReadBufferCase{0, 50},
                                           ReadBufferCase{-3, 50}, ReadBufferCase{70000, 50},
                                           ReadBufferCase{65535, 65535}, ReadBufferCase{1, 1}));

// RowIndex is 1-based: 0 before Open, 1 on the first row, and 4 (one past the three rows) once
// NotEof turns false. Close drops the result so both counts read 0, and a new Open starts again at
// the first row.
TEST_F(SqlDBReaderTest, ReadsRowsAsTextAndForgetsThemWhenClosed) {
  auto reader = TableReader();
  EXPECT_EQ(reader->RowIndex(), 0);
  EXPECT_EQ(reader->PositionText(), " Row 0");
  reader->Open();
  EXPECT_EQ(reader->RowIndex(), 1);
  EXPECT_EQ(reader->RecordCount(), 3);
  EXPECT_EQ(reader->ColumnCount(), 7);
  EXPECT_EQ(reader->ColumnName(2), "BALANCE");
  std::vector<std::string> names;
  for (; reader->NotEof(); reader->Next()) names.emplace_back(reader->Value(0));
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Bob", "Carol"}));
  EXPECT_EQ(reader->RowIndex(), 4);
  reader->Close();
  EXPECT_EQ(reader->RecordCount(), 0);
  EXPECT_EQ(reader->ColumnCount(), 0);
  reader->Open();
  EXPECT_EQ(reader->RecordCount(), 3);
  EXPECT_EQ(reader->Value(1), "Berlin");
}

TEST_F(SqlDBReaderTest, GotoIndexStepsForwardOnly) {
  // Twelve rows, N1 to N12, with a block size of 5 make GotoIndex cross fetch blocks; target 11
  // lies in the third block.
  testing::SqlTestTable big = testing::CustomerTable();
  big.records.clear();
  for (int i = 1; i <= 12; ++i) big.records.push_back({{"N" + std::to_string(i), "", "", std::to_string(i)}});
  testing::WriteSqlTestTable((folder_ / "big.dbf").string(), big);
  auto reader = TableReader("select * from [BIG]");
  reader->SetFetchRows(5);
  reader->Open();
  reader->GotoIndex(5);
  EXPECT_EQ(reader->RowIndex(), 5);
  EXPECT_EQ(reader->Value(0), "N5");
  // A target behind the current row is ignored; the reader does not reopen the query.
  reader->GotoIndex(3);
  EXPECT_EQ(reader->RowIndex(), 5);
  reader->GotoIndex(11);
  EXPECT_EQ(reader->Value(0), "N11");
  // A target past the last row stops at end of data, with RowIndex 13, one past the 12 rows.
  reader->GotoIndex(100);
  EXPECT_FALSE(reader->NotEof());
  EXPECT_EQ(reader->RowIndex(), 13);
}

// Three distinct messages: a reader never opened reports an inactive query, a default-built reader
// has no query at all, and an opened empty result already moved past its end reports that end.
TEST_F(SqlDBReaderTest, GotoFirstRowWithoutAUsableQueryNamesWhy) {
  auto reader = TableReader();
  try {
    reader->GotoIndex(1);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Query is not active");
  }
  TSqlDBReader bare;
  try {
    bare.GotoIndex(1);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Query is nil");
  }
  auto empty = TableReader("select * from [CUSTOMER] where 1=0");
  empty->Open();
  empty->Next();
  try {
    empty->GotoIndex(1);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Query is end");
  }
}

// For a Table source, OpenFirst(n) limits the result to n rows, capped by what exists (10 still
// gives 3). For a Query source the limit is not applied, so OpenFirst(1) returns all 3 rows.
TEST_F(SqlDBReaderTest, OpenFirstReadsTheSampleRows) {
  auto reader = TableReader();
  reader->OpenFirst(2);
  EXPECT_EQ(reader->RecordCount(), 2);
  EXPECT_EQ(reader->ColumnCount(), 7);
  EXPECT_EQ(reader->Value(0), "Alice");
  reader->Close();
  reader->OpenFirst(10);
  EXPECT_EQ(reader->RecordCount(), 3);

  auto query = TableReader();
  query->SetSourceStoreType("Query");
  query->OpenFirst(1);
  EXPECT_EQ(query->RecordCount(), 3);

  auto missing = TableReader("select * from [NOSUCH]");
  EXPECT_THROW(missing->OpenFirst(10), std::exception);
}

// The table description is schema-qualified once a schema is set, and the bad-record file name is
// the lower-cased table name plus _bad.csv.
TEST_F(SqlDBReaderTest, DescriptionsAndBadFileName) {
  auto reader = TableReader();
  EXPECT_EQ(reader->Description(), "From Table: CUSTOMER");
  reader->SetSchema("S");
  EXPECT_EQ(reader->Description(), "From Table: S.CUSTOMER");
  EXPECT_EQ(std::filesystem::path(reader->BadFileName()).filename(), "customer_bad.csv");

  // The statement is 7 + 280 + 18 = 305 characters, so it is shown as its first 40 and last 20
  // characters around a marker, while select 1 is shown whole.
  std::string sql = "select " + std::string(280, 'x') + " from [CUSTOMER] a";
  ASSERT_GT(sql.size(), 256u);
  reader->SetSourceStoreType("Query");
  reader->SetSql(sql);
  EXPECT_EQ(reader->Description(),
            "From Query: " + sql.substr(0, 40) + "   ......   " + sql.substr(sql.size() - 20));
  reader->SetSql("select 1");
  EXPECT_EQ(reader->Description(), "From Query: select 1");
}

// Bytes 0x0A and 0xFF read as the text 0AFF: two upper-case hex digits per byte, high nibble
// first.
TEST_F(SqlDBReaderTest, BytesFieldsReadAsUpperCaseHex) {
  testing::SqlTestTable table;
  table.version = 0x30;
  table.fields = {{"B", 'Q', 2, 0}};
  table.records = {{{std::string("\x0A\xFF", 2)}}};
  testing::WriteSqlTestTable((folder_ / "bytes.dbf").string(), table);
  auto reader = TableReader("select * from [BYTES]");
  reader->Open();
  ASSERT_TRUE(reader->NotEof());
  EXPECT_EQ(reader->Value(0), "0AFF");
}

// A text memo whose contents the table reader found to be bytes reaches the
// writer as bytes (hex digits, marked binary); a text memo stays text.
TEST_F(SqlDBReaderTest, TextMemoHoldingBytesIsBinary) {
  // The memo table is usable only with both its table file and its memo file copied into the
  // folder.
  for (const char* file : {"binarymemo.dbf", "binarymemo.fpt"}) {
    std::filesystem::copy_file(std::filesystem::path(VELMORA_TEST_DATA_DIR) / "dbf" / file, folder_ / file);
  }
  // The first statement is read straight from the table and the second through the SQL engine.
  // DATA's position may differ between them, hence the lookup of data and the check on the other
  // column, 1 - data.
  for (const char* sql : {"select * from [BINARYMEMO]", "select [DATA], [ID] from [BINARYMEMO] where [ID] <> ''"}) {
    auto reader = TableReader(sql);
    reader->Open();
    const int data = reader->ColumnName(0) == "DATA" ? 0 : 1;
    ASSERT_TRUE(reader->NotEof()) << sql;
    EXPECT_FALSE(reader->IsBinaryValue(data)) << sql;
    EXPECT_EQ(reader->Value(data), "plain text") << sql;
    reader->Next();
    ASSERT_TRUE(reader->NotEof()) << sql;
    EXPECT_TRUE(reader->IsBinaryValue(data)) << sql;
    EXPECT_EQ(reader->Value(data), "524553000102FF0064617461") << sql;
    EXPECT_FALSE(reader->IsBinaryValue(1 - data)) << sql;
  }
}

// With ToSeparateFile set, Value still yields the memo text while FilteredValue yields the path of
// a file holding it. Columns that are not large objects come through FilteredValue unchanged.
TEST_F(SqlDBReaderTest, LargeObjectsGoToFilesWhenAsked) {
  TLobUnloadSettings lob;
  lob.ToSeparateFile = true;
  lob.FolderRoot = (folder_ / "lobs").string();
  // With two files per folder, the file for row 3 already lands in the second folder, 00000001,
  // and each file is named by row number and column.
  lob.FolderFileCount = 2;
  auto reader = TableReader();
  reader->SetLobOptions(&lob);
  reader->Open();
  EXPECT_EQ(reader->Value(6), "first note");
  const std::string path(reader->FilteredValue(6));
  EXPECT_EQ(path, (folder_ / "lobs" / "00000000" / "00000001.NOTES.blob").string());
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "first note");
  EXPECT_EQ(reader->FilteredValue(0), "Alice");
  reader->GotoIndex(3);
  EXPECT_EQ(std::string(reader->FilteredValue(6)),
            (folder_ / "lobs" / "00000001" / "00000003.NOTES.blob").string());
}

// A typed value as "<kind>:<payload>" (bytes in hex).
std::string Typed(const TypedValue& v) {
  std::string out = std::string(TypedValueKindName(v.kind)) + ":";
  switch (v.kind) {
    // Int64 and DateTime both carry their value in integer, so a DateTime prints as a number of
    // units, not as a calendar date.
    case TypedValue::Kind::Int64:
    case TypedValue::Kind::DateTime:
      return out + std::to_string(v.integer);
    case TypedValue::Kind::Double: {
      // Default stream formatting keeps up to six significant digits, which prints 12.5 as 12.5.
      std::ostringstream text;
      text << v.number;
      return out + text.str();
    }
    case TypedValue::Kind::Boolean:
      return out + (v.boolean ? "true" : "false");
    case TypedValue::Kind::Bytes: {
      static const char kHex[] = "0123456789ABCDEF";
      // Each byte becomes two digits, high nibble then low nibble: 0x0A gives 0A and 0xFF gives
      // FF.
      for (unsigned char c : v.data) out += {kHex[c >> 4], kHex[c & 15]};
      return out;
    }
    default:
      // Text, Null and any other kind print their data; the tests below expect a Null to print as
      // Null: alone.
      return out + std::string(v.data);
  }
}

// Columns of a table are typed by their declared type; Value keeps the text the
// text writers and the bad-record file take.
TEST_F(SqlDBReaderTest, DeclaredColumnsHandOnTypedValuesBesideTheirText) {
  // typed is what HasTypedValue must answer, value the text from Value, and typedValue the
  // expected Typed rendering.
  struct Column {
    bool typed;
    const char* value;
    const char* typedValue;
  };
  // The plain table read and the read through the SQL engine (the no-op where) must agree column
  // by column.
  for (const char* sql : {"select * from [CUSTOMER]", "select * from [CUSTOMER] where 1=1"}) {
    SCOPED_TRACE(sql);
    auto reader = TableReader(sql);
    reader->Open();
    ASSERT_TRUE(reader->NotEof());
    const Column columns[] = {{true, "Alice", "Text:Alice"},       {true, "Berlin", "Text:Berlin"},
                              {true, "12.5", "Double:12.5"},       {true, "3", "Int64:3"},
                              {true, "2024-01-31", "DateTime:1706659200000"}, {true, "True", "Boolean:true"},
                              {true, "first note", "Text:first note"}};
    ASSERT_EQ(reader->ColumnCount(), 7);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(reader->HasTypedValue(i), columns[i].typed) << i;
      EXPECT_EQ(reader->Value(i), columns[i].value) << i;
      EXPECT_EQ(Typed(reader->GetTypedValue(i)), columns[i].typedValue) << i;
    }
    // The second customer row has no notes, which gives a Null typed value, and its flag is false.
    reader->Next();
    EXPECT_EQ(Typed(reader->GetTypedValue(6)), "Null:");
    EXPECT_EQ(Typed(reader->GetTypedValue(5)), "Boolean:false");
  }
}

// A writer keeps the typed values of the rows it has sent and makes text of those the
// server refuses, long after the reader moved on: that text must be the reader's own
// text of the value. Every table of ours and of the corpus, straight from the table and
// through the SQL engine: ours with the copies of real tables in the repository, and the
// rest of the corpus; each case compares at least so many values.
struct KeptValuesCase {
  testing::Corpus corpus;
  // compared is the least number of value comparisons a run must reach, so a corpus whose tables
  // all get skipped cannot pass silently.
  long long compared;
};

// Shows a case by its corpus name instead of the struct's raw bytes in test output.
void PrintTo(const KeptValuesCase& c, std::ostream* out) { *out << testing::CorpusName(c.corpus); }

class SqlDBReaderKeptValues : public ::testing::TestWithParam<KeptValuesCase> {};

TEST_P(SqlDBReaderKeptValues, TextOfAKeptTypedValueIsTheReadersText) {
  namespace fs = std::filesystem;
  VELMORA_REQUIRE_CORPUS(GetParam().corpus);
  // Kept copies every field of a typed value into owned storage, together with the reader's text,
  // so nothing depends on the reader's buffers after Next.
  struct Kept {
    int column;
    TypedValue::Kind kind;
    int64_t integer;
    double number;
    bool boolean;
    std::string data;
    std::string text;
  };
  // Tables are grouped by folder so that each folder needs only one connection.
  std::map<fs::path, std::vector<std::string>> tables;  // by folder
  for (const fs::path& relative : testing::CorpusFiles(GetParam().corpus)) {
    const fs::path file = testing::CorpusDir(GetParam().corpus) / relative;
    tables[file.parent_path()].push_back(file.stem().string());
  }
  // Only the in-repository case also adds the project's own DBF files, matched on a lower-cased
  // extension so .DBF counts too.
  if (GetParam().corpus == testing::Corpus::InRepository) {
    const fs::path own = fs::path(VELMORA_TEST_DATA_DIR) / "dbf";
    for (const auto& entry : fs::directory_iterator(own)) {
      std::string ext = entry.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (entry.is_regular_file() && ext == ".dbf") tables[own].push_back(entry.path().stem().string());
    }
  }
  long long compared = 0;
  for (const auto& [folder, names] : tables) {
    auto connection = std::make_unique<TDBConnection>("DBF");
    connection->SetDatabase(folder.string());
    // Auto-detected format and ignored data and metadata errors let as many corpus tables open as
    // possible; a folder that still fails to open is skipped.
    connection->SetProviderOption("DBFFormat", "dfAuto");
    connection->SetProviderOption("IgnoreDataErrors", "True");
    connection->SetProviderOption("IgnoreMetadataErrors", "True");
    try {
      connection->Open();
    } catch (const std::exception&) {
      continue;
    }
    TDBConvertObjectFactory factory;
    factory.SetConnection(*connection);
    for (const std::string& table : names) {
      // Each table is read twice, straight from the table and through the SQL engine via a no-op
      // where clause.
      for (const std::string where : {"", " where 1=1"}) {
        auto reader = factory.CreateReader();
        reader->SetSourceStoreType("Table");
        reader->SetTableName(table);
        reader->SetSql("select * from [" + table + "]" + where);
        try {
          reader->Open();
        } catch (const std::exception&) {
          continue;  // tables the table layer refuses are not this test's concern
        }
        SCOPED_TRACE((folder / table).string() + where);
        std::vector<Kept> kept;
        // At most 200 rows per table keep the run bounded.
        for (int row = 0; row < 200; ++row) {
          std::vector<Kept> next;
          try {
            if (!reader->NotEof()) break;
            for (int i = 0; i < reader->ColumnCount(); ++i) {
              if (!reader->HasTypedValue(i)) continue;
              const TypedValue v = reader->GetTypedValue(i);
              // The reader's text is taken while the row is current; the typed value is rebuilt
              // from this copy only after Next.
              next.push_back({i, v.kind, v.integer, v.number, v.boolean, std::string(v.data), std::string(reader->Value(i))});
            }
            reader->Next();
          } catch (const std::exception&) {
            break;  // an unreadable record ends the table
          }
          // The row's values are made text only now, after the reader moved on.
          for (const Kept& k : next) {
            TypedValue v;
            v.kind = k.kind;
            v.integer = k.integer;
            v.number = k.number;
            v.boolean = k.boolean;
            v.data = k.data;
            std::string text;
            // AppendValueText appends to text, which starts empty, so text ends up as exactly the
            // rebuilt value.
            reader->AppendValueText(k.column, v, text);
            EXPECT_EQ(text, k.text) << "row " << row + 1 << ", column " << k.column << " (" << TypedValueKindName(k.kind)
                                    << ")";
            ++compared;
          }
        }
        reader->Close();
      }
    }
  }
  // Meeting the floor proves that enough values were actually compared, not just that nothing
  // failed.
  EXPECT_GE(compared, GetParam().compared);
}

// The last argument names each instance by its corpus.
INSTANTIATE_TEST_SUITE_P(Corpora, SqlDBReaderKeptValues,
                         ::testing::Values(KeptValuesCase{testing::Corpus::InRepository, 1000},
                                           KeptValuesCase{testing::Corpus::Shared, 1000}),
                         [](const auto& info) { return testing::CorpusName(info.param.corpus); });

// A computed column (VISITS + 1) has no typed value while plain columns do. Once LOB unloading is
// set, even after Open, NOTES stops offering one because it is handed on as a file path.
TEST_F(SqlDBReaderTest, ExpressionsAndUnloadedLargeObjectsKeepDetectionFromText) {
  auto reader = TableReader("select NAME, VISITS + 1 as V, NOTES from [CUSTOMER]");
  reader->Open();
  EXPECT_TRUE(reader->HasTypedValue(0));
  EXPECT_FALSE(reader->HasTypedValue(1));
  EXPECT_TRUE(reader->HasTypedValue(2));
  TLobUnloadSettings lob;
  lob.ToSeparateFile = true;
  lob.FolderRoot = (folder_ / "lobs").string();
  reader->SetLobOptions(&lob);
  EXPECT_TRUE(reader->HasTypedValue(0));
  EXPECT_FALSE(reader->HasTypedValue(2)) << "handed on as the path of its file";
}

// Binary values are bytes as typed values and hex digits as text.
TEST_F(SqlDBReaderTest, BinaryValuesAreBytesTypedAndHexAsText) {
  testing::SqlTestTable table;
  table.version = 0x30;
  table.fields = {{"B", 'Q', 2, 0}};
  table.records = {{{std::string("\x0A\xFF", 2)}}};
  testing::WriteSqlTestTable((folder_ / "bytes.dbf").string(), table);
  for (const char* file : {"binarymemo.dbf", "binarymemo.fpt"}) {
    std::filesystem::copy_file(std::filesystem::path(VELMORA_TEST_DATA_DIR) / "dbf" / file, folder_ / file);
  }
  auto bytes = TableReader("select * from [BYTES]");
  bytes->Open();
  EXPECT_TRUE(bytes->HasTypedValue(0));
  EXPECT_EQ(Typed(bytes->GetTypedValue(0)), "Bytes:0AFF");
  EXPECT_EQ(bytes->Value(0), "0AFF");
  auto memo = TableReader("select [DATA] from [BINARYMEMO]");
  memo->Open();
  EXPECT_EQ(Typed(memo->GetTypedValue(0)), "Text:plain text");
  memo->Next();
  EXPECT_EQ(Typed(memo->GetTypedValue(0)), "Bytes:524553000102FF0064617461");
  EXPECT_EQ(memo->Value(0), "524553000102FF0064617461");
}

// The column and row windows hand on the typed values of the columns they show.
TEST_F(SqlDBReaderTest, TypedValuesPassThroughTheColumnAndRowWindows) {
  // The column window shows source column 3 (VISITS), then -1, a column with no typed value that
  // reads as Null, then column 0 (NAME). The row window over it maps its index 1 to the second
  // customer, Bob.
  auto reader = TableReader();
  reader->Open();
  TPartColumnDataReader columns(*reader, {"3", "-1", "0"});
  TPartRowDataReader rows(columns, 2, 5);
  rows.GotoIndex(1);
  EXPECT_TRUE(rows.HasTypedValue(0));
  EXPECT_FALSE(rows.HasTypedValue(1));
  EXPECT_EQ(Typed(rows.GetTypedValue(0)), "Int64:0");
  EXPECT_EQ(Typed(rows.GetTypedValue(1)), "Null:");
  EXPECT_EQ(Typed(rows.GetTypedValue(2)), "Text:Bob");
  // A column spec that is not a number is accepted when the window is built, but both typed-value
  // calls then throw.
  TPartColumnDataReader bad(*reader, {"x"});
  EXPECT_THROW(bad.GetTypedValue(0), std::exception);
  EXPECT_THROW(bad.HasTypedValue(0), std::exception);
}

// A failed Open must leave no columns behind.
TEST_F(SqlDBReaderTest, StatementErrorsAreRaised) {
  auto reader = TableReader("select * from [NOSUCH]");
  EXPECT_THROW(reader->Open(), std::exception);
  EXPECT_EQ(reader->ColumnCount(), 0);
}

}  // namespace
}  // namespace velmora
