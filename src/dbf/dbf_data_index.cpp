// TDBFData's indexed search: record numbers from the production index for
// comparisons of one field, after the tag has been checked against the table.

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "dbf/dbf_code_page.h"
#include "dbf/dbf_data.h"
#include "dbf/dbf_dbase.h"
#include "dbf/dbf_index_file.h"
#include "dbf/dbf_warnings.h"

namespace velmora {
namespace {

// Keys compared with their records when a tag is checked.
constexpr int64_t kSampleKeys = 48;

// Tags checked in this process, by the identity of both files: the check walks
// the whole tag, which a repeated statement should not pay again.
std::mutex& CheckMutex() {
  // Function-local statics give one mutex and one cache for the whole process, built on first use;
  // every access to the cache below holds this mutex.
  static std::mutex mutex;
  return mutex;
}
// Maps the key built in CheckTagForSearch (index identity, table identity, tag number) to the
// problem text found for that tag, where an empty text means the tag passed.
std::map<std::string, std::string>& CheckCache() {
  static std::map<std::string, std::string> cache;
  return cache;
}

// Builds "path|size|time" so that a file rewritten in place gets a new key. A failed size read
// gives "path|?", and a failed time read puts 0 in place of the time.
std::string FileIdentity(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return path + "|?";
  const auto time = std::filesystem::last_write_time(path, ec);
  return path + "|" + std::to_string(size) + "|" +
         std::to_string(ec ? 0 : static_cast<long long>(time.time_since_epoch().count()));
}

// EncodeText refuses any non-ASCII text in these listed code pages.
bool IsMultiByte(int codePage) { return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950; }

}  // namespace

// Null when there is no open file or that file has no index; the code below dereferences it only
// after SearchTagOf has found a tag, which already requires a non-null index.
TDBFIndexFile* TDBFData::IndexFile() const { return file_ ? file_->IndexFile() : nullptr; }

// The index file's own warnings come first, followed by those this object added while checking or
// searching tags; each call builds a fresh copy.
std::vector<std::string> TDBFData::IndexWarnings() const {
  std::vector<std::string> warnings;
  if (file_) warnings = file_->IndexWarnings();
  warnings.insert(warnings.end(), searchWarnings_.begin(), searchWarnings_.end());
  return warnings;
}

// Returns the first tag, in index order, that IsSearchable accepts and whose key is the given
// field alone; -1 for a negative field number, no index, or no such tag.
int TDBFData::SearchTagOf(int fieldNo) const {
  const TDBFIndexFile* index = IndexFile();
  if (index == nullptr || fieldNo < 0) return -1;
  for (int i = 0; i < index->GetIndexCount(); ++i) {
    if (index->IsSearchable(i) && index->Tag(i).FieldNo == fieldNo) return i;
  }
  return -1;
}

// Only unique, unfiltered tags on a single field set uniqueKey, because a filter leaves some
// records out of the tag; field numbers beyond descriptions_ are skipped.
void TDBFData::MarkUniqueKeys() {
  const TDBFIndexFile* index = IndexFile();
  if (index == nullptr) return;
  for (int i = 0; i < index->GetIndexCount(); ++i) {
    const TDBFIndexTag& tag = index->Tag(i);
    if (!tag.Unique || tag.FieldNo < 0 || !tag.Filter.empty()) continue;
    if (static_cast<size_t>(tag.FieldNo) < descriptions_.size()) {
      descriptions_[static_cast<size_t>(tag.FieldNo)].uniqueKey = true;
    }
  }
}

// Shapes the current record's field value the way the index builds keys, so CheckTagForSearch can
// rebuild a record's key and compare it. Non-null C fields keep their raw stored bytes, trailing
// blanks included and without code page conversion. Other types go through GetFieldValue, and a
// null or unreadable value returns the default out.
TDBFExpressionValue TDBFData::GetFieldKeyValue(int fieldNo) {
  using Kind = TDBFExpressionValue::Kind;
  TDBFExpressionValue out;
  TDBFDBase& reader = Reader();
  const DBFFieldInfo& field = reader.GetField(fieldNo);
  // RecordBuffer is null before the first ReadRecord, and the C branch reads straight from it.
  if (reader.RecordBuffer() == nullptr) throw EDBFError("No current record");
  if (field.type == 'C' && !reader.GetFieldNull(fieldNo)) {
    out.kind = Kind::Text;
    out.text.assign(reinterpret_cast<const char*>(reader.RecordBuffer() + field.offset), field.length);
    return out;
  }
  DBFValue value;
  if (reader.GetFieldNull(fieldNo) || !reader.GetFieldValue(fieldNo, value)) return out;
  switch (value.kind) {
    case DBFValueKind::Integer: out.kind = Kind::Integer; out.integer = value.integer; break;
    case DBFValueKind::Double: out.kind = Kind::Float; out.number = value.number; break;
    // Currency arrives as an integer scaled by 10000, so 123450 becomes 12.345.
    case DBFValueKind::Currency: out.kind = Kind::Float; out.number = static_cast<double>(value.integer) / 10000.0; break;
    case DBFValueKind::Boolean: out.kind = Kind::Integer; out.integer = value.boolean ? 1 : 0; break;
    case DBFValueKind::Date:
    case DBFValueKind::DateTime: {
      out.kind = Kind::Date;
      const int64_t day = 86400000;
      // Turns milliseconds into whole days rounding down, also below zero: -1 ms gives -((1 +
      // 86399999) / 86400000) = -1, where plain division would give 0.
      out.integer = value.integer >= 0 ? value.integer / day : -((-value.integer + day - 1) / day);
      break;
    }
    case DBFValueKind::Text:
    case DBFValueKind::Bytes: out.kind = Kind::Text; out.text = value.data; break;
    case DBFValueKind::Null: break;
  }
  return out;
}

// Turns a UTF-8 search text into the bytes the table stores for it, and returns false when no
// single stored form is certain. Pure ASCII is copied as it is. Otherwise each byte from 0x80 to
// 0xFF of the table's code page is converted to UTF-8 once, and the input is matched one sequence
// at a time against that reverse map.
bool TDBFData::EncodeText(const std::string& utf8, int fieldNo, std::string& out) const {
  out.clear();
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) {
    out = utf8;
    return true;
  }
  if (!file_) return false;
  const int codePage = file_->CodePage();
  // Binary fields, the system code page (UTF-8 or Windows-1252 bytes) and the
  // East Asian code pages: only plain ASCII has one stored form for certain.
  if ((file_->GetFieldFlags(fieldNo) & 0x04) != 0 || codePage == 0 || IsMultiByte(codePage)) return false;
  const CodePageConverter converter(codePage);
  // When two bytes convert to the same text, emplace keeps the lower byte, because it is inserted
  // first.
  std::map<std::string, uint8_t> bytes;
  for (int b = 0x80; b < 0x100; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    std::string text;
    converter.Append(&byte, 1, text);
    bytes.emplace(text, byte);
  }
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The UTF-8 lead byte gives the length: 110xxxxx means two bytes, 1110xxxx three, 11110xxx
    // four. A continuation or invalid lead gives 0 and the text is refused, and so is a sequence
    // cut off by the end of the string.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > utf8.size()) return false;
    if (length == 1) {
      out.push_back(static_cast<char>(c));
    } else {
      // The whole multi-byte sequence must equal the conversion of one stored byte; a character
      // the code page lacks makes the text unsearchable.
      const auto it = bytes.find(utf8.substr(i, length));
      if (it == bytes.end()) return false;
      out.push_back(static_cast<char>(it->second));
    }
    i += length;
  }
  return true;
}

