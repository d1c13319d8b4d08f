// Production index files: the MDX and CDX readers against the independent
// reader index_dump, key order and key values against the records, indexed
// searches against full scans, and damaged, missing and unusable indexes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "cdx_builder.h"
#include "dbf/dbf_data.h"
#include "dbf/dbf_dbase.h"
#include "dbf/dbf_engine.h"
#include "dbf/dbf_expression.h"
#include "dbf/dbf_index_file.h"
#include "dbf/dbf_mdx_file.h"
#include "dbf/dbf_vtab.h"
#include "dbf/dbf_vtab_native.h"
#include "dbf_builder.h"
#include "dbf/dbf_sql_functions.h"
#include "dbf_sql_test_query.h"
#include "dbf_test_util.h"
#include "support/corpus.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CdxTagSpec;
using testing::Corpus;

// Lowers ASCII letters byte by byte; the cast to unsigned char keeps bytes above 127 valid
// arguments to std::tolower. Used so a warning matches "items.cdx" whatever case the path is
// printed in.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// CorpusFiles gives paths relative to the corpus folder; joining each with CorpusDir gives a path
// the reader can open.
std::vector<fs::path> CorpusIndexFiles(Corpus corpus) {
  std::vector<fs::path> files;
  for (const fs::path& relative : testing::CorpusFiles(corpus, {".cdx", ".mdx"})) {
    files.push_back(testing::CorpusDir(corpus) / relative);
  }
  return files;
}

// Tries three spellings of the extension because a case-sensitive file system finds only the one
// on disk; an empty path means none exists, which the first corpus test asserts against.
fs::path TableOf(const fs::path& index) {
  for (const char* ext : {".dbf", ".DBF", ".Dbf"}) {
    fs::path table = index;
    table.replace_extension(ext);
    if (fs::exists(table)) return table;
  }
  return {};
}

// Ignores both data and metadata errors, so damaged corpus tables still open and their indexes can
// be compared.
DBFReadOptions Lenient() {
  DBFReadOptions options;
  options.ignoreDataErrors = true;
  options.ignoreMetadataErrors = true;
  return options;
}

// One index entry: the key's raw bytes at the tag's full key length, blanks and zero bytes
// included, and the record number it points at.
struct Entry {
  std::string key;
  int64_t recNo = 0;
};

// Copies exactly GetIndexKeyLength bytes of each key, so embedded zero bytes survive, in the order
// ForEachEntry visits them, which the tests treat as key order.
std::vector<Entry> EntriesOf(TDBFIndexFile& index, int tag) {
  std::vector<Entry> entries;
  const auto length = static_cast<size_t>(index.GetIndexKeyLength(tag));
  index.ForEachEntry(tag, [&](const uint8_t* key, int64_t recNo) {
    entries.push_back({std::string(reinterpret_cast<const char*>(key), length), recNo});
  });
  return entries;
}

// ---- the independent reader --------------------------------------------------

std::string IndexDumpPath() {
  // Only these two fixed places are looked at; an empty string means the tool is not installed.
  for (const char* candidate : {"/usr/bin/index_dump", "/usr/local/bin/index_dump"}) {
    if (fs::exists(candidate)) return candidate;
  }
  return {};
}

// Wraps the text in single quotes for the shell; a quote inside becomes '\'' (close, escaped
// quote, reopen), so a'b turns into 'a'\''b'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the tool on one tag with character output, discarding stderr, and returns its stdout; if
// the pipe cannot be opened the result is empty, which CompareWithDump reports as a mismatch for
// any tag with entries.
std::string IndexDump(const fs::path& file, const std::string& tag) {
  const std::string command =
      ShellQuote(IndexDumpPath()) + " --type=char " + ShellQuote(file.string()) + " " + ShellQuote(tag) + " 2>/dev/null";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  // Reads in pieces of up to 4096 bytes until fread returns 0 at the end of the output.
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // The tool's exit status is not checked; only its output counts.
  pclose(pipe);
  return out;
}

// index_dump prints each entry as its raw key bytes, a blank and the record
// number, one per line; it leaves out trailing blanks and zero bytes of some
// keys and not of others. Keys are compared without them.
std::string WithoutTrailingFill(std::string key) {
  while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) key.pop_back();
  return key;
}

// Where the dump and the entries part, or "" when they agree.
std::string CompareWithDump(const std::vector<Entry>& entries, const std::string& dump) {
  // Walks the dump with pos. Example: an entry with key "N5" padded to 12 bytes and record 12
  // against "N5 12\n": the trimmed key matches at 0, q skips the blank to 3, "12" matches with
  // '\n' at 5, and pos moves to 6.
  size_t pos = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string key = WithoutTrailingFill(entries[i].key);
    if (dump.compare(pos, key.size(), key) != 0) return "entry " + std::to_string(i) + ": key differs";
    // Skips the separating blank together with any fill the dump kept after the key.
    size_t q = pos + key.size();
    while (q < dump.size() && (dump[q] == ' ' || dump[q] == '\0')) ++q;
    const std::string recNo = std::to_string(entries[i].recNo);
    // The size test comes before dump[...] so a dump that ends right after the number is refused
    // rather than read past its end.
    if (dump.compare(q, recNo.size(), recNo) != 0 || q + recNo.size() >= dump.size() ||
        dump[q + recNo.size()] != '\n') {
      return "entry " + std::to_string(i) + ": record number differs (expected " + recNo + ")";
    }
    pos = q + recNo.size() + 1;
  }
  // Leftover text means the dump listed entries the reader did not; a dump with fewer entries
  // fails at the key comparison instead.
  return pos == dump.size() ? "" : "the dump has more entries";
}

// Under CI a missing tool is reported as a non-fatal failure; elsewhere the caller just skips or
// leaves out the comparison.
bool IndexDumpAvailable() {
  if (!IndexDumpPath().empty()) return true;
  if (testing::UnderCi()) ADD_FAILURE() << "index_dump (libdbd-xbase-perl) is missing";
  return false;
}

// ---- the corpus ----------------------------------------------------------------

// The index files of the copies in the repository and of the rest of the corpus;
// each case needs at least so many of what it counts.
struct IndexCorpusCase {
  // Which corpus the case reads; the counts that follow are lower bounds the tests must reach.
  Corpus corpus;
  int tags;      // tags compared with the independent reader
  int checked;   // searchable tags whose keys were checked against the records
  int searches;  // indexed searches
  int flagged;   // flagged tables read without their index
};

