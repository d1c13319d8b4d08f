#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mongo/bson_stream.h"

namespace velmora {

// Failure to read or write a BSON document.
class EBSONException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation that this program does not carry out (the message says which).
class EInvalidOperation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Date-time: days since 1899-12-30, the time of day as the fraction. No time zone.
using TDateTime = double;
// Days between 1899-12-30 and 1970-01-01.
inline constexpr double kUnixEpochDays = 25569.0;

// Text shapes that stand for BSON kinds with no kind of their own in the value model.
// Texts are UTF-8; the marker characters U+FFF1 and U+FFF2 are three bytes each.
inline const std::string ObjectIDPrefix = "ObjectID(\"";
inline const std::string ObjectIDSuffix = "\")";
inline const std::string JavaScriptCodePrefix = "\xEF\xBF\xB1" "bsonJavaScriptCode" "\xEF\xBF\xB2";
inline const std::string RegExPrefix = "\xEF\xBF\xB1" "bsonRegEx" "\xEF\xBF\xB2";

class TBSONDocument;
using TBSONDocumentRef = std::shared_ptr<TBSONDocument>;

enum class TBSONKind : uint8_t {
  Empty,     // never assigned, or emptied by Clear; cannot be saved
  Null,
  Boolean,
  Int32,
  Int64,
  Double,
  DateTime,
  Text,
  Document,  // shared reference; may refer to no document
  Array,
  Binary,    // bytes with their BSON subtype (0 for generic binary)
  Raw,       // an element kept as it was read (Decimal128, MinKey, MaxKey, undefined,
             // DBPointer, code with scope): its element type and payload bytes
};

// The server's alias of a value's type ("int", "long", "double", "string", "date",
// "bool", "null", "object", "array", "binData"; "other" for raw elements).
const char* BsonKindName(TBSONKind kind);

// One value of a document entry.
class TBSONValue {
 public:
  TBSONValue() = default;
  TBSONValue(bool v) : kind_(TBSONKind::Boolean) { num_.b = v; }
  TBSONValue(int32_t v) : kind_(TBSONKind::Int32) { num_.i32 = v; }
  TBSONValue(int64_t v) : kind_(TBSONKind::Int64) { num_.i64 = v; }
  TBSONValue(double v) : kind_(TBSONKind::Double) { num_.d = v; }
  TBSONValue(const char* v) : kind_(TBSONKind::Text), bytes_(v) {}
  TBSONValue(std::string v) : kind_(TBSONKind::Text), bytes_(std::move(v)) {}
  TBSONValue(std::string_view v) : kind_(TBSONKind::Text), bytes_(v) {}
  TBSONValue(TBSONDocumentRef v) : kind_(TBSONKind::Document), doc_(std::move(v)) {}
  TBSONValue(std::vector<TBSONValue> v) : kind_(TBSONKind::Array), array_(std::move(v)) {}

  static TBSONValue Null() { return TBSONValue(TBSONKind::Null); }
  static TBSONValue DateTime(TDateTime v) {
    TBSONValue r(TBSONKind::DateTime);
    r.num_.d = v;
    return r;
  }
  static TBSONValue Binary(std::string bytes, uint8_t subtype = 0) {
    TBSONValue r(TBSONKind::Binary);
    r.bytes_ = std::move(bytes);
    r.subtype_ = subtype;
    return r;
  }
  static TBSONValue Raw(uint8_t element_type, std::string payload) {
    TBSONValue r(TBSONKind::Raw);
    r.bytes_ = std::move(payload);
    r.subtype_ = element_type;
    return r;
  }

  TBSONKind Kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == TBSONKind::Empty; }
  bool IsNull() const { return kind_ == TBSONKind::Null; }
  bool IsNumber() const {
    return kind_ == TBSONKind::Int32 || kind_ == TBSONKind::Int64 || kind_ == TBSONKind::Double;
  }
  // A document value that refers to a document.
  bool IsDocument() const { return kind_ == TBSONKind::Document && doc_ != nullptr; }

  bool AsBoolean() const { return num_.b; }
  int32_t AsInt32() const { return num_.i32; }
  int64_t AsInt64() const { return num_.i64; }
  double AsDouble() const { return num_.d; }
  TDateTime AsDateTime() const { return num_.d; }
  // Text, binary bytes or raw payload.
  const std::string& AsText() const { return bytes_; }
  const std::string& Bytes() const { return bytes_; }
  uint8_t BinarySubtype() const { return subtype_; }
  uint8_t RawType() const { return subtype_; }
  const TBSONDocumentRef& AsDocument() const { return doc_; }
  const std::vector<TBSONValue>& AsArray() const { return array_; }
  std::vector<TBSONValue>& MutableArray() { return array_; }

  // Any numeric kind as a double; 0 for other kinds.
  double ToDouble() const;
  // Any numeric kind as a 64-bit integer (doubles truncated); 0 for other kinds.
  int64_t ToInt64() const;
  // True when the value is numeric and equals 1 (how servers say "ok").
  bool EqualsOne() const { return IsNumber() && ToDouble() == 1.0; }

