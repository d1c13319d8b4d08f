/*
 * Holds the column selection, reader, structure and sample rows of one source item, together with
 * the text helpers its session keys use. Loading fills ColumnIndexes and ColumnNames, and
 * ReadStructure opens the derived class's reader to collect every column name and up to ten sample
 * rows. PrepareConvert runs the hooks in a fixed order: BeforePrepare, ReadStructure, dropping an
 * out-of-range selection, defaulting to all columns, FillTableStruct and ConfigureReader.
 * DataReader then returns the reader itself when all columns are chosen; otherwise it returns a
 * reader from adapter_ limited to the chosen positions, rebuilt from ColumnNames when names were
 * kept.
 */
#include "session/source_options.h"

#include <utility>
#include <algorithm>
#include <cctype>
#include <exception>

#include "engine/engine_error.h"
#include "session/option_keys.h"

namespace velmora {

namespace {

// Bytes at or below space (controls and blanks) are trimmed from both ends; UTF-8 bytes are above
// 0x7F and stay.
std::string TrimText(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

// Folds case byte by byte with std::tolower, so only single-byte letters compare without case.
bool SameTextNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string JoinBar(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += "|";
    text += parts[i];
  }
  return text;
}

// Worked examples: " a||b " gives {"a","","b"}, and "a|" gives {"a",""} because the text after the
// last bar is pushed even when empty.
std::vector<std::string> SplitBar(const std::string& text) {
  const std::string trimmed = TrimText(text);
  std::vector<std::string> parts;
  if (trimmed.empty()) return parts;
  size_t start = 0;
  while (true) {
    const size_t bar = trimmed.find('|', start);
    if (bar == std::string::npos) {
      parts.push_back(trimmed.substr(start));
      break;
    }
    parts.push_back(trimmed.substr(start, bar - start));
    start = bar + 1;
  }
  return parts;
}

std::string ColumnsToText(const std::vector<int>& positions) {
  std::vector<std::string> parts;
  parts.reserve(positions.size());
  // Positions are 0-based in memory and 1-based in the file: {0,2} is written as "1|3".
  for (int p : positions) parts.push_back(std::to_string(p + 1));
  return JoinBar(parts);
}

std::vector<int> ColumnsFromText(const std::string& text) {
  std::vector<int> positions;
  // The reverse of ColumnsToText: "1|3" gives {0,2}; an empty part reaches StrToInt as it stands.
  for (const std::string& part : SplitBar(text)) positions.push_back(StrToInt(part) - 1);
  return positions;
}

// Worked example: "a\nb\r\nc\rd" becomes "a\r\nb\r\nc\r\nd"; the reserve leaves room for about one
// added byte per 16.
std::string SqlTextWithCrLf(const std::string& sql) {
  std::string text;
  text.reserve(sql.size() + sql.size() / 16);
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\r' || c == '\n') {
      text += "\r\n";
      // Skips the LF of a CR LF pair, so the pair is written once and not doubled.
      if (c == '\r' && i + 1 < sql.size() && sql[i + 1] == '\n') ++i;
    } else {
      text += c;
    }
  }
  return text;
}

std::string EncodeSqlText(const std::string& sql) {
  std::string text;
  text.reserve(sql.size());
  for (size_t i = 0; i < sql.size(); ++i) {
    // Only CR LF pairs become the mark; a lone CR or LF is copied as it is.
    if (sql[i] == '\r' && i + 1 < sql.size() && sql[i + 1] == '\n') {
      text += "{<br>}";
      ++i;
    } else {
      text += sql[i];
    }
  }
  return text;
}

std::string DecodeSqlText(const std::string& text) {
  static const std::string kMark = "{<br>}";
  std::string sql;
  size_t start = 0;
  while (true) {
    // Each mark becomes CR LF; a query whose own text contained "{<br>}" reads back with CR LF in
    // its place.
    const size_t at = text.find(kMark, start);
    if (at == std::string::npos) {
      sql += text.substr(start);
      return sql;
    }
    sql += text.substr(start, at - start) + "\r\n";
    start = at + kMark.size();
  }
}