// Lets gtest print the parameter as the corpus name instead of raw bytes.
void PrintTo(const IndexCorpusCase& c, std::ostream* out) { *out << testing::CorpusName(c.corpus); }

class IndexCorpus : public ::testing::TestWithParam<IndexCorpusCase> {};

// For every index file of the corpus, each tag's entries as this reader walks them must match
// index_dump's listing line for line.
TEST_P(IndexCorpus, EveryTagEqualsTheIndependentReader) {
  VELMORA_REQUIRE_CORPUS(GetParam().corpus);
  const auto files = CorpusIndexFiles(GetParam().corpus);
  // Checked after the corpus guard and the file listing, so a missing tool only matters when the
  // corpus itself is present.
  if (!IndexDumpAvailable()) GTEST_SKIP() << "index_dump (Debian libdbd-xbase-perl) is not installed";
  int tags = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const fs::path table = TableOf(file);
    ASSERT_FALSE(table.empty());
    TDBFData data(std::string(), table.string(), Lenient());
    data.Prepare();
    TDBFIndexFile* index = data.IndexFile();
    // On failure the reader's index warnings are printed, which say why no index was attached.
    ASSERT_NE(index, nullptr) << ::testing::PrintToString(data.IndexWarnings());
    for (int tag = 0; tag < index->GetIndexCount(); ++tag) {
      SCOPED_TRACE(index->GetIndexName(tag));
      EXPECT_EQ(CompareWithDump(EntriesOf(*index, tag), IndexDump(file, index->GetIndexName(tag))), "");
      ++tags;
    }
  }
  // Fewer tags than the case expects means files or tags were passed over.
  EXPECT_GE(tags, GetParam().tags);
}

// For each searchable tag, CheckTag must find nothing wrong, entries must never decrease, and each
// entry's key must equal the key built from its own record's field value.
TEST_P(IndexCorpus, SearchableTagsHoldEachRecordsFieldValueInKeyOrder) {
  VELMORA_REQUIRE_CORPUS(GetParam().corpus);
  const auto files = CorpusIndexFiles(GetParam().corpus);
  int checked = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    TDBFData data(std::string(), TableOf(file).string(), Lenient());
    // The table is opened so records can be reached by number with GotoBookmark.
    data.Open();
    TDBFIndexFile& index = *data.IndexFile();
    for (int tag = 0; tag < index.GetIndexCount(); ++tag) {
      if (!index.IsSearchable(tag)) continue;
      SCOPED_TRACE(index.GetIndexName(tag));
      const TDBFIndexTag& facts = index.Tag(tag);
      std::vector<bool> present;
      // CheckTag gets the table's record count and returns "" when it finds nothing wrong; present
      // is only an out argument here.
      EXPECT_EQ(index.CheckTag(tag, data.GetRecordCount(), present), "");
      const auto entries = EntriesOf(index, tag);
      std::string expected;
      for (size_t i = 0; i < entries.size(); ++i) {
        const auto* key = reinterpret_cast<const uint8_t*>(entries[i].key.data());
        if (i > 0) {
          // Compared with the tag's own key length and type, so number and date keys are ordered
          // by CompareKeys rather than bytewise; equal neighbours, the duplicates, are allowed.
          EXPECT_LE(index.CompareKeys(reinterpret_cast<const uint8_t*>(entries[i - 1].key.data()), key,
                                      facts.KeyLength, facts.KeyType),
                    0)
              << "entry " << i;
        }
        // Moves to the entry's record so GetFieldKeyValue reads the indexed field from it.
        data.GotoBookmark(entries[i].recNo);
        const TDBFExpressionValue value = data.GetFieldKeyValue(facts.FieldNo);
        if (value.kind == TDBFExpressionValue::Kind::Null) {
          // A null field has no key to build; for a nullable tag its key must begin with a zero
          // byte, and otherwise the entry is not checked.
          if (facts.Nullable) EXPECT_EQ(entries[i].key[0], '\0') << "record " << entries[i].recNo;
          continue;
        }
        // ASSERT stops the test at the first value GetIndexKeyData cannot turn into a key.
        ASSERT_TRUE(index.GetIndexKeyData(tag, value, expected)) << "record " << entries[i].recNo;
        EXPECT_EQ(index.CompareKeys(reinterpret_cast<const uint8_t*>(expected.data()), key, facts.KeyLength,
                                    facts.KeyType),
                  0)
            << "record " << entries[i].recNo;
      }
      ++checked;
    }
    data.Close();
  }
  EXPECT_GE(checked, GetParam().checked);
}

// ---- indexed search against a full scan -------------------------------------------

