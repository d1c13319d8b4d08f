/*
 * Reads the trees of index tags belonging to a table. A position in a tag is a TDBFIndexPath, with
 * one element per level from the root holding the block address, the entry or child taken, and
 * whether it is a leaf. Descend, Find, IncEntryNo and DecEntryNo build and move these paths;
 * lookups, range collection, full walks and checks are built on them. Nodes come from Node, which
 * caches them per tag and address, and fileSize_ caps the steps of every walk so that a looping
 * tree ends in an error.
 */
#include "dbf/dbf_index_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "dbf/dbf_dbase.h"
#include "dbf/dbf_index_keys.h"
#include "dbf/dbf_sql_functions.h"
#include "dbf/dbf_warnings.h"
#include "dbf/dbf_types.h"
#include "log/log.h"
#include "platform/string_util.h"

namespace velmora {
namespace {

// No real tree is this deep: 512-byte nodes of at least two keys reach every
// record of a 32-bit table within 32 levels.
constexpr size_t kMaxDepth = 40;
// Decoded nodes kept per index file.
constexpr size_t kCacheNodes = 4096;

}  // namespace

// Opening raises EDBFError when the file cannot be opened; the size is taken once and caps the
// step counts of the walks below.
TDBFIndexFile::TDBFIndexFile(TDBFDBase& table, std::string fileName)
    : table_(table), fileName_(std::move(fileName)) {
  file_.Open(fileName_);
  fileSize_ = file_.Size();
}

TDBFIndexFile::~TDBFIndexFile() = default;

// The tag list survives; only the descriptor, the cached nodes and the parsed trees go, so
// IsSearchable and GetIndexIsValid report false afterwards.
void TDBFIndexFile::Close() {
  file_.Close();
  cache_.clear();
  for (auto& tag : tags_) tag.Parsed.reset();
}

// Every method taking a tag number reaches its tag through here, so a bad number raises EDBFError
// instead of indexing outside the list.
const TDBFIndexTag& TDBFIndexFile::Tag(int idxNo) const {
  if (idxNo < 0 || static_cast<size_t>(idxNo) >= tags_.size()) {
    throw EDBFError("Index tag " + std::to_string(idxNo) + " out of range (" + fileName_ + ")");
  }
  return tags_[static_cast<size_t>(idxNo)];
}

TDBFIndexTag& TDBFIndexFile::TagRef(int idxNo) { return const_cast<TDBFIndexTag&>(Tag(idxNo)); }

// Names are tried before expressions: with one tag named "LAST" and another whose expression is
// "LAST", "last" gives the named one. -1 when neither matches.
int TDBFIndexFile::GetIndexNo(std::string_view name) const {
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (EqualsIgnoreCase(tags_[i].Name, name)) return static_cast<int>(i);
  }
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (EqualsIgnoreCase(tags_[i].Expression, name)) return static_cast<int>(i);
  }
  return -1;
}