  // Makes the value empty (documents are not touched here; see TBSONDocument::Clear).
  void MakeEmpty() {
    kind_ = TBSONKind::Empty;
    bytes_.clear();
    doc_.reset();
    array_.clear();
  }

 private:
  explicit TBSONValue(TBSONKind kind) : kind_(kind) {}
  friend class TBSONDocument;

  TBSONKind kind_ = TBSONKind::Empty;
  uint8_t subtype_ = 0;
  union {
    bool b;
    int32_t i32;
    int64_t i64;
    double d;
  } num_{};
  std::string bytes_;
  TBSONDocumentRef doc_;
  std::vector<TBSONValue> array_;
};

using TBSONArray = std::vector<TBSONValue>;
using TBSONPair = std::pair<std::string, TBSONValue>;

// An ordered BSON document that can be loaded again and again without freeing its rows:
// every Load hides what the previous one (or earlier assignments) left, rows keep the
// order in which their key was first added, and embedded documents are reused when
// their key recurs. Lookup is a binary search over a key-sorted index plus a one-entry
// memo of the last key found.
class TBSONDocument {
 public:
  TBSONDocument() = default;
  TBSONDocument(const TBSONDocument&) = delete;
  TBSONDocument& operator=(const TBSONDocument&) = delete;

  static TBSONDocumentRef Create() { return std::make_shared<TBSONDocument>(); }

  // The value of a visible row with that key; null when absent or hidden.
  const TBSONValue& Get_Item(std::string_view key) const;
  // Stores a copy of the value under the key (adding a row if needed).
  void Set_Item(std::string_view key, TBSONValue value);
  // The visible rows in row order.
  std::vector<TBSONPair> ToPairs() const;
  // Empties every value (embedded documents are cleared, not dropped).
  void Clear();
  bool IsDirty() const { return dirty_; }

  // Reads one BSON document from the stream's current position.
  void Load(TStream& stream);
  // Writes the document as BSON at the stream's position; leaves the stream after it.
  void Save(TStream& stream, bool clear_dirty = false);

  // Helpers of our own.
  bool Contains(std::string_view key) const;
  // Number of visible rows.
  size_t Count() const;
  // Key of the first visible row ("" when none).
  std::string FirstKey() const;
  // Calls f(key, value) for every visible row in row order.
  template <typename F>
  void ForEach(F&& f) const {
    for (const Row& r : rows_)
      if (r.stamp == stamp_) f(r.key, r.value);
  }
  // Loads from bytes / saves into a fresh byte string.
  void LoadFromBytes(const void* data, size_t size);
  std::string SaveToBytes();

 private:
  struct Row {
    int32_t stamp = 0;
    std::string key;
    TBSONValue value;
  };
  // Returns the row of a key (visible or hidden) or -1; fills insert_at_.
  int32_t Find(std::string_view key) const;
  Row& RowFor(std::string_view key);
  void LoadAt(TStream& stream, int depth);
  void SaveAt(TStream& stream, int depth);

  std::vector<Row> rows_;
  std::vector<int32_t> sort_;  // row numbers in ascending key order
  int32_t stamp_ = 0;
  bool dirty_ = false;
  mutable bool memo_found_ = false;
  mutable int32_t memo_row_ = -1;
  mutable int32_t insert_at_ = 0;
};

// Builds a document from a flat list read as key, value, key, value ...; a value that is
// the text "[" opens an embedded document under the preceding key and a key that is
// the text "]" closes the innermost open one.
TBSONDocumentRef BuildBSON(const std::vector<TBSONValue>& items);

// Date-time <-> milliseconds since 1970-01-01 (no time-zone conversion).
int64_t DateTimeToUnixMs(TDateTime d);
TDateTime UnixMsToDateTime(int64_t ms);

// ObjectId text shape helpers.
bool IsObjectIdText(std::string_view text);
std::string ObjectIdText(const uint8_t bytes[12]);
// GUID text shape: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
bool IsGuidText(std::string_view text);
// Text that a document stores as another BSON type: a GUID (binary UUID), an ObjectId
// text, marked JavaScript code or a marked regular expression.
bool IsTypedText(std::string_view text);

// One element of a document (key and value) written at the stream's position exactly as
// a document saves it: text in the typed shapes above as its type, a null not at all.
void SaveBSONElement(TStream& stream, std::string_view key, const TBSONValue& value);
void SaveBSONText(TStream& stream, std::string_view key, std::string_view text);

// Decimal128 (IEEE 754-2008 BID) bytes as the usual decimal string.
std::string Decimal128ToString(const uint8_t bytes[16]);
// The decimal string as Decimal128 bytes; false when it is not a number or cannot be held
// exactly (more than 34 significant digits, exponent out of range).
bool Decimal128FromString(std::string_view text, uint8_t bytes[16]);

}  // namespace velmora