std::string Literal(const std::string& type, const std::string& value) {
  // Text becomes a quoted SQL string with each quote doubled, so O'Hara becomes 'O''Hara';
  // integers and reals are used as written.
  if (type == "text") {
    std::string out = "'";
    for (char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }
  return value;
}

// The values to compare a column with: each distinct value (up to `limit`,
// spread over them, both ends included) and values that are absent.
std::vector<std::pair<std::string, std::string>> ProbeValues(TDBFDirectConnector& connector,
                                                            const std::string& table, const std::string& column,
                                                            size_t limit) {
  // DISTINCT with ORDER BY 1 gives the column's non-null values sorted, each with its SQLite type
  // name.
  TDBFDirectCommand command(connector);
  command.Prepare("SELECT DISTINCT " + QuoteSqlIdentifier(column) + ", typeof(" + QuoteSqlIdentifier(column) +
                  ") FROM " + QuoteSqlIdentifier(table) + " WHERE " + QuoteSqlIdentifier(column) +
                  " IS NOT NULL ORDER BY 1");
  std::vector<std::pair<std::string, std::string>> values;
  while (command.Next()) {
    std::string type(command.AsText(1));
    // Reals are printed with 17 significant digits so the literal reads back as the same double;
    // other types use their text form.
    std::string text = type == "real" ? [&] {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", command.AsDouble(0));
      return std::string(buf);
    }()
                                      : std::string(command.AsText(0));
    values.emplace_back(type, text);
  }
  std::vector<std::pair<std::string, std::string>> probes;
  // Keeps about limit values spread evenly: with 30 values and limit 12 the step is 2, taking
  // indices 0, 2 up to 28, and then the last, 16 probes; with fewer values than limit the step is
  // 1 and all are kept.
  const size_t step = std::max<size_t>(1, values.size() / limit);
  for (size_t i = 0; i < values.size(); i += step) probes.push_back(values[i]);
  // The last value is always added so the top end is probed even when the step passes it; it may
  // repeat one already taken.
  if (!values.empty()) probes.push_back(values.back());
  if (!values.empty()) {
    // The probes for absent values follow the type of the smallest value only.
    const std::string type = values.front().first;
    // Empty text, text below and above the values, half of the first value and two date-shaped
    // strings reach keys that may not exist.
    if (type == "text") {
      probes.emplace_back(type, "");
      probes.emplace_back(type, "~~absent");
      probes.emplace_back(type, values.front().second + "~");
      probes.emplace_back(type, values.front().second.substr(0, values.front().second.size() / 2));
      probes.emplace_back(type, "1900-01-01");
      probes.emplace_back(type, "2999-12-31");
    } else {
      // For numbers: far below and far above every value, one next to the first value, and zero.
      probes.emplace_back(type, "-1000000000");
      probes.emplace_back(type, "1000000000");
      char between[64];
      // The first value plus 0.5 lies beside an existing key: with a first value of 3 the probe is
      // 3.5.
      std::snprintf(between, sizeof between, "%.17g", std::atof(values.front().second.c_str()) + 0.5);
      probes.emplace_back(type, between);
      probes.emplace_back(type, "0");
    }
  }
  return probes;
}

// Opens the folder through an SQL connector with native index reading, then for each column, probe
// and operator compares the rowids of the plain condition with those of the same condition on
// +column. The leading + makes the left side an expression, so SQLite does not offer it to the
// table as a column constraint and that query is answered by a full scan.
void ExpectIndexedRowsEqualScan(const fs::path& folder, const std::string& table,
                                const std::vector<std::string>& columns, size_t limit, int& searches) {
  DBFReadOptions options = Lenient();
  options.indexOnReading = TDBFIndexKind::ikNative;
  TDBFDirectConnector connector(folder.string(), options);
  connector.Connect();
  const std::string quoted = QuoteSqlIdentifier(table);
  for (const std::string& column : columns) {
    SCOPED_TRACE(table + "." + column);
    for (const auto& [type, value] : ProbeValues(connector, table, column, limit)) {
      for (const char* op : {"=", "<", ">", "<=", ">="}) {
        const std::string condition = std::string(" ") + op + " " + Literal(type, value);
        const auto indexed = testing::SqlTestRows(
            connector, "SELECT rowid FROM " + quoted + " WHERE " + QuoteSqlIdentifier(column) + condition);
        const auto scanned = testing::SqlTestRows(
            connector, "SELECT rowid FROM " + quoted + " WHERE +" + QuoteSqlIdentifier(column) + condition);
        EXPECT_EQ(indexed, scanned) << column << condition;
      }
      // Two comparisons of one column make one range; a second column is intersected.
      const auto ranged = testing::SqlTestRows(connector, "SELECT rowid FROM " + quoted + " WHERE " +
                                                              QuoteSqlIdentifier(column) + " >= " +
                                                              Literal(type, value) + " AND " +
                                                              QuoteSqlIdentifier(column) + " <= " +
                                                              Literal(type, value) + " ORDER BY rowid");
      // The single equality on +column, ordered by rowid, is what a range of one value must equal.
      const auto plain = testing::SqlTestRows(connector, "SELECT rowid FROM " + quoted + " WHERE +" +
                                                             QuoteSqlIdentifier(column) + " = " +
                                                             Literal(type, value) + " ORDER BY rowid");
      EXPECT_EQ(ranged, plain) << column << " between " << value;
    }
  }
  // FindTable gives null when the connector never registered the table; otherwise its
  // native_searches count is added to the caller's total, which each test compares with a minimum.
  const TDBFVirtualTableEntry* entry = connector.Module().FindTable(table);
  if (entry != nullptr) searches += static_cast<int>(entry->native_searches);
  connector.Disconnect();
}

// Only columns with a search tag are probed, at most about 12 values each; tables without such a
// column are skipped.
TEST_P(IndexCorpus, IndexedRowsEqualFullScanForEveryTagOperatorAndValue) {
  VELMORA_REQUIRE_CORPUS(GetParam().corpus);
  const auto files = CorpusIndexFiles(GetParam().corpus);
  int searches = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const fs::path table = TableOf(file);
    TDBFData data(std::string(), table.string(), Lenient());
    data.Prepare();
    std::vector<std::string> columns;
    for (int i = 0; i < data.GetFieldCount(); ++i) {
      if (data.SearchTagOf(i) >= 0) columns.push_back(data.DescribeField(i).name);
    }
    if (columns.empty()) continue;
    // The table's SQL name is its file name without the extension, looked up in its own folder.
    ExpectIndexedRowsEqualScan(table.parent_path(), table.stem().string(), columns, 12, searches);
  }
  EXPECT_GE(searches, GetParam().searches);
}

// Tables whose header flags an index that is not beside them must still read, with exactly one
// warning saying so.
TEST_P(IndexCorpus, FlaggedTablesWithoutTheirIndexStillRead) {
  VELMORA_REQUIRE_CORPUS(GetParam().corpus);
  int read = 0;
  for (const fs::path& relative : testing::CorpusFiles(GetParam().corpus)) {
    const fs::path table = testing::CorpusDir(GetParam().corpus) / relative;
    TDBFData data(std::string(), table.string(), Lenient());
    try {
      data.Prepare();
    } catch (const EDBFError&) {
      continue;  // tables this layer refuses for other reasons
    }
    // Tables without flag bit 0x01, or whose index file was found, are not what this test counts.
    if ((data.Reader().TableFlags() & 0x01) == 0 || data.IndexFileFound()) continue;
    const TDBFFormat format = data.GetDBFFormat();
    // Only tables of these dialects are counted.
    if (format != TDBFFormat::dfdBaseIV && format != TDBFFormat::dfdBaseV && format != TDBFFormat::dfdBaseVII &&
        format != TDBFFormat::dfFoxPro2 && format != TDBFFormat::dfVisualFoxPro && format != TDBFFormat::dfCodebase) {
      continue;
    }
    SCOPED_TRACE(table.string());
    EXPECT_EQ(data.IndexFile(), nullptr);
    const auto warnings = data.IndexWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("is missing; the table is read without an index"), std::string::npos);
    data.Open();
    int64_t rows = 0;
    while (data.Next()) ++rows;
    // Deleted records are not returned, so the rows read can be fewer than the header count but
    // never more.
    EXPECT_LE(rows, data.GetRecordCount());
    ++read;
  }
  EXPECT_GE(read, GetParam().flagged);
}