// Decides once per tag whether its keys can be trusted for searching, and returns an empty string
// when they can or the reason when they cannot. The answer is looked up first in this object's
// checkedTags_, then in the process-wide cache, and only then computed. CheckTag fills present
// with one flag per record and samples with keys and their record numbers, those records are read
// back, and the result goes into both caches.
std::string TDBFData::CheckTagForSearch(int tag) {
  for (const auto& [checked, problem] : checkedTags_) {
    if (checked == tag) return problem;
  }
  TDBFIndexFile& index = *IndexFile();
  // A change in either file's size or time gives a new key, so a rewritten index or table is
  // checked again.
  const std::string key = FileIdentity(index.FileName()) + "|" + FileIdentity(fileName_) + "|" + std::to_string(tag);
  {
    std::lock_guard<std::mutex> lock(CheckMutex());
    const auto it = CheckCache().find(key);
    if (it != CheckCache().end()) {
      checkedTags_.emplace_back(tag, it->second);
      return it->second;
    }
  }
  TDBFDBase& reader = Reader();
  const int64_t count = reader.GetRecordCount();
  const TDBFIndexTag& facts = index.Tag(tag);
  std::vector<bool> present;
  std::vector<std::pair<std::string, int64_t>> samples;
  std::string problem = index.CheckTag(tag, count, present, &samples, kSampleKeys);
  // The checks move the reader, so its position is saved here and restored after the try block,
  // also when an EDBFError ended the checks.
  const int64_t saved = reader.Recno();
  try {
    // Every record that is not deleted must be in an unfiltered tag.
    for (int64_t r = 1; problem.empty() && r <= count; ++r) {
      // present is indexed from 0 for record 1, and SetRecno takes the same zero-based number.
      if (present[static_cast<size_t>(r - 1)]) continue;
      reader.SetRecno(r - 1);
      // An absent record counts as a problem only when it can be read and is not deleted, since
      // deleted records may be left out of the tag.
      if (reader.ReadRecord() && !reader.RecordDeleted()) {
        problem = "record " + std::to_string(r) + " is missing from the tag";
      }
    }
    // Keys spread over the tag must be those of their records' fields.
    std::string expected;
    for (const auto& [sampleKey, recNo] : samples) {
      if (!problem.empty()) break;
      reader.SetRecno(recNo - 1);
      if (!reader.ReadRecord()) continue;
      const TDBFExpressionValue value = GetFieldKeyValue(facts.FieldNo);
      // Null values, and values the index cannot turn into key bytes, are skipped rather than
      // counted against the tag.
      if (value.kind == TDBFExpressionValue::Kind::Null) continue;
      if (!index.GetIndexKeyData(tag, value, expected)) continue;
      // The comparison runs over the tag's key length with its key type, so a sample fails only
      // when the bytes the index would write now differ from those stored.
      if (index.CompareKeys(reinterpret_cast<const uint8_t*>(expected.data()),
                            reinterpret_cast<const uint8_t*>(sampleKey.data()), facts.KeyLength, facts.KeyType) != 0) {
        problem = "the key of record " + std::to_string(recNo) +
                  " is not its field's value (the index is out of date, or its keys are not plain field values)";
      }
    }
  } catch (const EDBFError& error) {
    // The first problem found wins; a read error only fills a problem that is still empty.
    if (problem.empty()) problem = error.what();
  }
  reader.SetRecno(saved);
  if (!problem.empty()) {
    const std::string text = "Index " + index.FileName() + ": tag " + facts.Name +
                             " is not used for searching (" + problem + "); the table is read record by record";
    searchWarnings_.push_back(text);
    WarnOnce(text);
  }
  {
    std::lock_guard<std::mutex> lock(CheckMutex());
    // Once the cache holds more than 1024 entries it is emptied completely, which limits its
    // memory without tracking the age of entries.
    if (CheckCache().size() > 1024) CheckCache().clear();
    CheckCache()[key] = problem;
  }
  // Failures are cached as well, so a bad tag warns once and later searches fall back without
  // walking the tag again.
  checkedTags_.emplace_back(tag, problem);
  return problem;
}