std::string QueryReaderSql(const std::string& sql) {
  std::string text = TrimText(sql);
  // Trimming comes first, so "x ; " becomes "x " and "select 1;;" becomes "select 1;" (one
  // semicolon removed).
  if (!text.empty() && text.back() == ';') text.pop_back();
  return text;
}

std::string QuerySourceText(const std::string& sql) {
  // Characters, not bytes: a UTF-8 text is cut between characters.
  size_t chars = 0;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < sql.size(); ++i) {
    // Skips UTF-8 continuation bytes (10xxxxxx), so chars counts characters and cut ends at the
    // byte where the 81st character starts.
    if ((static_cast<unsigned char>(sql[i]) & 0xC0) == 0x80) continue;
    if (chars == 80) cut = i;
    ++chars;
  }
  // 84 characters are returned whole; 85 or more become the first 80 plus " ...".
  if (chars < 85) return sql;
  return sql.substr(0, cut) + " ...";
}

TSourceOptions::TSourceOptions() = default;
TSourceOptions::~TSourceOptions() = default;

const OptionKeys<TSourceOptions>& TSourceOptions::Keys() {
  using G = TSourceOptions;
  // Built once on first use; the order of entries is the order the keys are written.
  static const OptionKeys<G> keys = {
      {"Columns", Coded(&G::ColumnIndexes, {}, ColumnsToText, ColumnsFromText)},
      {"SelectedColumnNames", CodedByText(&G::ColumnNames, {}, JoinBar, SplitBar)},
      {"MapColumns", Bool(&G::MapColumns, false)},
  };
  return keys;
}

void TSourceOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TSourceOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
}

bool TSourceOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TSourceOptions*>(&other);
  // ClassName must match as well, so a table source and a query source with equal keys are not
  // equal.
  return o != nullptr && o->ClassName() == ClassName() && EqualKeys(Keys(), *this, *o);
}

std::string TSourceOptions::Describe() const {
  return TDataConvertModel::Describe() + "\r\n" + "Source:" + SourceText();
}

std::unique_ptr<TTableStruct> TSourceOptions::CreateTableStruct() {
  return std::make_unique<TTableStruct>();
}

TDataReader& TSourceOptions::Reader() {
  // The reader is created lazily, once per object; a derived class returning null makes every call
  // throw.
  if (!reader_) reader_ = CreateReader();
  if (!reader_) throw EConvertError(ClassName() + " has no reader");
  return *reader_;
}

TTableStruct& TSourceOptions::Structure() {
  if (!tableStruct_) tableStruct_ = CreateTableStruct();
  return *tableStruct_;
}

void TSourceOptions::ReadStructure() {
  // Cleared first so that a repeated call replaces the names and sample instead of appending to
  // them.
  allColumnNames_.clear();
  sampleRows_.clear();
  Structure().Clear();
  ConfigureStructureReader();
  TDataReader& reader = Reader();
  reader.OpenFirst(10);
  // The reader is closed on both the normal and the exceptional path; the exception is rethrown
  // unchanged.
  try {
    const int columns = reader.ColumnCount();
    for (int i = 0; i < columns; ++i) allColumnNames_.push_back(reader.ColumnName(i));
    // A reader that cannot count (-1) still gives its first rows.
    const int count = reader.RecordCount();
    // Worked examples: a count of -1 reads up to 10 rows, 3 reads 3, and 50 reads 10.
    const int n = count < 0 ? 10 : std::min(count, 10);
    for (int r = 0; r < n && reader.NotEof(); ++r) {
      // The first row is current after OpenFirst, so Next is called only before later rows, and
      // NotEof is checked again to stop at a short result.
      if (r > 0) {
        reader.Next();
        if (!reader.NotEof()) break;
      }
      std::vector<std::string> row;
      row.reserve(static_cast<size_t>(columns));
      for (int i = 0; i < columns; ++i) row.emplace_back(reader.Value(i));
      sampleRows_.push_back(std::move(row));
    }
  } catch (...) {
    reader.Close();
    throw;
  }
  reader.Close();
}