// The repository copy needs at least 15 compared tags, 8 checked tags, 100 indexed searches and 6
// flagged tables; the shared corpus needs 100, 55, 1000 and 6.
INSTANTIATE_TEST_SUITE_P(Corpora, IndexCorpus,
                         ::testing::Values(IndexCorpusCase{Corpus::InRepository, 15, 8, 100, 6},
                                           IndexCorpusCase{Corpus::Shared, 100, 55, 1000, 6}),
                         [](const auto& info) { return testing::CorpusName(info.param.corpus); });

// ---- built indexes -------------------------------------------------------------------

// A Visual FoxPro table of `count` records with an integer ID, a text NAME, a
// number AMOUNT and a date DAY, every seventh record deleted.
struct BuiltTable {
  // Holds the temporary folder, so the table and index stay on disk as long as the object lives.
  testing::TempDir dir;
  fs::path table;
  fs::path index;
  // The tag specs written to the index, with entries in record order; tests change and rewrite
  // them to damage the index.
  std::vector<CdxTagSpec> tags;

  // version is the table's version byte, extraTags adds copies of the NAME tag, and maxKeys is
  // passed on to BuildCdx; the multi-level tests and seeds pass small values.
  explicit BuiltTable(int count, uint8_t version = 0x30, int extraTags = 0, int maxKeys = 4) {
    table = dir / "items.dbf";
    index = dir / "items.cdx";
    testing::DbfBuilder builder(version, {{"ID", 'I', 4}, {"NAME", 'C', 12}, {"AMOUNT", 'N', 10, 2}, {"DAY", 'D', 8}});
    // Bit 0x01 is what makes the .cdx beside the table count as its index, as
    // DialectOfAVersion3TableWithAnIndexBesideIt shows.
    builder.TableFlags(0x01);
    // The fields are tag name, key expression, FOR filter, key length, key type, a flag that is
    // true here only for ID, and the entries, which the loop below fills.
    CdxTagSpec id{"ID", "ID", "", 4, 'I', true, {}};
    CdxTagSpec name{"NAME", "NAME", "", 12, 'C', false, {}};
    CdxTagSpec amount{"AMOUNT", "AMOUNT", "", 8, 'N', false, {}};
    CdxTagSpec day{"DAY", "DAY", "", 8, 'D', false, {}};
    for (int i = 1; i <= count; ++i) {
      // Spreads IDs over negative and positive values: record 1 gives 7919 - 50000 = -42081,
      // record 7 gives 55433 - 50000 = 5433.
      const int id_value = (i * 7919) % 100003 - 50000;
      // Names repeat: with 600 records the modulus is 201, so about three records share each name;
      // record 1 is N37.
      const std::string text = "N" + std::to_string((i * 37) % (count / 3 + 1));
      // Amounts run from -100 to 149 in quarters: record 1 gives 13 / 4 - 100 = -96.75, written
      // right-aligned in 10 characters as "    -96.75".
      const double amount_value = ((i * 13) % 997) / 4.0 - 100;
      char amount_text[16];
      std::snprintf(amount_text, sizeof amount_text, "%10.2f", amount_value);
      const int dayNumber = 18000 + (i * 11) % 400;  // days since 1970
      // The date text and the DAY key come from the same day number, so record and key agree.
      const auto parts = dbf_sql_dates::CivilFromDays(dayNumber + 25569);
      char date[16];
      std::snprintf(date, sizeof date, "%04d%02d%02d", parts.year, parts.month, parts.day);
      // The second argument marks every seventh record deleted, so 50 records leave 43 live ones,
      // the count UnreadableOrMissingIndexLeavesTheTableReadable expects.
      builder.Record({testing::Le32(static_cast<uint32_t>(id_value)), text, amount_text, date}, i % 7 == 0);
      // Deleted records still get index entries, so every tag holds count entries.
      id.entries.emplace_back(testing::CdxIntegerKey(id_value), i);
      name.entries.emplace_back(testing::CdxTextKey(text, 12), i);
      amount.entries.emplace_back(testing::CdxDoubleKey(amount_value), i);
      day.entries.emplace_back(testing::CdxDoubleKey(dayNumber + 2440588.0), i);
    }
    builder.Write(table.string());
    tags = {id, name, amount, day};
    // Each extra tag is the NAME tag under another name and expression with the same entries; 40
    // extras make 44 tags.
    for (int t = 0; t < extraTags; ++t) {
      CdxTagSpec extra = name;
      extra.name = "X" + std::to_string(100 + t);
      extra.expression = "UPPER(NAME)";
      tags.push_back(extra);
    }
    // The index is written after the table, from the specs as they stand.
    testing::WriteFile(index.string(), testing::BuildCdx(tags, maxKeys));
  }
};

// 1500 records, 40 extra tags and maxKeys 4; every tag must read back in sorted order and be
// walkable backwards from its last entry.
TEST(IndexBuilt, MultiLevelTreesAndManyTagsReadBackInKeyOrder) {
  BuiltTable built(1500, 0x30, 40, 4);
  TDBFData data(std::string(), built.table.string());
  data.Prepare();
  TDBFIndexFile* index = data.IndexFile();
  ASSERT_NE(index, nullptr) << ::testing::PrintToString(data.IndexWarnings());
  ASSERT_EQ(index->GetIndexCount(), 44);
  for (CdxTagSpec& spec : built.tags) {
    SCOPED_TRACE(spec.name);
    // Sorting the (key, record) pairs orders duplicates by record number, which is the order the
    // index must give them in.
    std::sort(spec.entries.begin(), spec.entries.end());
    const int tag = index->GetIndexNo(spec.name);
    ASSERT_GE(tag, 0);
    const auto entries = EntriesOf(*index, tag);
    ASSERT_EQ(entries.size(), spec.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      // ASSERT stops at the first difference.
      ASSERT_EQ(entries[i].key, spec.entries[i].first) << i;
      ASSERT_EQ(entries[i].recNo, spec.entries[i].second) << i;
    }
    // Stepping back from the last entry meets every entry again.
    TDBFIndexPath path = index->GetRightmostEntry(tag);
    // The do-while counts the rightmost entry before the first step, so back equals the entry
    // count when DecEntryNo fails only past the first entry.
    size_t back = 0;
    do {
      ++back;
    } while (index->DecEntryNo(path, tag));
    EXPECT_EQ(back, entries.size());
  }
  if (IndexDumpAvailable()) {
    // The four field tags and two of the copies (every copy has the same entries).
    for (const CdxTagSpec& spec : std::vector<CdxTagSpec>(built.tags.begin(), built.tags.begin() + 6)) {
      SCOPED_TRACE(spec.name);
      EXPECT_EQ(CompareWithDump(EntriesOf(*index, index->GetIndexNo(spec.name)), IndexDump(built.index, spec.name)),
                "");
    }
  }
}

