#pragma once

// Production index files of DBF tables (read only): the base of the MDX and CDX
// readers with the tag queries, the tree walk shared by both formats and the
// key bytes of a comparison value.
//
// A position in a tag is a path from the root to a leaf entry, one element per
// level. Every node read checks its bounds; errors name the file and the offset
// of the node. Nodes are decoded into TDBFIndexNode (keys at full length, one
// pointer per entry; an MDX interior node has one pointer more, its rightmost
// child) and kept in a small cache.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_expression.h"
#include "dbf/dbf_file.h"
#include "dbf/dbf_types.h"

namespace velmora {

class TDBFDBase;

enum class TIndexFileType { itNDX, itMDX, itCDX, itNTX, itNSX };

struct TDBFIndexTag {
  std::string Name;
  std::string Expression;  // key expression, blanks trimmed
  std::string Filter;      // FOR expression, blanks trimmed; empty when none
  char KeyType = 0;        // type letter of the keys, 0 while unknown
  int KeyLength = 0;
  bool Descending = false;
  bool Unique = false;
  bool Nullable = false;   // CDX keys carry a leading null marker byte
  int64_t RootNode = 0;    // MDX: block number, CDX: byte offset
  int64_t HeaderOffset = 0;
  std::unique_ptr<TDBFExpression> Parsed;  // null when the expression could not be parsed
  std::string ParseError;                  // why it could not
  int FieldNo = -1;        // table field of a single-field expression
  bool KeyFitsField = false;  // key type and length are those of the field
};

struct TDBFLinkedListEntry {
  int64_t BlockNo = 0;  // node address (MDX block number, CDX byte offset)
  int EntryNo = 0;
  bool IsLeaf = false;
};
using TDBFIndexPath = std::vector<TDBFLinkedListEntry>;

struct TDBFIndexNode {
  bool leaf = false;
  int count = 0;
  int keyLength = 0;
  std::vector<uint8_t> keys;      // count keys of keyLength bytes
  std::vector<int64_t> pointers;  // leaf: record numbers; interior: children
  const uint8_t* Key(int i) const { return keys.data() + static_cast<size_t>(i) * static_cast<size_t>(keyLength); }
};

class TDBFIndexFile {
 public:
  // Create: keeps the name and opens the file read-only.
  TDBFIndexFile(TDBFDBase& table, std::string fileName);
  virtual ~TDBFIndexFile();
  TDBFIndexFile(const TDBFIndexFile&) = delete;
  TDBFIndexFile& operator=(const TDBFIndexFile&) = delete;

  // Reads the header, the tags and their expressions. A tag whose expression
  // cannot be parsed stays listed without a parsed expression (see Warnings).
  virtual void Open() = 0;
  void Close();
  virtual TIndexFileType FileType() const = 0;
  const std::string& FileName() const { return fileName_; }
  // What was noticed while opening (tags that cannot be used, and why).
  const std::vector<std::string>& Warnings() const { return warnings_; }

  // ---- tag queries (IdxNo is the 0-based tag number)
  int GetIndexCount() const { return static_cast<int>(tags_.size()); }
  const std::string& GetIndexName(int idxNo) const { return Tag(idxNo).Name; }
  // First tag named so (case-insensitive), else the first whose expression is
  // the text; -1 when none.
  int GetIndexNo(std::string_view name) const;
  // The distinct key expressions of all tags, sorted.
  void GetIndexFields(std::vector<std::string>& list) const;
  const TDBFExpression* GetIndexExpression(int idxNo) const { return Tag(idxNo).Parsed.get(); }
  // The field name of a single-field expression, else empty.
  std::string GetIndexExpressionFieldName(int idxNo) const;
  bool GetIndexIsValid(int idxNo) const;
  bool GetIndexIsDescending(int idxNo) const { return Tag(idxNo).Descending; }
  bool GetIndexIsUnique(int idxNo) const { return Tag(idxNo).Unique; }
  char GetIndexKeyType(int idxNo) const { return Tag(idxNo).KeyType; }
  void SetIndexKeyType(int idxNo, char type) { TagRef(idxNo).KeyType = type; }
  int GetIndexKeyLength(int idxNo) const { return Tag(idxNo).KeyLength; }
  bool GetIndexNullable(int idxNo) const { return Tag(idxNo).Nullable; }
  const TDBFIndexTag& Tag(int idxNo) const;

  // The tag may answer comparisons of its field: its whole expression is one
  // field, it has no FOR filter, and its keys are of a kind this reader
  // compares (never date-times, logicals or binary keys).
  bool IsSearchable(int idxNo) const;

  // ---- keys
  // Negative, zero or positive as key `a` sorts before, with or after `b`.
  virtual int CompareKeys(const uint8_t* a, const uint8_t* b, int length, char type) const = 0;
  // The key bytes of a comparison value standing for the tag's expression
  // (texts are 8-bit texts of the table's code page). False when the value can
  // have no key of this tag (a null, a text where a number is keyed).
  bool GetIndexKeyData(int idxNo, const TDBFExpressionValue& value, std::string& key);
  // The key decoded for people: text without trailing blanks, a number, a date
  // "YYYY-MM-DD"; `isNumber` tells whether the text is a number.
  std::string DecodeKey(int idxNo, const uint8_t* key, bool& isNumber) const;