// Fills recNos with the ascending, distinct, 1-based record numbers whose key lies between the
// bounds, and returns true; a null bound leaves that side open. False means the caller must read
// the table record by record. For true, the tag must exist, each bound given must turn into a key,
// and CheckTagForSearch must pass before CollectRange reads the index.
bool TDBFData::IndexedSearch(int fieldNo, const TDBFExpressionValue* low, const TDBFExpressionValue* high,
                             std::vector<int64_t>& recNos) {
  recNos.clear();
  const int tag = SearchTagOf(fieldNo);
  if (tag < 0) return false;
  TDBFIndexFile& index = *IndexFile();
  const TDBFIndexTag& facts = index.Tag(tag);
  using Kind = TDBFExpressionValue::Kind;
  const bool text = facts.KeyType == 'C';
  // Both bounds are the same text, so this is an equality test. Only then may the encoded text
  // hold bytes above 0x7E, because one prefix needs no ordering between the two forms.
  const bool exact = low != nullptr && high != nullptr && low->kind == Kind::Text && high->kind == Kind::Text &&
                     low->text == high->text;
  // Texts are keyed padded with blanks while the field reads without its
  // trailing blanks and control characters: a text bound covers every key
  // that starts with it. Only plain ASCII orders the same in both forms.
  auto keyOf = [&](const TDBFExpressionValue& bound, bool isLow, std::string& key) {
    TDBFExpressionValue value = bound;
    if (text) {
      if (value.kind != Kind::Text) return false;
      std::string stored;
      if (!EncodeText(value.text, fieldNo, stored)) return false;
      for (unsigned char c : stored) {
        // Control characters are refused because the field reads without its trailing control
        // characters, so a text containing them cannot be matched by prefix.
        if (c < 0x20 || (!exact && c > 0x7E)) return false;
      }
      value.text = std::move(stored);
    }
    if (!index.GetIndexKeyData(tag, value, key)) return false;
    if (text) {
      // The bytes after the bound's text, counted past the one leading byte that a nullable tag
      // keeps, become 0x00 in the low key and 0xFF in the high key. Example: bound "AB" in a
      // nullable tag with key length 10 fills bytes 3 to 9, so every key that starts with "AB"
      // falls inside the range.
      const size_t from = (facts.Nullable ? 1 : 0) + value.text.size();
      for (size_t i = from; i < key.size(); ++i) key[i] = static_cast<char>(isLow ? 0x00 : 0xFF);
    }
    return true;
  };
  std::string lowKey;
  std::string highKey;
  try {
    // Bounds are encoded before the tag check, so a bound that cannot be encoded returns false
    // without walking the tag.
    if (low != nullptr && !keyOf(*low, true, lowKey)) return false;
    if (high != nullptr && !keyOf(*high, false, highKey)) return false;
    if (!CheckTagForSearch(tag).empty()) return false;
    index.CollectRange(tag, low != nullptr ? &lowKey : nullptr, high != nullptr ? &highKey : nullptr, recNos);
  } catch (const EDBFError& error) {
    recNos.clear();
    const std::string message = "Index " + index.FileName() + ": tag " + facts.Name +
                                " cannot be searched (" + error.what() + "); the table is read record by record";
    searchWarnings_.push_back(message);
    WarnOnce(message);
    checkedTags_.emplace_back(tag, error.what());
    return false;
  }
  // Record order: a bitmap for long lists, a sort for short ones.
  const int64_t count = GetRecordCount();
  // A bitmap over all records costs one pass over the table, and sorting is cheaper when matches
  // are few. Example: 1000 records and 70 matches give 1120 > 1000, so the bitmap is used; 60
  // matches give 960 and a sort. Both paths drop duplicates and numbers outside 1 to count, and
  // leave the list ascending.
  if (static_cast<int64_t>(recNos.size()) * 16 > count) {
    std::vector<bool> seen(static_cast<size_t>(count) + 1, false);
    for (int64_t r : recNos) {
      if (r >= 1 && r <= count) seen[static_cast<size_t>(r)] = true;
    }
    recNos.clear();
    for (int64_t r = 1; r <= count; ++r) {
      if (seen[static_cast<size_t>(r)]) recNos.push_back(r);
    }
  } else {
    std::sort(recNos.begin(), recNos.end());
    recNos.erase(std::unique(recNos.begin(), recNos.end()), recNos.end());
    recNos.erase(std::remove_if(recNos.begin(), recNos.end(), [count](int64_t r) { return r < 1 || r > count; }),
                 recNos.end());
  }
  return true;
}

}  // namespace velmora