// For each distinct NAME key, the entries from FindFirstEntry to FindLastEntry must be exactly the
// records holding it, deleted ones included.
TEST(IndexBuilt, FindAndTheEqualRangeOfDuplicates) {
  BuiltTable built(600);
  TDBFData data(std::string(), built.table.string());
  data.Prepare();
  TDBFIndexFile& index = *data.IndexFile();
  // The lower-case name finds tag NAME, so the lookup ignores case.
  const int tag = index.GetIndexNo("name");
  ASSERT_GE(tag, 0);
  std::map<std::string, std::vector<int64_t>> expected;
  // Entries hold records in rising order, so each expected list is already sorted.
  for (const auto& [key, recNo] : built.tags[1].entries) expected[key].push_back(recNo);
  for (const auto& [key, recNos] : expected) {
    bool found = false;
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    const TDBFIndexPath first = index.FindFirstEntry(tag, k, found);
    ASSERT_TRUE(found);
    const TDBFIndexPath last = index.FindLastEntry(tag, k, found);
    std::vector<int64_t> list;
    index.FillListByEntries(first, last, list, tag);
    // Sorted because the order FillListByEntries gives is not what is compared.
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, recNos) << key;
  }
  // Starts true so the test sees Find clear it.
  bool found = true;
  // Every name is N followed by digits, so "N0~" is no key of the tag.
  const std::string absent = testing::CdxTextKey("N0~", 12);
  index.Find(tag, reinterpret_cast<const uint8_t*>(absent.data()), found);
  EXPECT_FALSE(found);
}

// 800 records; more than 50 native searches show the index answered, then a condition on two
// columns is compared with its scanned form on a connector with default options.
TEST(IndexBuilt, IndexedRowsEqualFullScan) {
  BuiltTable built(800);
  int searches = 0;
  ExpectIndexedRowsEqualScan(built.dir.path(), "items", {"ID", "NAME", "AMOUNT", "DAY"}, 10, searches);
  EXPECT_GT(searches, 50);
  // Conditions on two indexed columns are answered by both lists together.
  DBFReadOptions options;
  TDBFDirectConnector connector(built.dir.path().string(), options);
  connector.Connect();
  EXPECT_EQ(testing::SqlTestRows(connector, "SELECT rowid FROM items WHERE NAME = 'N5' AND AMOUNT > 0"),
            testing::SqlTestRows(connector, "SELECT rowid FROM items WHERE +NAME = 'N5' AND +AMOUNT > 0"));
}

// Each damage is applied to a fresh 300-record table; an indexed search must then give up,
// returning false with a warning naming the index file, and SQL must still return the scanned
// rows.
TEST(IndexBuilt, OutOfDateOrDamagedIndexFallsBackToScanWithWarning) {
  struct Case {
    const char* name;
    std::function<void(BuiltTable&)> damage;
  };
  const std::vector<Case> cases = {
      {"record numbers beyond the table",
       [](BuiltTable& b) {
         // Record 5000 lies beyond the 300 records of the table.
         b.tags[1].entries.emplace_back(testing::CdxTextKey("N1", 12), 5000);
         testing::WriteFile(b.index.string(), testing::BuildCdx(b.tags, 4));
       }},
      {"fewer entries than live records",
       [](BuiltTable& b) {
         // Entries are still in record order here, so this drops the entry of record 4, a live
         // record.
         b.tags[1].entries.erase(b.tags[1].entries.begin() + 3);
         testing::WriteFile(b.index.string(), testing::BuildCdx(b.tags, 4));
       }},
      {"a key that is not its record's value",
       [](BuiltTable& b) {
         // Replaces each key's leading N, so "N1" becomes "Z1" and no key equals its record's
         // NAME.
         for (auto& [key, recNo] : b.tags[1].entries) key = testing::CdxTextKey("Z" + key.substr(1), 12);
         testing::WriteFile(b.index.string(), testing::BuildCdx(b.tags, 4));
       }},
      {"a node that points at itself",
       [](BuiltTable& b) {
         std::string bytes = testing::BuildCdx(b.tags, 4);
         // The root of tag NAME is interior: make its first child the root itself.
         const auto header = static_cast<size_t>(1024 + 1024);  // headers follow the file header in tag order
         // The root's offset is taken from the first three bytes of the NAME tag's header, least
         // significant first.
         const uint32_t root = static_cast<uint8_t>(bytes[header]) | static_cast<uint8_t>(bytes[header + 1]) << 8 |
                               static_cast<uint8_t>(bytes[header + 2]) << 16;
         const size_t child = root + 12 + 12 + 4;
         // The child pointer is overwritten with the root's own offset, most significant byte
         // first.
         bytes[child] = static_cast<char>(root >> 24);
         bytes[child + 1] = static_cast<char>(root >> 16);
         bytes[child + 2] = static_cast<char>(root >> 8);
         bytes[child + 3] = static_cast<char>(root);
         testing::WriteFile(b.index.string(), bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltTable built(300);
    // The damage is done before any reader opens the files.
    c.damage(built);
    TDBFData data(std::string(), built.table.string());
    data.Open();
    const int field = data.GetFieldNo("NAME");
    ASSERT_GE(data.SearchTagOf(field), 0);
    TDBFExpressionValue value;
    value.kind = TDBFExpressionValue::Kind::Text;
    value.text = "N1";
    std::vector<int64_t> recNos;
    // Equal lower and upper bounds ask for NAME = 'N1'.
    EXPECT_FALSE(data.IndexedSearch(field, &value, &value, recNos));
    const auto warnings = data.IndexWarnings();
    ASSERT_FALSE(warnings.empty());
    // The latest warning must name the index and say the table is read record by record.
    EXPECT_NE(warnings.back().find(built.index.string()), std::string::npos) << warnings.back();
    EXPECT_NE(warnings.back().find("read record by record"), std::string::npos) << warnings.back();
    // The statement still gives the rows of a full scan.
    TDBFDirectConnector connector(built.dir.path().string(), DBFReadOptions{});
    connector.Connect();
    EXPECT_EQ(testing::SqlTestRows(connector, "SELECT rowid FROM items WHERE NAME = 'N1'"),
              testing::SqlTestRows(connector, "SELECT rowid FROM items WHERE +NAME = 'N1'"));
  }
}

// A removed index file, 700 zero bytes and 4096 bytes of 0x7f each leave no index, one warning
// naming items.cdx, and the 43 live records of 50.
TEST(IndexBuilt, UnreadableOrMissingIndexLeavesTheTableReadable) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"missing", ""}, {"truncated", std::string(700, '\0')}, {"garbage", std::string(4096, '\x7f')}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    BuiltTable built(50);
    // The missing case removes the file instead of writing empty bytes.
    if (std::string(name) == "missing") fs::remove(built.index);
    else testing::WriteFile(built.index.string(), bytes);
    TDBFData data(std::string(), built.table.string());
    data.Prepare();
    EXPECT_EQ(data.IndexFile(), nullptr);
    ASSERT_EQ(data.IndexWarnings().size(), 1u);
    EXPECT_NE(Lower(data.IndexWarnings()[0]).find("items.cdx"), std::string::npos) << data.IndexWarnings()[0];
    data.Open();
    int rows = 0;
    while (data.Next()) ++rows;
    EXPECT_EQ(rows, 43);
  }
}

