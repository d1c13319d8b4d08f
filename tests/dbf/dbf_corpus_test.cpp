// Reads every table of the corpus of real DBF files (made by other programs: the
// copies in the repository and the rest where it lies) and compares each record
// with the values that independent readers gave (NAME.expected.json beside each
// table). Those readers are wrong in known places; the rules below say where and
// why we decide otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbf/dbf_code_page.h"
#include "dbf/dbf_data.h"
#include "dbf/dbf_dbase.h"
#include "dbf/dbf_export.h"
#include "json_reader.h"
#include "support/corpus.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::Corpus;
using testing::CorpusTable;
using testing::Json;

// What we do with one field of one file where the expected values are known
// to be wrong.
enum class Rule {
  Ignore,        // no reader is right; the reason is given
  UsePerl,       // the values of the perl reader (in cross_check) are right
  Number,        // every record holds `number`
  VfpNullFlags,  // nulls of the null-flags field that the reference reader ignores
};

struct FieldRule {
  const char* file;   // path below the corpus folder
  const char* field;  // "*" for every field
  Rule rule;
  double number;
  const char* why;
};

const FieldRule kFieldRules[] = {
    {"dhdorrough__BrowserTDbf/_/animals.dbf", "BMP", Rule::UsePerl, 0,
     "dBase IV binary memo: the reference reader adds up to 8 bytes past the stored length"},
    {"MPSystemsServices__CodeBase-for-DBF/DATA/ENROLL.DBF", "MARK", Rule::Number, 0,
     "\"0   . \" is zero with blanks around the point (perl and OGR agree)"},
    {"tmontaigu__dbase-rs/data/contain_null_padded_numeric.dbf", "number", Rule::Number, 1234,
     "\"1234.\" padded with NUL bytes is 1234 (perl and OGR agree)"},
    {"albfernandez__javadbf/src_test_resources/numbers2.dbf", "DOUBLE2", Rule::Ignore, 0,
     "an O field in a Visual FoxPro table: the reference reader reads it as a little-endian double, "
     "we read the ordered double that the letter means; no reader is right for the negative values "
     "that the writing program stored"},
    {"luads__php-xbase/foxpro/vfp.dbf", "BLOB", Rule::Ignore, 0,
     "the reference reader has no W decoder and gives the block pointer, we give the memo contents"},
    {"luads__php-xbase/dBase/dBaseIII.dbf", "IMAGE", Rule::Ignore, 0,
     "a JPEG in a dBase III text memo: the reference stops at its first 0x1A, the format has no length"},
    {"luads__php-xbase/dBase/dBaseIV.dbf", "IMAGE", Rule::Ignore, 0,
     "a JPEG in a dBase IV text memo: the reference stops early; we give the stored length as bytes"},
    {"MPSystemsServices__CodeBase-for-DBF/CodeBaseServer2020_development_cblinux/table1.dbf", "BIN1", Rule::Ignore,
     0, "binary character field: bytes without a code page; its text form is arbitrary"},
    {"MPSystemsServices__CodeBase-for-DBF/CodeBaseServer2020_development_cblinux/table1.dbf", "BIN2", Rule::Ignore,
     0, "binary character field: bytes without a code page; its text form is arbitrary"},
    // Null flags that the reference ignores, counted over the records the row
    // step returns (memo fields are null by their block pointer, where the
    // reference agrees, so they are not among them).
    {"luads__php-xbase/foxpro/issue115.dbf", "*", Rule::VfpNullFlags, 8, "MASINA is flagged null in 8 records"},
    {"VFPX__Samples/Northwind/suppliers.dbf", "*", Rule::VfpNullFlags, 36,
     "REGION is flagged null in 20 records, FAX in 16"},
    {"MPSystemsServices__CodeBase-for-DBF/CodeBaseServer2020_development_cblinux/table1.dbf", "*",
     Rule::VfpNullFlags, 1, "CHAR2 is flagged null in one live record"},
};

// Files that must fail, with the message.
struct ExpectedFailure {
  const char* file;
  const char* message;
};
const ExpectedFailure kFailures[] = {
    // dBase II keeps its descriptors in another layout, which no reader reads.
    {"infused__dbf/spec_fixtures/dbase_02.dbf", "error: readed "},
};