  // ---- tree walk
  TDBFIndexPath GetLeftmostEntry(int idxNo);
  TDBFIndexPath GetRightmostEntry(int idxNo);
  // First entry not below `key` (in index order); `found` when it equals it.
  TDBFIndexPath Find(int idxNo, const uint8_t* key, bool& found);
  TDBFIndexPath FindFirstEntry(int idxNo, const uint8_t* key, bool& found) { return Find(idxNo, key, found); }
  // Last entry equal to `key` when found, else the first entry above it.
  TDBFIndexPath FindLastEntry(int idxNo, const uint8_t* key, bool& found);
  // From an entry equal to `key`, the last of the run of equal entries.
  TDBFIndexPath GetEqualRightEntry(TDBFIndexPath path, int idxNo, bool& found, const uint8_t* key);
  // Next / previous leaf entry; false at the end / start (the path is then past it).
  bool IncEntryNo(TDBFIndexPath& path, int idxNo);
  bool DecEntryNo(TDBFIndexPath& path, int idxNo);
  // The path points at an entry (not past the end of the tag).
  bool IsEntry(const TDBFIndexPath& path, int idxNo);
  const uint8_t* EntryKey(const TDBFIndexPath& path, int idxNo);
  int64_t EntryRecNo(const TDBFIndexPath& path, int idxNo);
  // Appends the record numbers from `first` to `last`, both included.
  void FillListByEntries(const TDBFIndexPath& first, const TDBFIndexPath& last, std::vector<int64_t>& list,
                         int idxNo);

  // Record numbers of the entries whose keys lie between `low` and `high` (in
  // key order; a null bound is open), both bounds included, in index order.
  void CollectRange(int idxNo, const std::string* low, const std::string* high, std::vector<int64_t>& list);
  // Calls `visit` for every entry of a tag in index order. Raises EDBFError for
  // a damaged tree (cycles, too deep, more entries than the file can hold).
  void ForEachEntry(int idxNo, const std::function<void(const uint8_t* key, int64_t recNo)>& visit);
  // Walks the whole tag and checks it for a search: keys in order, record
  // numbers within `recordCount`. Fills `present` (one flag per record) and
  // `samples` (about `sampleCount` entries spread over the tag), and returns
  // an empty text, or says what is wrong.
  std::string CheckTag(int idxNo, int64_t recordCount, std::vector<bool>& present,
                       std::vector<std::pair<std::string, int64_t>>* samples = nullptr, int64_t sampleCount = 0);

 protected:
  // Reads and decodes one node of a tag.
  virtual std::shared_ptr<const TDBFIndexNode> ReadNode(int idxNo, int64_t address) = 0;
  // An MDX descending tag is stored in descending key order.
  virtual bool StoredDescending(int idxNo) const { (void)idxNo; return false; }
  // Key bytes of a value by the format's rules (key type known, buffer sized).
  virtual bool EncodeKey(const TDBFIndexTag& tag, const TDBFExpressionValue& value, std::string& key) const = 0;
  virtual std::string DecodeKeyBytes(const TDBFIndexTag& tag, const uint8_t* key, bool& isNumber) const = 0;
  // The key type a searchable tag may have.
  virtual bool SearchableKeyType(char type) const = 0;

  std::shared_ptr<const TDBFIndexNode> Node(int idxNo, int64_t address);
  TDBFIndexTag& TagRef(int idxNo);
  // Parses the expression of a tag; failures disable the tag with a warning.
  void ParseTagExpression(TDBFIndexTag& tag);
  // Reads exactly `size` bytes at `offset` or raises `message` naming the file
  // and the offset.
  void ReadExactly(int64_t offset, void* buffer, size_t size, const char* message) const;
  [[noreturn]] void Damaged(const std::string& what, int64_t offset) const;
  void Warn(const std::string& text);
  // Type letter of a key expression from the field types it uses.
  char ExpressionKeyType(const TDBFExpression& expression) const;
  int OrderCompare(int idxNo, const uint8_t* entry, const uint8_t* key) const;

  TDBFDBase& table_;
  std::string fileName_;
  DBFFile file_;
  int64_t fileSize_ = 0;
  int pageSize_ = 512;
  std::vector<TDBFIndexTag> tags_;
  std::vector<std::string> warnings_;

 private:
  TDBFIndexPath Descend(int idxNo, int64_t address, bool leftmost, TDBFIndexPath path);
  std::map<std::pair<int, int64_t>, std::shared_ptr<const TDBFIndexNode>> cache_;
};

// The dialect of a table whose version byte alone says dBase III (0x03) but
// whose header announces a production index: FoxPro when a .CDX lies beside
// it, dBase IV when an .MDX does; `guess` otherwise. `header` holds the
// first 32 bytes of the table.
TDBFFormat ProductionIndexDialect(const std::string& tableFile, const uint8_t* header, TDBFFormat guess);

// Days since 1970-01-01 -> Julian day number (2000-01-01 is 2451545).
inline double JulianDayOf(int64_t days1970) { return static_cast<double>(days1970) + 2440588.0; }

}  // namespace velmora