// Five tags on one table: ID, UPPER(NAME), NAME filtered by ID > 2, an unknown function, and CODE
// with a blank-padded expression and its flag set.
TEST(IndexBuilt, OnlyUnfilteredSingleFieldTagsAnswerAndMarkKeys) {
  testing::TempDir dir;
  testing::DbfBuilder builder(0x30, {{"ID", 'I', 4}, {"NAME", 'C', 8}, {"CODE", 'C', 6}});
  builder.TableFlags(0x01);
  for (int i = 1; i <= 5; ++i) builder.Record({testing::Le32(static_cast<uint32_t>(i)), "n" + std::to_string(i), "c"});
  builder.Write((dir / "t.dbf").string());
  std::vector<CdxTagSpec> tags = {
      {"ID", "ID", "", 4, 'I', false, {}},
      {"UNAME", "UPPER(NAME)", "", 8, 'C', false, {}},
      {"FNAME", "NAME", "ID > 2", 8, 'C', false, {}},
      {"BAD", "NOSUCHFN(NAME)", "", 8, 'C', false, {}},
      {"CODE", "CODE                                                        ", "", 6, 'C', true, {}},
  };
  for (int i = 1; i <= 5; ++i) {
    tags[0].entries.emplace_back(testing::CdxIntegerKey(i), i);
    tags[1].entries.emplace_back(testing::CdxTextKey("N" + std::to_string(i), 8), i);
    // The filtered tag holds only records 3 to 5, those matching ID > 2.
    if (i > 2) tags[2].entries.emplace_back(testing::CdxTextKey("n" + std::to_string(i), 8), i);
    tags[3].entries.emplace_back(testing::CdxTextKey("x", 8), i);
    tags[4].entries.emplace_back(testing::CdxTextKey("c", 6), i);
  }
  testing::WriteFile((dir / "t.cdx").string(), testing::BuildCdx(tags));
  TDBFData data(std::string(), (dir / "t.dbf").string());
  data.Prepare();
  TDBFIndexFile& index = *data.IndexFile();
  ASSERT_EQ(index.GetIndexCount(), 5);
  // ID has a plain field tag, so that tag answers for it.
  EXPECT_EQ(data.SearchTagOf(data.GetFieldNo("ID")), index.GetIndexNo("ID"));
  EXPECT_EQ(data.SearchTagOf(data.GetFieldNo("NAME")), -1);  // only UPPER(NAME) and a FOR-filtered tag
  // The padded expression is trimmed to CODE, so it still counts as a single-field tag.
  EXPECT_EQ(data.SearchTagOf(data.GetFieldNo("CODE")), index.GetIndexNo("CODE"));
  EXPECT_EQ(index.Tag(index.GetIndexNo("CODE")).Expression, "CODE");
  // The unknown function leaves the tag without an expression and gives the only warning.
  EXPECT_EQ(index.GetIndexExpression(index.GetIndexNo("BAD")), nullptr);
  ASSERT_EQ(data.IndexWarnings().size(), 1u);
  EXPECT_NE(data.IndexWarnings()[0].find("Unknown function NOSUCHFN"), std::string::npos);
  // Key fields: whole-expression fields; only a unique tag makes a unique key.
  EXPECT_TRUE(data.DescribeField(0).isKey);
  // ID's tag lacks the flag, so ID is a key but not a unique one.
  EXPECT_FALSE(data.DescribeField(0).uniqueKey);
  EXPECT_TRUE(data.DescribeField(1).isKey);  // the FOR-filtered tag's expression is NAME
  EXPECT_TRUE(data.DescribeField(2).isKey);
  EXPECT_TRUE(data.DescribeField(2).uniqueKey);
  const std::string declaration = TDBFVirtualTableModule::DeclareTable(data.Fields());
  // Only the unique CODE tag makes a primary key in the table declaration; ID does not.
  EXPECT_NE(declaration.find("\"CODE\" VARCHAR(6) PRIMARY KEY"), std::string::npos) << declaration;
  EXPECT_EQ(declaration.find("\"ID\" INTEGER PRIMARY KEY"), std::string::npos) << declaration;
  // The filtered tag never answers: NAME = 'n1' finds record 1 by a scan.
  TDBFDirectConnector connector(dir.path().string(), DBFReadOptions{});
  connector.Connect();
  // Records 1 and 2 are absent from the filtered tag, so finding record 1 for n1 shows the rows
  // came from a scan.
  EXPECT_EQ(testing::SqlTestRows(connector, "SELECT rowid FROM t WHERE NAME = 'n1'"),
            std::vector<std::string>{"1"});
}

TEST(IndexBuilt, DialectOfAVersion3TableWithAnIndexBesideIt) {
  testing::TempDir dir;
  const std::string table = (dir / "t.dbf").string();
  testing::DbfBuilder builder(0x03, {{"NAME", 'C', 8}});
  // TableFlags returns the builder, so Record can be chained onto it.
  builder.TableFlags(0x01).Record({"a"});
  builder.Write(table);
  EXPECT_EQ(TDBFDBase::DetectFormat(table), TDBFFormat::dfdBaseIII);
  testing::WriteFile((dir / "t.cdx").string(), testing::BuildCdx({{"NAME", "NAME", "", 8, 'C', false, {}}}));
  EXPECT_EQ(TDBFDBase::DetectFormat(table), TDBFFormat::dfFoxPro2);
  TDBFData data(std::string(), table);
  data.Prepare();
  EXPECT_NE(data.IndexFile(), nullptr);
  // Without the flag the file beside it is not the table's index.
  builder.TableFlags(0x00);
  builder.Write(table);
  EXPECT_EQ(TDBFDBase::DetectFormat(table), TDBFFormat::dfdBaseIII);
}