// Appends to what `list` already holds, then sorts and removes duplicates across the whole list;
// tags with empty expressions are skipped.
void TDBFIndexFile::GetIndexFields(std::vector<std::string>& list) const {
  for (const auto& tag : tags_) {
    if (!tag.Expression.empty()) list.push_back(tag.Expression);
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

std::string TDBFIndexFile::GetIndexExpressionFieldName(int idxNo) const {
  const TDBFIndexTag& tag = Tag(idxNo);
  if (!tag.Parsed || !tag.Parsed->IsSingleField() || tag.FieldNo < 0) return {};
  return table_.GetField(tag.FieldNo).name;
}

bool TDBFIndexFile::GetIndexIsValid(int idxNo) const {
  const TDBFIndexTag& tag = Tag(idxNo);
  if (!tag.Parsed) return false;
  // MDX tags count as valid whenever the expression parsed; other files need a single resolved
  // field and a key type other than 'T'.
  if (FileType() == TIndexFileType::itMDX) return true;
  return tag.FieldNo >= 0 && tag.Parsed->IsSingleField() && tag.KeyType != 'T';
}

bool TDBFIndexFile::IsSearchable(int idxNo) const {
  const TDBFIndexTag& tag = Tag(idxNo);
  return tag.Parsed && tag.Parsed->IsSingleField() && tag.FieldNo >= 0 && tag.Filter.empty() && tag.KeyFitsField &&
         SearchableKeyType(tag.KeyType);
}

void TDBFIndexFile::Warn(const std::string& text) {
  warnings_.push_back(text);
  WarnOnce(text);
}

void TDBFIndexFile::ParseTagExpression(TDBFIndexTag& tag) {
  TDBFExpressionParserExt parser([this](std::string_view name) { return table_.GetFieldNo(name); });
  try {
    tag.Parsed = parser.Parse(tag.Expression);
    tag.FieldNo = tag.Parsed->IsSingleField() ? tag.Parsed->FieldNo : -1;
  } catch (const EDBFError& error) {
    tag.Parsed.reset();
    tag.FieldNo = -1;
    tag.ParseError = error.what();
    Warn("Index " + fileName_ + ": tag " + tag.Name + " (" + tag.Expression + ") is not used: " + error.what());
  }
}

// Derives the key type from the tree's shape without evaluating it. For example, "YEAR(D)" gives
// 'N', and "UPPER(LAST)+FIRST" gives 'C' because "+" takes the type of its left side, and UPPER
// falls through to 'C'.
char TDBFIndexFile::ExpressionKeyType(const TDBFExpression& e) const {
  switch (e.ExpressionType) {
    case TDBFExpressionType::etField: {
      const int fieldNo = table_.GetFieldNo(e.Fields.empty() ? std::string_view() : std::string_view(e.Fields.front()));
      if (fieldNo < 0) return 'C';
      const char type = table_.GetField(fieldNo).type;
      // The field types C, V, Q, M, W and G key as 'C', as does a type byte of 0, which strchr
      // matches at the terminator; other letters pass through unchanged.
      return std::strchr("CVQMWG", type) != nullptr ? 'C' : type;
    }
    case TDBFExpressionType::etConstant:
      return e.Constant.kind == TDBFExpressionValue::Kind::Text ? 'C' : 'N';
    case TDBFExpressionType::etGroup:
      return e.Arguments.empty() ? 'C' : ExpressionKeyType(*e.Arguments.front());
    case TDBFExpressionType::etFunction: {
      static const char* const kNumbers[] = {"VAL", "LEN", "ABS", "INT", "CEIL", "FLOOR", "ROUND", "ASC", "AT",
                                             "MOD", "RECNO", "YEAR", "MONTH", "DAY", "SQRT", "LOG", "LOG10"};
      static const char* const kLogicals[] = {"DELETED", "EMPTY", "ISALPHA", "ISDIGIT", "ISLOWER", "ISUPPER"};
      for (const char* f : kNumbers) {
        if (e.ExpressionSubType == f) return 'N';
      }
      for (const char* f : kLogicals) {
        if (e.ExpressionSubType == f) return 'L';
      }
      if (e.ExpressionSubType == "CTOD" || e.ExpressionSubType == "TTOD") return 'D';
      // IIF takes the type of its second argument; MIN and MAX take the type of their first.
      if ((e.ExpressionSubType == "IIF" && e.Arguments.size() > 1)) return ExpressionKeyType(*e.Arguments[1]);
      if ((e.ExpressionSubType == "MIN" || e.ExpressionSubType == "MAX") && !e.Arguments.empty()) {
        return ExpressionKeyType(*e.Arguments[0]);
      }
      return 'C';
    }
    case TDBFExpressionType::etOperation: {
      const std::string& op = e.ExpressionSubType;
      // "+" and "-" keep a text or date type from the left operand, so DATE+1 types as 'D';
      // otherwise the type is 'N', and a missing left operand counts as 'N'.
      if (op == "+" || op == "-") {
        const char l = e.Left ? ExpressionKeyType(*e.Left) : 'N';
        if (l == 'C' || l == 'D') return l;
        return 'N';
      }
      if (op == "*" || op == "/" || op == "%" || op == "^" || op == "**" || op == "NEG" || op == "POS") return 'N';
      // Every other operator, such as "==" or ".AND.", types as logical 'L'.
      return 'L';
    }
    default:
      return 'C';
  }
}

void TDBFIndexFile::ReadExactly(int64_t offset, void* buffer, size_t size, const char* message) const {
  if (offset < 0) {
    throw EDBFError(std::string(message) + " (" + fileName_ + ", offset " + std::to_string(offset) + ")");
  }
  const size_t got = file_.ReadAt(offset, buffer, size);
  // Fewer bytes than asked means the file ended early; the message gives the offset and both
  // counts.
  if (got < size) {
    throw EDBFError(std::string(message) + " (" + fileName_ + ", offset " + std::to_string(offset) + ", read " +
                    std::to_string(got) + " of " + std::to_string(size) + " bytes)");
  }
}

void TDBFIndexFile::Damaged(const std::string& what, int64_t offset) const {
  throw EDBFError("Index file " + fileName_ + " is damaged at offset " + std::to_string(offset) + ": " + what);
}

std::shared_ptr<const TDBFIndexNode> TDBFIndexFile::Node(int idxNo, int64_t address) {
  const auto key = std::make_pair(idxNo, address);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  auto node = ReadNode(idxNo, address);
  // When the cache is full, it is dropped whole rather than node by node; nodes still held by
  // callers stay alive through their shared pointers.
  if (cache_.size() >= kCacheNodes) cache_.clear();
  cache_.emplace(key, node);
  return node;
}

int TDBFIndexFile::OrderCompare(int idxNo, const uint8_t* entry, const uint8_t* key) const {
  const TDBFIndexTag& tag = Tag(idxNo);
  const int c = CompareKeys(entry, key, tag.KeyLength, tag.KeyType);
  // Flipping the sign for tags stored descending lets every search and walk below treat the stored
  // order as ascending.
  return StoredDescending(idxNo) ? -c : c;
}

bool TDBFIndexFile::GetIndexKeyData(int idxNo, const TDBFExpressionValue& value, std::string& key) {
  TDBFIndexTag& tag = TagRef(idxNo);
  if (!tag.Parsed) return false;
  TDBFExpressionValue v = value;
  // A single-field tag encodes the given value as it is; any other expression is evaluated with
  // the value standing for its field.
  if (!tag.Parsed->IsSingleField()) v = TDBFExpressionCalculator::CalculateExpression(*tag.Parsed, value);
  // The key type is set once, from the first evaluated result type, falling back to 'C'.
  if (tag.KeyType == 0) tag.KeyType = tag.Parsed->ResultType != 0 ? tag.Parsed->ResultType : 'C';
  // The buffer is zero-filled to the tag's key length before EncodeKey writes into it; the return
  // value is EncodeKey's.
  key.assign(static_cast<size_t>(tag.KeyLength), '\0');
  return EncodeKey(tag, v, key);
}

std::string TDBFIndexFile::DecodeKey(int idxNo, const uint8_t* key, bool& isNumber) const {
  isNumber = false;
  return DecodeKeyBytes(Tag(idxNo), key, isNumber);
}

// ---------------------------------------------------------------------------
// Tree walk

TDBFIndexPath TDBFIndexFile::Descend(int idxNo, int64_t address, bool leftmost, TDBFIndexPath path) {
  // Each step down adds one path element; a path reaching kMaxDepth is reported as damage, which
  // also ends a cycle of child pointers.
  while (true) {
    if (path.size() >= kMaxDepth) Damaged("tag " + Tag(idxNo).Name + " is deeper than the format allows", address);
    auto node = Node(idxNo, address);
    if (node->leaf) {
      // An empty leaf gets entry 0, which IsEntry rejects, so callers must step on from it.
      const int entry = leftmost || node->count == 0 ? 0 : node->count - 1;
      path.push_back({address, entry, true});
      return path;
    }
    if (node->pointers.empty()) Damaged("interior node without entries", address);
    const int child = leftmost ? 0 : static_cast<int>(node->pointers.size()) - 1;
    path.push_back({address, child, false});
    address = node->pointers[static_cast<size_t>(child)];
  }
}

bool TDBFIndexFile::IsEntry(const TDBFIndexPath& path, int idxNo) {
  if (path.empty()) return false;
  const auto& leaf = path.back();
  // Only entries within the leaf's count are positions; -1 and count mark before the start and
  // past the end.
  return leaf.EntryNo >= 0 && leaf.EntryNo < Node(idxNo, leaf.BlockNo)->count;
}

const uint8_t* TDBFIndexFile::EntryKey(const TDBFIndexPath& path, int idxNo) {
  if (!IsEntry(path, idxNo)) throw EDBFError("No index entry at this position (" + fileName_ + ")");
  return Node(idxNo, path.back().BlockNo)->Key(path.back().EntryNo);
}

int64_t TDBFIndexFile::EntryRecNo(const TDBFIndexPath& path, int idxNo) {
  if (!IsEntry(path, idxNo)) throw EDBFError("No index entry at this position (" + fileName_ + ")");
  return Node(idxNo, path.back().BlockNo)->pointers[static_cast<size_t>(path.back().EntryNo)];
}

TDBFIndexPath TDBFIndexFile::GetLeftmostEntry(int idxNo) {
  // An empty leftmost leaf holds no entry, so setting -1 and stepping forward moves to the first
  // entry of a later leaf, or past the end for an empty tag.
  TDBFIndexPath path = Descend(idxNo, Tag(idxNo).RootNode, true, {});
  if (!IsEntry(path, idxNo)) {
    path.back().EntryNo = -1;
    IncEntryNo(path, idxNo);
  }
  return path;
}

TDBFIndexPath TDBFIndexFile::GetRightmostEntry(int idxNo) {
  // Mirrors the leftmost case: from entry 0, stepping back reaches the last entry of an earlier
  // leaf.
  TDBFIndexPath path = Descend(idxNo, Tag(idxNo).RootNode, false, {});
  if (!IsEntry(path, idxNo)) {
    path.back().EntryNo = 0;
    DecEntryNo(path, idxNo);
  }
  return path;
}

bool TDBFIndexFile::IncEntryNo(TDBFIndexPath& path, int idxNo) {
  if (path.empty()) return false;
  // Example: at entry 2 of a three-entry leaf under child 0 of a two-child root, the step gives 3,
  // the climb finds the root's child 1, and the descent lands on entry 0 there. An empty leaf
  // reached this way fails the count test and the climb repeats.
  ++path.back().EntryNo;
  while (true) {
    const auto leaf = Node(idxNo, path.back().BlockNo);
    if (path.back().EntryNo < leaf->count) return true;
    // Climb to the nearest level with a further child.
    int level = static_cast<int>(path.size()) - 2;
    while (level >= 0) {
      const auto node = Node(idxNo, path[static_cast<size_t>(level)].BlockNo);
      if (path[static_cast<size_t>(level)].EntryNo + 1 < static_cast<int>(node->pointers.size())) break;
      --level;
    }
    // With no level left to advance, the position is set past the end of the current leaf, so
    // IsEntry reports false.
    if (level < 0) {
      path.back().EntryNo = leaf->count;  // past the end
      return false;
    }
    auto& element = path[static_cast<size_t>(level)];
    ++element.EntryNo;
    const int64_t child = Node(idxNo, element.BlockNo)->pointers[static_cast<size_t>(element.EntryNo)];
    // Levels below the advanced one are dropped and rebuilt down from its new child.
    path.resize(static_cast<size_t>(level) + 1);
    path = Descend(idxNo, child, true, std::move(path));
  }
}

bool TDBFIndexFile::DecEntryNo(TDBFIndexPath& path, int idxNo) {
  if (path.empty()) return false;
  --path.back().EntryNo;
  while (true) {
    const auto leaf = Node(idxNo, path.back().BlockNo);
    if (path.back().EntryNo >= 0 && path.back().EntryNo < leaf->count) return true;
    // Levels already at their first child cannot step back and are skipped.
    int level = static_cast<int>(path.size()) - 2;
    while (level >= 0 && path[static_cast<size_t>(level)].EntryNo <= 0) --level;
    if (level < 0) {
      path.back().EntryNo = -1;  // before the start
      return false;
    }
    auto& element = path[static_cast<size_t>(level)];
    --element.EntryNo;
    const int64_t child = Node(idxNo, element.BlockNo)->pointers[static_cast<size_t>(element.EntryNo)];
    path.resize(static_cast<size_t>(level) + 1);
    path = Descend(idxNo, child, false, std::move(path));
    // An empty rightmost leaf has no last entry; -1 makes the next pass of the loop climb again.
    if (Node(idxNo, path.back().BlockNo)->count == 0) path.back().EntryNo = -1;
  }
}

TDBFIndexPath TDBFIndexFile::Find(int idxNo, const uint8_t* key, bool& found) {
  found = false;
  TDBFIndexPath path;
  int64_t address = Tag(idxNo).RootNode;
  while (true) {
    if (path.size() >= kMaxDepth) Damaged("tag " + Tag(idxNo).Name + " is deeper than the format allows", address);
    const auto node = Node(idxNo, address);
    // First entry not below the key.
    int lo = 0;
    int hi = node->count;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      // Lower-bound search: keys A, C, E with key D give lo 2 (E); key F gives lo 3, past the
      // leaf.
      if (OrderCompare(idxNo, node->Key(mid), key) < 0) lo = mid + 1;
      else hi = mid;
    }
    if (node->leaf) {
      path.push_back({address, lo, true});
      if (lo < node->count) {
        // found is true only for an exact match; otherwise the path rests on the first entry above
        // the key, or past the end.
        found = OrderCompare(idxNo, node->Key(lo), key) == 0;
      } else if (IncEntryNo(path, idxNo)) {
        // The first entry above the key is in a later leaf (an interior key
        // may be the last key of its child or above it).
        found = OrderCompare(idxNo, EntryKey(path, idxNo), key) == 0;
      }
      return path;
    }
    if (node->pointers.empty()) Damaged("interior node without entries", address);
    // lo can reach the key count; it is capped at the last child pointer, so a key above every
    // separator follows the last child.
    const int child = std::min(lo, static_cast<int>(node->pointers.size()) - 1);
    path.push_back({address, child, false});
    address = node->pointers[static_cast<size_t>(child)];
  }
}

TDBFIndexPath TDBFIndexFile::GetEqualRightEntry(TDBFIndexPath path, int idxNo, bool& found, const uint8_t* key) {
  // From a Find result, the path moves forward while the next entry still equals the key and stays
  // on the last equal one; an unequal start is returned unchanged with found false.
  found = IsEntry(path, idxNo) && OrderCompare(idxNo, EntryKey(path, idxNo), key) == 0;
  if (!found) return path;
  TDBFIndexPath next = path;
  int64_t steps = 0;
  while (IncEntryNo(next, idxNo) && OrderCompare(idxNo, EntryKey(next, idxNo), key) == 0) {
    // More steps than the file has bytes means the walk is circling, so it is reported as damage
    // instead of looping on.
    if (++steps > fileSize_) Damaged("more entries than the file can hold", next.back().BlockNo);
    path = next;
  }
  return path;
}

TDBFIndexPath TDBFIndexFile::FindLastEntry(int idxNo, const uint8_t* key, bool& found) {
  TDBFIndexPath path = Find(idxNo, key, found);
  // Find lands on the first entry equal to the key; the forward walk then moves to the last entry
  // of that run of duplicates.
  if (found) path = GetEqualRightEntry(std::move(path), idxNo, found, key);
  return path;
}

void TDBFIndexFile::FillListByEntries(const TDBFIndexPath& first, const TDBFIndexPath& last,
                                      std::vector<int64_t>& list, int idxNo) {
  // Record numbers from `first` through `last` inclusive are appended; an empty `last` runs to the
  // end of the tag.
  TDBFIndexPath path = first;
  int64_t steps = 0;
  while (IsEntry(path, idxNo)) {
    list.push_back(EntryRecNo(path, idxNo));
    if (!last.empty() && path.back().BlockNo == last.back().BlockNo && path.back().EntryNo == last.back().EntryNo) {
      break;
    }
    if (++steps > fileSize_) Damaged("more entries than the file can hold", path.back().BlockNo);
    if (!IncEntryNo(path, idxNo)) break;
  }
}

void TDBFIndexFile::CollectRange(int idxNo, const std::string* low, const std::string* high,
                                 std::vector<int64_t>& list) {
  const bool descending = StoredDescending(idxNo);
  // In a tag stored descending, the high key comes first, so the walk starts at `high` and stops
  // after `low`. Both keys must hold the tag's full key length, which OrderCompare reads.
  const std::string* start = descending ? high : low;
  const std::string* stop = descending ? low : high;
  bool found = false;
  TDBFIndexPath path = start != nullptr ? Find(idxNo, reinterpret_cast<const uint8_t*>(start->data()), found)
                                        : GetLeftmostEntry(idxNo);
  const auto* stopKey = stop != nullptr ? reinterpret_cast<const uint8_t*>(stop->data()) : nullptr;
  int64_t steps = 0;
  while (IsEntry(path, idxNo)) {
    const auto leafNode = Node(idxNo, path.back().BlockNo);
    const TDBFIndexNode& leaf = *leafNode;
    // Whole leaves at a time: the entries of one leaf are read from its copy.
    int i = path.back().EntryNo;
    for (; i < leaf.count; ++i) {
      // Stops at the first entry beyond the stop key in stored order; entries equal to it are
      // kept.
      if (stopKey != nullptr && OrderCompare(idxNo, leaf.Key(i), stopKey) > 0) return;
      list.push_back(leaf.pointers[static_cast<size_t>(i)]);
    }
    // Each leaf counts its entries plus one, so empty leaves also use up the bound, and a cycle of
    // them ends as damage.
    steps += leaf.count + 1;
    if (steps > fileSize_) Damaged("more entries than the file can hold", path.back().BlockNo);
    // Setting the last entry makes IncEntryNo move to the next leaf instead of revisiting entries
    // of this one.
    path.back().EntryNo = leaf.count - 1;
    if (!IncEntryNo(path, idxNo)) break;
  }
}

void TDBFIndexFile::ForEachEntry(int idxNo, const std::function<void(const uint8_t*, int64_t)>& visit) {
  TDBFIndexPath path = GetLeftmostEntry(idxNo);
  int64_t steps = 0;
  while (IsEntry(path, idxNo)) {
    const auto leaf = Node(idxNo, path.back().BlockNo);
    for (int i = path.back().EntryNo; i < leaf->count; ++i) visit(leaf->Key(i), leaf->pointers[static_cast<size_t>(i)]);
    steps += leaf->count + 1;
    if (steps > fileSize_) Damaged("more entries than the file can hold", path.back().BlockNo);
    path.back().EntryNo = leaf->count - 1;
    if (!IncEntryNo(path, idxNo)) break;
  }
}

std::string TDBFIndexFile::CheckTag(int idxNo, int64_t recordCount, std::vector<bool>& present,
                                    std::vector<std::pair<std::string, int64_t>>* samples, int64_t sampleCount) {
  // Sampling interval: 1000 records and 10 samples give every 100th entry, starting with the
  // first. Fewer records than samples give every entry, and a sampleCount of 0 samples nothing.
  const int64_t every = sampleCount > 0 ? std::max<int64_t>(1, recordCount / sampleCount) : 0;
  int64_t seen = 0;
  // present gets one flag per record, set for each record number the tag holds, so callers can
  // find records missing from the tag.
  present.assign(static_cast<size_t>(std::max<int64_t>(recordCount, 0)), false);
  const int length = Tag(idxNo).KeyLength;
  std::string previous;
  bool first = true;
  std::string problem;
  try {
    ForEachEntry(idxNo, [&](const uint8_t* key, int64_t recNo) {
      // Only the first problem is kept; later entries are passed over, since the visitor has no
      // way to stop ForEachEntry.
      if (!problem.empty()) return;
      if (recNo < 1 || recNo > recordCount) {
        problem = "record number " + std::to_string(recNo) + " is beyond the table's " +
                  std::to_string(recordCount) + " records";
        return;
      }
      // Each key is compared with the previous one in stored order; any decrease is reported.
      if (!first && OrderCompare(idxNo, reinterpret_cast<const uint8_t*>(previous.data()), key) > 0) {
        problem = "keys are out of order";
        return;
      }
      previous.assign(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
      first = false;
      if (samples != nullptr && every > 0 && seen++ % every == 0) samples->emplace_back(previous, recNo);
      present[static_cast<size_t>(recNo - 1)] = true;
    });
  } catch (const EDBFError& error) {
    // Damage found by the walk itself, such as a tree that is too deep or a short read, becomes
    // the returned text; an empty string means the tag passed.
    problem = error.what();
  }
  return problem;
}

}  // namespace velmora

namespace velmora::index_keys {

std::string JulianDayText(double julianDay, bool withTime) {
  // Non-finite values and days outside the accepted range give an empty text.
  if (!std::isfinite(julianDay) || julianDay < 1721426 || julianDay > 5373484) return "";
  // Day 0 of the SQL layer's day numbers is 1899-12-30, Julian day 2415019.
  const auto parts = dbf_sql_dates::FromDayNumber(julianDay - 2415019.0);
  if (!parts) return "";
  if (!withTime) return dbf_sql_dates::FormatDate(parts->year, parts->month, parts->day);
  return dbf_sql_dates::FormatDateTime(*parts);
}

}  // namespace velmora::index_keys