// Files read with a warning where the reference values are not reliable.
struct WarnedRead {
  const char* file;
  const char* warning;
  size_t live;  // records returned by the row step
};
const WarnedRead kWarnedReads[] = {
    // The header's record length is one byte short of the fields and the file
    // size confirms records of the fields' length (the reference reader reads
    // them so but also reads a seventh from the end mark).
    {"tmontaigu__dbase-rs/data/stations_with_deleted.dbf", "record length 1016 is one byte less than its fields take (1017)",
     5},
};

int CodePageOfEncoding(const std::string& encoding) {
  if (encoding == "big5") return 950;
  if (encoding.rfind("cp", 0) == 0) return std::atoi(encoding.c_str() + 2);
  return 0;  // ascii, utf-8: the default text rule
}

int64_t ParseIsoMillis(const std::string& text, bool* ok) {
  *ok = false;
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d", &y, &mo, &d) != 3) return 0;
  int64_t ms = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400000;
  if (text.size() > 10) {
    if (std::sscanf(text.c_str() + 11, "%d:%d:%d", &h, &mi, &s) != 3) return 0;
    ms += (h * 3600 + mi * 60 + s) * int64_t{1000};
    if (text.size() > 19 && text[19] == '.') {
      std::string frac = text.substr(20, 3);
      while (frac.size() < 3) frac += '0';
      ms += std::atoi(frac.c_str());
    }
  }
  *ok = true;
  return ms;
}