// A dBase IV table (version 0x03 with an .MDX beside it) with text, number and
// date tags in trees of several levels.
struct BuiltMdxTable {
  testing::TempDir dir;
  fs::path table;
  fs::path index;
  std::vector<CdxTagSpec> tags;

  // Version 0x03 with flag 0x01 and an .mdx beside it, which the reader takes as dBase IV; every
  // ninth record is written deleted.
  explicit BuiltMdxTable(int count) {
    table = dir / "stock.dbf";
    index = dir / "stock.mdx";
    testing::DbfBuilder builder(0x03, {{"NAME", 'C', 10}, {"AMOUNT", 'N', 9, 2}, {"DAY", 'D', 8}});
    builder.TableFlags(0x01);
    CdxTagSpec name{"NAME", "NAME", "", 10, 'C', false, {}};
    // Number keys are 12 bytes: IntLen, the SignScaleUnk byte and the 10 Fraction bytes from
    // DoubleToDBaseNumeric.
    CdxTagSpec amount{"AMOUNT", "AMOUNT", "", 12, 'N', false, {}};
    CdxTagSpec day{"DAY", "DAY", "", 8, 'D', false, {}};
    for (int i = 1; i <= count; ++i) {
      const std::string text = "S" + std::to_string((i * 31) % (count / 2 + 1));
      const double value = ((i * 17) % 503) / 4.0 - 50;
      char amount_text[16];
      std::snprintf(amount_text, sizeof amount_text, "%9.2f", value);
      const int dayNumber = 15000 + (i * 13) % 700;
      const auto parts = dbf_sql_dates::CivilFromDays(dayNumber + 25569);
      char date[16];
      std::snprintf(date, sizeof date, "%04d%02d%02d", parts.year, parts.month, parts.day);
      builder.Record({text, amount_text, date}, i % 9 == 0);
      name.entries.emplace_back(testing::CdxTextKey(text, 10), i);
      const TDBaseNumeric numeric = DoubleToDBaseNumeric(value);
      std::string bcd(12, '\0');
      bcd[0] = static_cast<char>(numeric.IntLen);
      bcd[1] = static_cast<char>(numeric.SignScaleUnk);
      std::memcpy(&bcd[2], numeric.Fraction, 10);
      amount.entries.emplace_back(bcd, i);
      const double julian = dayNumber + 2440588.0;
      // Date keys are the 8 bytes of the double in the machine's byte order.
      std::string le(8, '\0');
      std::memcpy(le.data(), &julian, 8);
      day.entries.emplace_back(le, i);
    }
    builder.Write(table.string());
    // Unlike BuiltTable, entries are sorted before writing; stable_sort keeps equal keys in record
    // order.
    std::stable_sort(name.entries.begin(), name.entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Number keys sort by value, not by their bytes.
    std::stable_sort(amount.entries.begin(), amount.entries.end(), [](const auto& a, const auto& b) {
      return DBaseNumericToDouble(reinterpret_cast<const uint8_t*>(a.first.data())) <
             DBaseNumericToDouble(reinterpret_cast<const uint8_t*>(b.first.data()));
    });
    // Date keys are ordered by their double value.
    std::stable_sort(day.entries.begin(), day.entries.end(), [](const auto& a, const auto& b) {
      double x, y;
      std::memcpy(&x, a.first.data(), 8);
      std::memcpy(&y, b.first.data(), 8);
      return x < y;
    });
    tags = {name, amount, day};
    testing::WriteFile(index.string(), testing::BuildMdx(tags, 5));
  }
};

// 700 records; each tag must read back in the order written, and the index must answer SQL like a
// scan.
TEST(IndexBuilt, MdxTreesReadBackAndAnswerLikeAScan) {
  BuiltMdxTable built(700);
  TDBFData data(std::string(), built.table.string());
  data.Prepare();
  EXPECT_EQ(data.GetDBFFormat(), TDBFFormat::dfdBaseIV);
  TDBFIndexFile* index = data.IndexFile();
  ASSERT_NE(index, nullptr) << ::testing::PrintToString(data.IndexWarnings());
  ASSERT_EQ(index->GetIndexCount(), 3);
  for (const CdxTagSpec& spec : built.tags) {
    SCOPED_TRACE(spec.name);
    const int tag = index->GetIndexNo(spec.name);
    ASSERT_TRUE(index->IsSearchable(tag));
    const auto entries = EntriesOf(*index, tag);
    ASSERT_EQ(entries.size(), spec.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      // Only text keys are compared byte for byte; number and date keys must compare equal by
      // CompareKeys.
      if (spec.name == "NAME") ASSERT_EQ(entries[i].key, spec.entries[i].first) << i;
      ASSERT_EQ(index->CompareKeys(reinterpret_cast<const uint8_t*>(entries[i].key.data()),
                                   reinterpret_cast<const uint8_t*>(spec.entries[i].first.data()), spec.keyLength,
                                   spec.keyType),
                0)
          << i;
    }
  }
  if (IndexDumpAvailable()) {
    // Tag 0 is NAME, the first spec written.
    EXPECT_EQ(CompareWithDump(EntriesOf(*index, 0), IndexDump(built.index, "NAME")), "");
  }
  int searches = 0;
  ExpectIndexedRowsEqualScan(built.dir.path(), "stock", {"NAME", "AMOUNT", "DAY"}, 10, searches);
  EXPECT_GT(searches, 30);
}

TEST(IndexBuilt, TooManyTagsLeaveTheTableReadable) {
  BuiltMdxTable built(10);
  std::string bytes = testing::BuildMdx(built.tags);
  // Byte 28 holds the number of tags used; 49 is more than the reader accepts, so opening the
  // index fails and the table is read without it.
  bytes[28] = 49;  // tags used
  testing::WriteFile(built.index.string(), bytes);
  TDBFData data(std::string(), built.table.string());
  data.Prepare();
  EXPECT_EQ(data.IndexFile(), nullptr);
  ASSERT_EQ(data.IndexWarnings().size(), 1u);
  EXPECT_NE(data.IndexWarnings()[0].find("TMDXFile.Open exception"), std::string::npos) << data.IndexWarnings()[0];
}

// Seeds of the index fuzz target: VELMORA_WRITE_INDEX_SEEDS=<folder> writes them.
TEST(IndexBuilt, WritesFuzzSeedsWhenAsked) {
  // Without the variable the test is skipped, so ordinary runs write nothing.
  const char* folder = std::getenv("VELMORA_WRITE_INDEX_SEEDS");
  if (folder == nullptr) GTEST_SKIP() << "set VELMORA_WRITE_INDEX_SEEDS to write the fuzz seeds";
  // 40 records, two extra tags (six in all) and maxKeys 3, against the BuildCdx default used for
  // the flat seed.
  BuiltTable cdx(40, 0x30, 2, 3);
  BuiltMdxTable mdx(30);
  // Each seed starts with C or M before the index bytes, naming which kind of index follows.
  testing::WriteFile((fs::path(folder) / "cdx_multi_level").string(), "C" + testing::BuildCdx(cdx.tags, 3));
  testing::WriteFile((fs::path(folder) / "cdx_flat").string(), "C" + testing::BuildCdx(cdx.tags));
  testing::WriteFile((fs::path(folder) / "mdx_multi_level").string(), "M" + testing::BuildMdx(mdx.tags, 3));
}

// IntersectSorted keeps in the first list only the numbers the second also holds, in order; an
// empty side gives an empty result.
TEST(IndexLists, IntersectionKeepsTheCommonNumbersInOrder) {
  const std::vector<std::tuple<std::vector<int64_t>, std::vector<int64_t>, std::vector<int64_t>>> cases = {
      {{1, 3, 5, 7}, {2, 3, 4, 7, 9}, {3, 7}},
      {{1, 2, 3}, {}, {}},
      {{}, {1, 2}, {}},
      {{5, 6}, {1, 2}, {}},
      {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
  };
  for (const auto& [into, other, expected] : cases) {
    std::vector<int64_t> list = into;
    IntersectSorted(list, other);
    EXPECT_EQ(list, expected);
  }
}

// ---- key expressions -------------------------------------------------------------------

struct ExpressionCase {
  const char* name;
  const char* text;
  TDBFExpressionType type;
  std::vector<std::string> fields;
};

class KeyExpression : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(KeyExpression, ParsesIntoItsTree) {
  const ExpressionCase& c = GetParam();
  // The resolver maps NAME to field 3 and every other name to -1.
  TDBFExpressionParserExt parser([](std::string_view name) { return name == "NAME" ? 3 : -1; });
  const auto expression = parser.Parse(c.text);
  EXPECT_EQ(expression->ExpressionType, c.type);
  // Field names come back upper-cased and without alias or blanks: "  name      " and "CUST->NAME"
  // both give NAME, and "facility" gives FACILITY.
  EXPECT_EQ(expression->Fields, c.fields);
  // FieldNo is checked only where the one field is NAME, the name the resolver knows.
  if (expression->IsSingleField() && c.fields == std::vector<std::string>{"NAME"}) EXPECT_EQ(expression->FieldNo, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyExpression,
    ::testing::Values(ExpressionCase{"Field", "NAME", TDBFExpressionType::etField, {"NAME"}},
                      ExpressionCase{"PaddedField", "  name      ", TDBFExpressionType::etField, {"NAME"}},
                      ExpressionCase{"Grouped", "((NAME))", TDBFExpressionType::etField, {"NAME"}},
                      ExpressionCase{"Alias", "CUST->NAME", TDBFExpressionType::etField, {"NAME"}},
                      ExpressionCase{"Function", "UPPER(NAME)", TDBFExpressionType::etFunction, {"NAME"}},
                      ExpressionCase{"Compound", "STR(ID,5)+DTOS(DAY)", TDBFExpressionType::etOperation,
                                     {"ID", "DAY"}},
                      ExpressionCase{"Comparison", "TRIM(UPPER(facility))==\"AUDIO\"",
                                     TDBFExpressionType::etOperation, {"FACILITY"}},
                      ExpressionCase{"Logical", "A > 1 .AND. .NOT. B", TDBFExpressionType::etOperation, {"A", "B"}},
                      ExpressionCase{"Constant", "'x'", TDBFExpressionType::etConstant, {}}),
    [](const ::testing::TestParamInfo<ExpressionCase>& info) { return std::string(info.param.name); });

TEST(KeyExpressionErrors, UnknownFunctionsAndBrokenTextAreRefused) {
  // No resolver is given here.
  TDBFExpressionParserExt parser(nullptr);
  EXPECT_EQ(testing::ErrorOf([&] { parser.Parse("BINTOC(ID)"); }), "Unknown function BINTOC");
  // Empty text, an unclosed call, a dangling operator, an open quote and an unknown operator must
  // each give some error.
  for (const char* text : {"", "UPPER(NAME", "NAME +", "'open", "A @ B"}) {
    EXPECT_NE(testing::ErrorOf([&] { parser.Parse(text); }), "") << text;
  }
}

TEST(KeyExpressionCalculator, EvaluatesWithTheValueForItsField) {
  TDBFExpressionParserExt parser(nullptr);
  TDBFExpressionValue text;
  text.kind = TDBFExpressionValue::Kind::Text;
  text.text = "ab ";
  auto upper = parser.Parse("UPPER(NAME)+'x'");
  // The value passed is what NAME evaluates to: "ab " upper-cased keeps its trailing blank, so
  // adding 'x' gives "AB x".
  EXPECT_EQ(TDBFExpressionCalculator::CalculateExpression(*upper, text).text, "AB x");
  EXPECT_EQ(upper->ResultType, 'C');
  auto sum = parser.Parse("NAME+1");
  // Adding a number to text, or multiplying text, fails with these messages.
  EXPECT_EQ(testing::ErrorOf([&] { TDBFExpressionCalculator::CalculateExpression(*sum, text); }),
            "Invalid arguments for addition");
  auto product = parser.Parse("NAME*2");
  EXPECT_EQ(testing::ErrorOf([&] { TDBFExpressionCalculator::CalculateExpression(*product, text); }),
            "Invalid arguments for multiplication");
  TDBFExpressionValue number;
  number.kind = TDBFExpressionValue::Kind::Integer;
  number.integer = 7;
  auto scaled = parser.Parse("NAME*2+1");
  // With the integer 7 for NAME, 7 * 2 + 1 = 15.
  EXPECT_EQ(TDBFExpressionCalculator::CalculateExpression(*scaled, number).integer, 15);
  EXPECT_EQ(scaled->ResultType, 'N');
}

}  // namespace
}  // namespace velmora