void TSourceOptions::TakeStructureOf(TSourceOptions& other) {
  allColumnNames_ = std::move(other.allColumnNames_);
  sampleRows_ = std::move(other.sampleRows_);
  // The moved-from vectors are cleared explicitly because a moved-from vector's content is not
  // specified.
  other.allColumnNames_.clear();
  other.sampleRows_.clear();
}

void TSourceOptions::CheckColumnIndexes() {
  const int count = static_cast<int>(allColumnNames_.size());
  for (int p : ColumnIndexes) {
    // One bad position drops the whole selection: with 3 columns, {0,3} is emptied, and
    // PrepareConvert then selects all columns.
    if (p < 0 || p >= count) {
      ColumnIndexes.clear();
      return;
    }
  }
}

void TSourceOptions::PrepareConvert() {
  // Order matters: CheckColumnIndexes needs the names ReadStructure just read, and FillTableStruct
  // and ConfigureReader need the final selection.
  BeforePrepare();
  ReadStructure();
  CheckColumnIndexes();
  if (ColumnIndexes.empty()) SelectAllColumns();
  FillTableStruct();
  ConfigureReader();
}

void TSourceOptions::SelectAllColumns() {
  ColumnIndexes.clear();
  for (int i = 0; i < static_cast<int>(allColumnNames_.size()); ++i) ColumnIndexes.push_back(i);
  // Keeps ColumnNames aligned with ColumnIndexes, so AllColumnsSelected is true afterwards.
  ColumnNames = allColumnNames_;
}

void TSourceOptions::ClearColumnSelection() {
  ColumnIndexes.clear();
  ColumnNames.clear();
}

bool TSourceOptions::AllColumnsSelected() const {
  // When names are kept they decide: they must equal all names in order and case, so {"b","a"}
  // against {"a","b"} is false; otherwise only the count of positions is compared.
  if (!ColumnNames.empty()) return TrimText(JoinBar(ColumnNames)) == TrimText(JoinBar(allColumnNames_));
  return ColumnIndexes.size() == allColumnNames_.size();
}

std::vector<std::string> TSourceOptions::SelectedColumnNames() const {
  std::vector<std::string> names;
  for (int p : ColumnIndexes) {
    // An out-of-range position yields an empty name, so the result stays aligned with
    // ColumnIndexes.
    names.push_back(p >= 0 && p < static_cast<int>(allColumnNames_.size())
                        ? allColumnNames_[static_cast<size_t>(p)]
                        : std::string());
  }
  return names;
}

int TSourceOptions::IndexOfColumn(const std::string& name) const {
  for (size_t i = 0; i < allColumnNames_.size(); ++i) {
    // With duplicate names that differ only in case, the first one wins.
    if (SameTextNoCase(allColumnNames_[i], name)) return static_cast<int>(i);
  }
  return -1;
}

TDataReader& TSourceOptions::DataReader() {
  TDataReader& reader = Reader();
  if (AllColumnsSelected()) return reader;
  if (!ColumnNames.empty()) {
    ColumnIndexes.clear();
    // Kept names decide the positions; a name no longer among the columns becomes -1.
    for (const std::string& name : ColumnNames) ColumnIndexes.push_back(IndexOfColumn(name));
  }
  std::vector<std::string> list;
  list.reserve(ColumnIndexes.size());
  // Passed to the adapter as 0-based decimal text, unlike the 1-based "Columns" key.
  for (int p : ColumnIndexes) list.push_back(std::to_string(p));
  return adapter_.CreateReader(reader, list);
}

}  // namespace velmora