std::string Base64Decode(const std::string& in) {
  std::string out;
  int buffer = 0, bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;
    buffer = buffer << 6 | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::string HexDecode(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct FieldContext {
  char type = 0;
  bool dbaseIVMemo = false;  // memo of a dBase IV-VII table (reference adds stray bytes)
  int codePage = 0;
};

// A reference value that is longer by at most 8 stray bytes (characters, once
// decoded) of memo tail.
bool MemoTail(const std::string& ours, const std::string& expected, const FieldContext& c) {
  if (!c.dbaseIVMemo || expected.size() <= ours.size() || expected.compare(0, ours.size(), ours) != 0) return false;
  size_t characters = 0;
  for (size_t i = ours.size(); i < expected.size(); ++i) {
    if ((static_cast<unsigned char>(expected[i]) & 0xC0) != 0x80) ++characters;
  }
  return characters <= 8;
}

std::string Show(const Json& value) {
  switch (value.kind) {
    case Json::Kind::Null: return "null";
    case Json::Kind::Bool: return value.boolean ? "true" : "false";
    case Json::Kind::Number: return value.text;
    case Json::Kind::String: return "\"" + value.text.substr(0, 80) + "\"";
    case Json::Kind::Array: return "[...]";
    case Json::Kind::Object: {
      std::string out = "{";
      for (const auto& m : value.members) out += m.first + ": " + Show(m.second) + " ";
      return out + "}";
    }
  }
  return "";
}

bool Matches(const Json& ours, const Json& expected, const FieldContext& c) {
  using K = Json::Kind;
  if (expected.IsNull() || (expected.kind == K::String && expected.text.empty())) {
    // A blank field: null (or empty text where the dialect keeps it).
    if (ours.IsNull()) return true;
    if (ours.kind == K::String && ours.text.empty()) return true;
    return ours.Find("$binary") && ours["$binary"]["base64"].text.empty();
  }
  if (expected.kind == K::Object && expected.Find("$invalid_hex")) {
    // A value no reader could decode: null, and counted as such.
    return ours.IsNull();
  }
  if (expected.kind == K::Bool) return ours.kind == K::Bool && ours.boolean == expected.boolean;
  if (expected.kind == K::Number) {
    double value;
    if (ours.kind == K::Number) value = ours.number;
    else if (ours.Find("$numberDecimal")) value = std::atof(ours["$numberDecimal"].text.c_str());
    else return false;
    return std::fabs(value - expected.number) <= 1e-9 * std::max(1.0, std::fabs(expected.number));
  }
  std::string ourBytes;
  const bool ourBinary = ours.Find("$binary") != nullptr;
  if (ourBinary) ourBytes = Base64Decode(ours["$binary"]["base64"].text);
  if (expected.kind == K::Object && expected.Find("$hex")) {
    std::string bytes = HexDecode(expected["$hex"].text);
    if (!ourBinary) return false;
    if (c.type == 'Q' && bytes.size() > ourBytes.size() && bytes.compare(0, ourBytes.size(), ourBytes) == 0 &&
        static_cast<unsigned char>(bytes.back()) == ourBytes.size()) {
      return true;  // the reference ignores the used-length byte
    }
    return ourBytes == bytes || MemoTail(ourBytes, bytes, c);
  }
  if (expected.kind != K::String) return false;
  const std::string& text = expected.text;
  if (ours.Find("$date")) {
    bool ok = false;
    int64_t want = ParseIsoMillis(text, &ok);
    bool ours_ok = false;
    int64_t got = ParseIsoMillis(ours["$date"].text, &ours_ok);
    if (!ok || !ours_ok) return false;
    if (got == want) return true;
    // Visual FoxPro date-times count whole seconds; stored milliseconds such as
    // .999 are rounding noise of the writing program.
    const int64_t rest = ((want % 1000) + 1000) % 1000;
    const int64_t rounded = want - rest + (rest >= 500 ? 1000 : 0);
    return c.type == 'T' && got == rounded;
  }
  if (ourBinary) {
    // The reference decoded binary memo contents as text.
    std::string asText;
    CodePageConverter(c.codePage).Append(reinterpret_cast<const uint8_t*>(ourBytes.data()), ourBytes.size(),
                                          asText);
    return asText == text || MemoTail(asText, text, c);
  }
  if (ours.kind != K::String) return false;
  if (ours.text == text || MemoTail(ours.text, text, c)) return true;
  if (c.type == 'V' && text.compare(0, ours.text.size(), ours.text) == 0) {
    // The reference ignores the used-length byte of variable-length fields.
    std::string rest = text.substr(ours.text.size());
    size_t other = 0;
    for (char ch : rest) other += (ch != ' ' && ch != '\0') ? 1 : 0;
    return other <= 1;
  }
  return false;
}

class CorpusTest : public ::testing::TestWithParam<CorpusTable> {};

TEST_P(CorpusTest, ReadsTheRightValues) {
  VELMORA_REQUIRE_CORPUS(GetParam().corpus);
  const std::string relative = GetParam().relative.string();
  const fs::path table = GetParam().Path();
  fs::path expectedPath = table;
  expectedPath.replace_extension(".expected.json");

  DBFReadOptions options;  // what a conversion (and "velmora-dbf rows") uses
  options.ignoreDataErrors = true;
  options.ignoreMetadataErrors = true;

  for (const auto& failure : kFailures) {
    if (relative == failure.file) {
      try {
        TDBFData data(std::string(), table.string(), options);
        data.Open();
        while (data.Next()) {
        }
        ADD_FAILURE() << "expected the error \"" << failure.message << "\"";
      } catch (const EDBFError& error) {
        EXPECT_NE(std::string(error.what()).find(failure.message), std::string::npos) << error.what();
      }
      return;
    }
  }
  for (const auto& warned : kWarnedReads) {
    if (relative != warned.file) continue;
    TDBFData data(std::string(), table.string(), options);
    size_t live = 0;
    ASSERT_NO_THROW({
      data.Open();
      while (data.Next()) ++live;
    });
    EXPECT_EQ(live, warned.live);
    const auto& warnings = data.Reader().Warnings();
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
      return w.find(warned.warning) != std::string::npos;
    })) << relative;
    return;
  }

  Json expected;
  ASSERT_NO_THROW(expected = testing::ParseJson(testing::ReadFile(expectedPath.string())));
  // Where the reference had to guess the code page (language driver 0 or a
  // hand choice noted in the file), read with the same one, as a user would.
  const int wanted = CodePageOfEncoding(expected["encoding"].text);
  {
    TDBFData probe(std::string(), table.string(), options);
    probe.Prepare();
    if (wanted != 0 && probe.CodePage() != wanted) options.codePageNumber = wanted;
  }

  TDBFData data(std::string(), table.string(), options);
  ASSERT_NO_THROW(data.Open()) << relative;
  DBFRowWriter writer(data, DBFRowFormat::Jsonl);

  std::map<std::string, FieldContext> contexts;  // by upper-case name
  const bool dbaseIV = data.GetDBFFormat() == TDBFFormat::dfdBaseIV || data.GetDBFFormat() == TDBFFormat::dfdBaseV ||
                       data.GetDBFFormat() == TDBFFormat::dfdBaseVII;
  for (int i = 0; i < data.GetFieldCount(); ++i) {
    const auto& field = data.DescribeField(i);
    std::string key = field.name;
    std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    FieldContext context;
    context.type = field.typeLetter;
    context.dbaseIVMemo = dbaseIV && std::strchr("MBG", field.typeLetter) != nullptr;
    context.codePage = data.CodePage();
    contexts[key] = context;
  }

  std::vector<Json> live;
  std::vector<Json> deleted;
  std::string line;
  while (data.NextRecord()) {
    line.clear();
    writer.AppendRecord(line);
    (data.RecordDeleted() ? deleted : live).push_back(testing::ParseJson(line));
  }

  if (!expected.Find("records")) {
    // Header facts only (no reference reader opens the file): the table reads.
    EXPECT_EQ(static_cast<int64_t>(live.size() + deleted.size()), data.GetRecordCount());
    return;
  }

  // The header's record count is authoritative: the reference reader reads on
  // to the end of the file when the header announces fewer records.
  const int64_t present = expected["raw"]["records_present_for_header_count"].IsNull()
                              ? -1
                              : static_cast<int64_t>(expected["raw"]["records_present_for_header_count"].number);
  std::vector<const Json*> records;
  for (const auto& r : expected["records"].items) records.push_back(&r);
  const int64_t header = static_cast<int64_t>(expected["header"]["numRecs"].number);
  if (present >= 0 && static_cast<int64_t>(expected["record_count"].number + expected["deleted_count"].number) >
                          header) {
    records.resize(static_cast<size_t>(std::max<int64_t>(0, header - static_cast<int64_t>(deleted.size()))));
  }
  ASSERT_EQ(live.size(), records.size()) << relative;

  // Field rules of this file.
  std::map<std::string, const FieldRule*> rules;
  const FieldRule* nullFlags = nullptr;
  for (const auto& rule : kFieldRules) {
    if (relative != rule.file) continue;
    if (rule.rule == Rule::VfpNullFlags) nullFlags = &rule;
    else rules[rule.field] = &rule;
  }
  // Values the perl reader gives where it differs from the reference.
  std::map<std::pair<int, std::string>, const Json*> perl;
  for (const auto& d : expected["cross_check"]["perl-xbase"]["differences"].items) {
    perl[{static_cast<int>(d["record"].number), d["field"].text}] = &d["perl-xbase"];
  }

  int flaggedNulls = 0;
  int mismatches = 0;
  for (size_t r = 0; r < records.size(); ++r) {
    for (const auto& [name, want] : records[r]->members) {
      std::string key = name;
      std::transform(key.begin(), key.end(), key.begin(), ::toupper);
      auto context = contexts.find(key);
      ASSERT_NE(context, contexts.end()) << relative << ": no field " << name;
      if (key == "_NULLFLAGS") continue;  // hidden system field, left out of rows
      const Json* got = nullptr;
      for (const auto& m : live[r].members) {
        std::string k = m.first;
        std::transform(k.begin(), k.end(), k.begin(), ::toupper);
        if (k == key) got = &m.second;
      }
      ASSERT_NE(got, nullptr) << relative << ": field " << name << " missing from the row";
      auto rule = rules.find(name);
      const Json* reference = &want;
      Json number;
      if (rule != rules.end()) {
        if (rule->second->rule == Rule::Ignore) continue;
        if (rule->second->rule == Rule::UsePerl) {
          auto p = perl.find({static_cast<int>(r), name});
          if (p != perl.end()) reference = p->second;
        }
        if (rule->second->rule == Rule::Number) {
          number.kind = Json::Kind::Number;
          number.number = rule->second->number;
          reference = &number;
        }
      }
      if (nullFlags != nullptr && got->IsNull() && !reference->IsNull()) {
        // The reference reader ignores the null flags and gives the blank bytes.
        ++flaggedNulls;
        continue;
      }
      if (Matches(*got, *reference, context->second)) continue;
      if (++mismatches <= 5) {
        ADD_FAILURE() << relative << " record " << r << " field " << name << ": expected " << Show(*reference)
                      << ", got " << Show(*got);
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << relative;
  if (nullFlags != nullptr) {
    EXPECT_EQ(flaggedNulls, static_cast<int>(nullFlags->number)) << relative << ": " << nullFlags->why;
  }

  // Deleted records are counted by the header and never returned by the row step.
  if (!expected["deleted_count"].IsNull()) {
    EXPECT_EQ(static_cast<double>(deleted.size()), expected["deleted_count"].number) << relative;
  }
}

TEST_P(CorpusTest, StrictReadingEndsInValuesOrTheLayersMessage) {
  // Without the conversion switches a bad value stops the scan with its message;
  // nothing else may escape.
  VELMORA_REQUIRE_CORPUS(GetParam().corpus);
  const fs::path table = GetParam().Path();
  try {
    TDBFData data(std::string(), table.string());
    data.Open();
    DBFValue value;
    while (data.NextRecord()) {
      for (int i = 0; i < data.GetFieldCount(); ++i) data.GetFieldValue(i, value);
    }
  } catch (const EDBFError& error) {
    EXPECT_NE(std::string(error.what()), "") << GetParam().relative.string();
  }
}

INSTANTIATE_TEST_SUITE_P(InRepository, CorpusTest, ::testing::ValuesIn(testing::CorpusTables(Corpus::InRepository)),
                         testing::CorpusTableName);
INSTANTIATE_TEST_SUITE_P(Shared, CorpusTest, ::testing::ValuesIn(testing::CorpusTables(Corpus::Shared)),
                         testing::CorpusTableName);

// Tables without a language driver, read with the code page a logon names
// (the values checked against an independent reader given that code page):
// field names and text decode, and without it the reader warns.
struct LogonCodePageCase {
  const char* name;
  const char* file;
  const char* codePage;
  const char* firstRow;  // the start of the first row as `rows` writes it
};

class LogonCodePageTest : public ::testing::TestWithParam<LogonCodePageCase> {};

TEST_P(LogonCodePageTest, DecodesNamesAndText) {
  const LogonCodePageCase& c = GetParam();
  const fs::path table = testing::CorpusDir(Corpus::InRepository) / c.file;
  for (bool withCodePage : {true, false}) {
    DBFReadOptions options;
    options.ignoreDataErrors = true;
    options.ignoreMetadataErrors = true;
    if (withCodePage) ASSERT_TRUE(options.SetOption("DefaultCodePage", c.codePage));
    TDBFData data(std::string(), table.string(), options);
    data.Open();
    ASSERT_TRUE(data.Next());
    DBFRowWriter writer(data, DBFRowFormat::Jsonl);
    std::string row;
    writer.AppendRecord(row);
    const auto& warnings = data.Reader().Warnings();
    if (withCodePage) {
      EXPECT_EQ(row.rfind(c.firstRow, 0), 0u) << row;
      EXPECT_EQ(data.Reader().CodePageSource(), DBFCodePageSource::DefaultOption);
      EXPECT_TRUE(warnings.empty());
    } else {
      EXPECT_NE(row.rfind(c.firstRow, 0), 0u) << row;
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find("names no code page and holds text that is not UTF-8"), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RealTables, LogonCodePageTest,
    ::testing::Values(
        LogonCodePageCase{"Big5", "yortus__DBFFile/fixtures/dbase_not_latin1.dbf", "950",
                          "{\"畜主姓名\": \"徐\", \"電話\": \"292\", \"地址\": \"台北縣永和\""},
        LogonCodePageCase{"Czech", "eXavera__NDbfReader/NDbfReader.Tests_Samples/CzechEncoding.dbf", "1250",
                          "{\"OBJ_SEQ\": 12260263, \"PAR\": 4359, \"AUTH_SEQ\": 127688, \"DT_AKT\": {\"$date\": "
                          "\"2014-01-20T00:00:00.000Z\"}, \"KRAJ\": 3604, \"KRAJID\": 35, \"CSU_KRAJ\": \"CZ031\", "
                          "\"KRAJDS\": \"Jihočeský kraj\""},
        LogonCodePageCase{"RussianDos", "luads__php-xbase/dbf/cbrf_122019N1.dbf", "cp866",
                          "{\"REGN\": 1, \"NAME_B\": \"АО ЮниКредит Банк\""}),
    [](const auto& info) { return std::string(info.param.name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusTest);

}  // namespace
}  // namespace velmora
