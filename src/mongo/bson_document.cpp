#include "mongo/bson_document.h"

#include "mongo/bson_validate.h"
#include "platform/string_util.h"
#include "platform/byte_order.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace velmora {

const char* BsonKindName(TBSONKind kind) {
  switch (kind) {
    case TBSONKind::Null: return "null";
    case TBSONKind::Boolean: return "bool";
    case TBSONKind::Int32: return "int";
    case TBSONKind::Int64: return "long";
    case TBSONKind::Double: return "double";
    case TBSONKind::DateTime: return "date";
    case TBSONKind::Text: return "string";
    case TBSONKind::Document: return "object";
    case TBSONKind::Array: return "array";
    case TBSONKind::Binary: return "binData";
    default: return "other";
  }
}

namespace {

constexpr int kMaxNesting = 100;
constexpr double kMsPerDay = 86400000.0;

std::string Hex8(int64_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(v));
  return buf;
}
std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
  return buf;
}


const TBSONValue& NullValue() {
  static const TBSONValue kNull = TBSONValue::Null();
  return kNull;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Reads from a stream, counting bytes against the declared length of the document.
// A memory stream is read in place.
class Reader {
 public:
  explicit Reader(TStream& s) : stream_(s) {
    if (auto* mem = dynamic_cast<TMemoryStream*>(&s)) {
      mem_ = mem->Data();
      mem_size_ = mem->Size();
      pos_ = mem->Position();
    }
  }
  // Leaves the stream where reading stopped (also on failure).
  void Sync() {
    if (mem_ != nullptr) stream_.Seek(pos_);
  }
  size_t StreamPosition() const { return mem_ != nullptr ? pos_ : stream_.Position(); }
  void Resync() {
    if (mem_ != nullptr) pos_ = stream_.Position();
  }

  int64_t counter = 0;
  int64_t declared = 4;

  void Check(size_t n) {
    if (counter + static_cast<int64_t>(n) > declared) throw EBSONException("More BSON data than declared");
  }
  void Read(void* buf, size_t n) {
    Check(n);
    if (mem_ != nullptr) {
      if (pos_ >= mem_size_ || mem_size_ - pos_ < n) {
        pos_ = mem_size_;
        throw EBSONException("Unexpected end of stream");
      }
      std::memcpy(buf, mem_ + pos_, n);
      pos_ += n;
    } else if (stream_.Read(buf, n) != n) {
      throw EBSONException("Unexpected end of stream");
    }
    counter += static_cast<int64_t>(n);
  }
  uint8_t Byte() {
    uint8_t b;
    Read(&b, 1);
    return b;
  }
  int32_t Int32() {
    uint8_t b[4];
    Read(b, 4);
    return static_cast<int32_t>(Le32(b));
  }
  int64_t Int64() {
    uint8_t b[8];
    Read(b, 8);
    return static_cast<int64_t>(Le64(b));
  }
  void Bytes(std::string& out, size_t n) {
    // Before anything is allocated: the declared length and what the stream really holds.
    Check(n);
    size_t available = mem_ != nullptr ? (pos_ < mem_size_ ? mem_size_ - pos_ : 0)
                                       : (stream_.Position() < stream_.Size() ? stream_.Size() - stream_.Position() : 0);
    if (n > available) {
      if (mem_ != nullptr) pos_ = mem_size_;
      throw EBSONException("Unexpected end of stream");
    }
    out.resize(n);
    if (n != 0) Read(out.data(), n);
  }
  void CString(std::string& out) {
    out.clear();
    if (mem_ != nullptr) {
      size_t start = pos_;
      const void* z = pos_ < mem_size_ ? std::memchr(mem_ + pos_, 0, mem_size_ - pos_) : nullptr;
      if (z == nullptr) {
        size_t avail = mem_size_ - std::min(pos_, mem_size_);
        Check(avail + 1);
        pos_ = mem_size_;
        throw EBSONException("Unexpected end of stream");
      }
      size_t n = static_cast<const uint8_t*>(z) - (mem_ + start) + 1;
      Check(n);
      out.assign(reinterpret_cast<const char*>(mem_ + start), n - 1);
      pos_ += n;
      counter += static_cast<int64_t>(n);
      return;
    }
    for (;;) {
      uint8_t b = Byte();
      if (b == 0) return;
      out.push_back(static_cast<char>(b));
    }
  }

 private:
  TStream& stream_;
  const uint8_t* mem_ = nullptr;
  size_t mem_size_ = 0;
  size_t pos_ = 0;
};

class Writer {
 public:
  explicit Writer(TStream& s) : s_(s) {}
  void Put(const void* p, size_t n) {
    if (n != 0 && s_.Write(p, n) != n) throw EBSONException("Failed to write data to stream");
  }
  void Byte(uint8_t b) { Put(&b, 1); }
  void Int32(int32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    Put(b, 4);
  }
  void Int64(int64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    Put(b, 8);
  }
  void CString(std::string_view s, const char* what) {
    if (!s.empty() && std::memchr(s.data(), 0, s.size()) != nullptr)
      throw EBSONException(std::string("BSON ") + what + " contains a zero byte: \"" +
                           std::string(s.substr(0, s.find('\0'))) + "\"");
    Put(s.data(), s.size());
    Byte(0);
  }
  void String(std::string_view s) {
    if (s.size() > 0x7FFFFFF0u) throw EBSONException("BSON string too long");
    Int32(static_cast<int32_t>(s.size() + 1));
    Put(s.data(), s.size());
    Byte(0);
  }
  void Element(uint8_t type, std::string_view key) {
    Byte(type);
    CString(key, "key");
  }
  // Patches the length placeholder at start with the bytes written since.
  void Patch(size_t start) {
    size_t end = s_.Position();
    s_.Seek(start);
    Int32(static_cast<int32_t>(end - start));
    s_.Seek(end);
  }
  TStream& stream() { return s_; }

 private:
  TStream& s_;
};

void GuidToBytes(std::string_view text, uint8_t out[16]) {
  // {00112233-4455-6677-8899-AABBCCDDEEFF}: bytes in text order.
  size_t j = 0;
  for (size_t i = 1; i + 1 < text.size() && j < 16; ++i) {
    if (text[i] == '-') continue;
    out[j++] = static_cast<uint8_t>(HexDigitValue(text[i]) << 4 | HexDigitValue(text[i + 1]));
    ++i;
  }
}

std::string GuidText(const uint8_t b[16]) {
  char buf[40];
  std::snprintf(buf, sizeof buf,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return buf;
}

thread_local int g_save_depth = 0;
thread_local int g_load_depth = 0;

struct DepthGuard {
  int& d;
  explicit DepthGuard(int& depth) : d(depth) {
    if (++d > kMaxNesting) {
      --d;
      throw EBSONException("BSON nesting too deep");
    }
  }
  ~DepthGuard() { --d; }
};

void SaveValue(Writer& w, std::string_view key, const TBSONValue& v, bool in_array, int depth);

void SaveArray(Writer& w, std::string_view key, const TBSONArray& items, int depth) {
  DepthGuard guard(g_save_depth);
  w.Element(0x04, key);
  size_t start = w.stream().Position();
  w.Int32(0);
  char index[16];
  for (size_t i = 0; i < items.size(); ++i) {
    int n = std::snprintf(index, sizeof index, "%zu", i);
    SaveValue(w, std::string_view(index, static_cast<size_t>(n)), items[i], true, depth + 1);
  }
  w.Byte(0);
  w.Patch(start);
}

}  // namespace

double TBSONValue::ToDouble() const {
  switch (kind_) {
    case TBSONKind::Int32: return num_.i32;
    case TBSONKind::Int64: return static_cast<double>(num_.i64);
    case TBSONKind::Double: return num_.d;
    default: return 0;
  }
}

int64_t TBSONValue::ToInt64() const {
  switch (kind_) {
    case TBSONKind::Int32: return num_.i32;
    case TBSONKind::Int64: return num_.i64;
    case TBSONKind::Double:
      if (!(num_.d > -9.2e18 && num_.d < 9.2e18)) return 0;
      return static_cast<int64_t>(num_.d);
    default: return 0;
  }
}

int64_t DateTimeToUnixMs(TDateTime d) {
  double ms = std::round((d - kUnixEpochDays) * kMsPerDay);
  if (!(ms > -9.2e18 && ms < 9.2e18)) throw EBSONException("Date-time value out of range");
  return static_cast<int64_t>(ms);
}

TDateTime UnixMsToDateTime(int64_t ms) { return static_cast<double>(ms) / kMsPerDay + kUnixEpochDays; }

bool IsObjectIdText(std::string_view t) {
  if (t.size() != 36 || !StartsWith(t, ObjectIDPrefix) || t.compare(34, 2, ObjectIDSuffix) != 0)
    return false;
  for (size_t i = 10; i < 34; ++i)
    if (HexDigitValue(t[i]) < 0) return false;
  return true;
}

std::string ObjectIdText(const uint8_t b[12]) {
  static const char digits[] = "0123456789abcdef";
  std::string s = ObjectIDPrefix;
  for (int i = 0; i < 12; ++i) {
    s.push_back(digits[b[i] >> 4]);
    s.push_back(digits[b[i] & 15]);
  }
  s += ObjectIDSuffix;
  return s;
}

bool IsGuidText(std::string_view t) {
  if (t.size() != 38 || t[0] != '{' || t[37] != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? t[i] != '-' : HexDigitValue(t[i]) < 0) return false;
  }
  return true;
}

namespace {

void SaveText(Writer& w, std::string_view key, std::string_view t) {
  if (IsGuidText(t)) {
    uint8_t bytes[16];
    GuidToBytes(t, bytes);
    w.Element(0x05, key);
    w.Int32(16);
    w.Byte(0x04);
    w.Put(bytes, 16);
  } else if (IsObjectIdText(t)) {
    uint8_t bytes[12];
    for (int i = 0; i < 12; ++i)
      bytes[i] = static_cast<uint8_t>(HexDigitValue(t[10 + 2 * i]) << 4 | HexDigitValue(t[11 + 2 * i]));
    w.Element(0x07, key);
    w.Put(bytes, 12);
  } else if (StartsWith(t, JavaScriptCodePrefix)) {
    w.Element(0x0D, key);
    w.String(std::string_view(t).substr(JavaScriptCodePrefix.size()));
  } else if (StartsWith(t, RegExPrefix)) {
    std::string_view rest = std::string_view(t).substr(RegExPrefix.size());
    if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
    // The options never hold a "/", so the last one ends the pattern.
    size_t slash = rest.rfind('/');
    std::string_view pattern = slash == std::string_view::npos ? rest : rest.substr(0, slash);
    std::string_view options =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    w.Element(0x0B, key);
    w.CString(pattern, "regular expression");
    w.CString(options, "regular expression");
  } else {
    w.Element(0x02, key);
    w.String(t);
  }
}

void SaveValue(Writer& w, std::string_view key, const TBSONValue& v, bool in_array, int depth) {
  switch (v.Kind()) {
    case TBSONKind::Empty:
      throw EBSONException("Unsupported variant type 0000 \"" + std::string(key) + "\"");
    case TBSONKind::Null:
      if (in_array) w.Element(0x0A, key);
      return;
    case TBSONKind::Boolean:
      w.Element(0x08, key);
      w.Byte(v.AsBoolean() ? 1 : 0);
      return;
    case TBSONKind::Int32:
      w.Element(0x10, key);
      w.Int32(v.AsInt32());
      return;
    case TBSONKind::Int64:
      w.Element(0x12, key);
      w.Int64(v.AsInt64());
      return;
    case TBSONKind::Double: {
      w.Element(0x01, key);
      double d = v.AsDouble();
      uint8_t b[8];
      std::memcpy(b, &d, 8);
      w.Put(b, 8);
      return;
    }
    case TBSONKind::DateTime: {
      int64_t ms = DateTimeToUnixMs(v.AsDateTime());
      w.Element(0x09, key);
      w.Int64(ms);
      return;
    }
    case TBSONKind::Text:
      SaveText(w, key, v.AsText());
      return;
    case TBSONKind::Document:
      if (!v.AsDocument()) {
        // Array positions must stay consecutive, so an empty reference there is a null.
        if (in_array) w.Element(0x0A, key);
        return;
      }
      w.Element(0x03, key);
      v.AsDocument()->Save(w.stream(), false);
      return;
    case TBSONKind::Array:
      SaveArray(w, key, v.AsArray(), depth);
      return;
    case TBSONKind::Binary:
      if (v.Bytes().size() > 0x7FFFFFF0u) throw EBSONException("BSON binary too long");
      if ((v.BinarySubtype() == 0x03 || v.BinarySubtype() == 0x04) && v.Bytes().size() != 16)
        throw EBSONException("Unexpected UUID length (" + std::to_string(v.Bytes().size()) + ") \"" +
                             std::string(key) + "\"");
      w.Element(0x05, key);
      w.Int32(static_cast<int32_t>(v.Bytes().size()));
      w.Byte(v.BinarySubtype());
      w.Put(v.Bytes().data(), v.Bytes().size());
      return;
    case TBSONKind::Raw:
      w.Element(v.RawType(), key);
      w.Put(v.Bytes().data(), v.Bytes().size());
      return;
  }
}

}  // namespace

bool IsTypedText(std::string_view text) {
  return IsGuidText(text) || IsObjectIdText(text) || StartsWith(text, JavaScriptCodePrefix) ||
         StartsWith(text, RegExPrefix);
}

void SaveBSONElement(TStream& stream, std::string_view key, const TBSONValue& value) {
  Writer w(stream);
  SaveValue(w, key, value, false, g_save_depth);
}

void SaveBSONText(TStream& stream, std::string_view key, std::string_view text) {
  Writer w(stream);
  SaveText(w, key, text);
}

// ---- rows and lookup ------------------------------------------------------------

int32_t TBSONDocument::Find(std::string_view key) const {
  if (memo_found_ && memo_row_ >= 0 && rows_[memo_row_].key == key) return memo_row_;
  int32_t lo = 0, hi = static_cast<int32_t>(sort_.size());
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (std::string_view(rows_[sort_[mid]].key).compare(key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  insert_at_ = lo;
  if (lo < static_cast<int32_t>(sort_.size()) && rows_[sort_[lo]].key == key) {
    memo_found_ = true;
    memo_row_ = sort_[lo];
    return memo_row_;
  }
  memo_found_ = false;
  return -1;
}

TBSONDocument::Row& TBSONDocument::RowFor(std::string_view key) {
  int32_t r = Find(key);
  if (r >= 0) return rows_[r];
  if (rows_.size() == rows_.capacity()) rows_.reserve(rows_.size() + 32);
  int32_t row = static_cast<int32_t>(rows_.size());
  sort_.insert(sort_.begin() + insert_at_, row);
  rows_.push_back(Row{stamp_, std::string(key), TBSONValue()});
  memo_found_ = true;
  memo_row_ = row;
  return rows_.back();
}

const TBSONValue& TBSONDocument::Get_Item(std::string_view key) const {
  int32_t r = Find(key);
  if (r < 0 || rows_[r].stamp != stamp_) return NullValue();
  return rows_[r].value;
}

void TBSONDocument::Set_Item(std::string_view key, TBSONValue value) {
  Row& row = RowFor(key);
  row.stamp = stamp_;
  row.value = std::move(value);
  dirty_ = true;
}

bool TBSONDocument::Contains(std::string_view key) const {
  int32_t r = Find(key);
  return r >= 0 && rows_[r].stamp == stamp_;
}

size_t TBSONDocument::Count() const {
  size_t n = 0;
  for (const Row& r : rows_)
    if (r.stamp == stamp_) ++n;
  return n;
}

std::string TBSONDocument::FirstKey() const {
  for (const Row& r : rows_)
    if (r.stamp == stamp_) return r.key;
  return {};
}

std::vector<TBSONPair> TBSONDocument::ToPairs() const {
  std::vector<TBSONPair> out;
  for (const Row& r : rows_)
    if (r.stamp == stamp_) out.emplace_back(r.key, r.value);
  return out;
}

void TBSONDocument::Clear() {
  dirty_ = false;
  memo_found_ = false;
  for (Row& r : rows_) {
    if (r.value.Kind() == TBSONKind::Document && r.value.AsDocument()) {
      DepthGuard guard(g_save_depth);
      r.value.AsDocument()->Clear();
    } else {
      r.value.MakeEmpty();
    }
  }
}

// ---- save ---------------------------------------------------------------------

void TBSONDocument::Save(TStream& stream, bool clear_dirty) { SaveAt(stream, 0); if (clear_dirty) dirty_ = false; }

void TBSONDocument::SaveAt(TStream& stream, int) {
  DepthGuard guard(g_save_depth);
  Writer w(stream);
  size_t start = stream.Position();
  w.Int32(0);
  for (const Row& r : rows_)
    if (r.stamp == stamp_) SaveValue(w, r.key, r.value, false, g_save_depth);
  w.Byte(0);
  w.Patch(start);
}

std::string TBSONDocument::SaveToBytes() {
  TMemoryStream s;
  Save(s);
  return s.ToString();
}

// ---- load ---------------------------------------------------------------------

void TBSONDocument::LoadFromBytes(const void* data, size_t size) {
  TMemoryStream s(data, size);
  Load(s);
}

void TBSONDocument::Load(TStream& stream) { LoadAt(stream, 0); }

namespace {

struct OpenArray {
  std::string key;       // key in the enclosing document or array
  int64_t start = 0;     // counter at its length field
  int64_t declared = 0;  // its declared length
  TBSONArray items;
};

}  // namespace

void TBSONDocument::LoadAt(TStream& stream, int) {
  DepthGuard guard(g_load_depth);
  ++stamp_;
  memo_found_ = false;
  Reader rd(stream);
  try {
    int32_t declared = rd.Int32();
    rd.declared = declared;
    if (declared < 4) throw EBSONException("More BSON data than declared");
    std::vector<OpenArray> arrays;
    std::string key;
    while (rd.counter < rd.declared) {
      int64_t offset = rd.counter;
      uint8_t type = rd.Byte();
      if (type == 0) {
        if (!arrays.empty()) {
          OpenArray& a = arrays.back();
          if (rd.counter - a.start > a.declared)
            throw EBSONException("More BSON array data than declared at offset " + Hex8(offset));
          TBSONValue value(std::move(a.items));
          std::string akey = std::move(a.key);
          arrays.pop_back();
          if (arrays.empty())
            Set_Item(akey, std::move(value));
          else
            arrays.back().items.push_back(std::move(value));
          continue;
        }
        if (rd.counter != rd.declared) throw EBSONException("Less BSON data than declared");
        break;
      }
      rd.CString(key);
      if (!arrays.empty()) {
        char expect[24];
        std::snprintf(expect, sizeof expect, "%zu", arrays.back().items.size());
        if (key != expect)
          throw EBSONException("Unexpected BSON array index key: \"" + key + "\"<>\"" + expect +
                               "\" at offset " + Hex8(offset));
      }
      TBSONValue value;
      switch (type) {
        case 0x01: {
          int64_t bits = rd.Int64();
          double d;
          std::memcpy(&d, &bits, 8);
          value = TBSONValue(d);
          break;
        }
        case 0x02:
        case 0x0D:
        case 0x0E: {
          int32_t c = rd.Int32();
          std::string text;
          if (c > 1) rd.Bytes(text, static_cast<size_t>(c) - 1);
          if (rd.Byte() != 0)
            throw EBSONException("BSON string incorrectly terminated at offset " + Hex8(offset));
          value = type == 0x0D ? TBSONValue(JavaScriptCodePrefix + text) : TBSONValue(std::move(text));
          break;
        }
        case 0x03: {
          TBSONDocumentRef doc;
          if (arrays.empty()) {
            int32_t r = Find(key);
            if (r >= 0 && rows_[r].value.Kind() == TBSONKind::Document) doc = rows_[r].value.AsDocument();
          }
          if (!doc) doc = TBSONDocument::Create();
          rd.Sync();
          size_t before = stream.Position();
          doc->LoadAt(stream, 0);
          size_t used = stream.Position() - before;
          rd.Resync();
          rd.counter += static_cast<int64_t>(used);
          if (rd.counter > rd.declared) throw EBSONException("More BSON data than declared");
          value = TBSONValue(std::move(doc));
          break;
        }
        case 0x04: {
          if (arrays.size() + static_cast<size_t>(g_load_depth) > kMaxNesting)
            throw EBSONException("BSON nesting too deep");
          OpenArray a;
          a.key = key;
          a.start = rd.counter;
          a.declared = rd.Int32();
          arrays.push_back(std::move(a));
          continue;
        }
        case 0x05: {
          int32_t n = rd.Int32();
          uint8_t subtype = rd.Byte();
          if (subtype >= 0x0A && subtype < 0x80)
            throw EBSONException("Unknown BSON binary type " + Hex2(subtype) + " at offset " + Hex8(offset));
          if (n < 0) throw EBSONException("More BSON data than declared");
          if ((subtype == 0x03 || subtype == 0x04) && n != 16)
            throw EBSONException("Unexpected UUID length (" + std::to_string(n) + ") at offset " + Hex8(offset));
          if (subtype == 0x04) {
            uint8_t b[16];
            rd.Read(b, 16);
            value = TBSONValue(GuidText(b));
            break;
          }
          std::string bytes;
          rd.Bytes(bytes, static_cast<size_t>(n));
          value = TBSONValue::Binary(std::move(bytes), subtype);
          break;
        }
        case 0x06:
        case 0x7F:
        case 0xFF:
          value = TBSONValue::Raw(type, std::string());
          break;
        case 0x07: {
          uint8_t b[12];
          rd.Read(b, 12);
          value = TBSONValue(ObjectIdText(b));
          break;
        }
        case 0x08:
          value = TBSONValue(rd.Byte() != 0);
          break;
        case 0x09:
          value = TBSONValue::DateTime(UnixMsToDateTime(rd.Int64()));
          break;
        case 0x0A:
          value = TBSONValue::Null();
          break;
        case 0x0B: {
          std::string pattern, options;
          rd.CString(pattern);
          rd.CString(options);
          value = TBSONValue(RegExPrefix + "/" + pattern + "/" + options);
          break;
        }
        case 0x0C: {  // DBPointer: namespace string and 12 id bytes, kept as read
          int32_t c = rd.Int32();
          if (c < 1) throw EBSONException("BSON string incorrectly terminated at offset " + Hex8(offset));
          std::string payload(4, '\0');
          for (int i = 0; i < 4; ++i) payload[i] = static_cast<char>(static_cast<uint32_t>(c) >> (8 * i));
          std::string rest;
          rd.Bytes(rest, static_cast<size_t>(c) + 12);
          if (rest[static_cast<size_t>(c) - 1] != 0)
            throw EBSONException("BSON string incorrectly terminated at offset " + Hex8(offset));
          value = TBSONValue::Raw(type, payload + rest);
          break;
        }
        case 0x0F: {  // code with scope, kept as read
          int32_t total = rd.Int32();
          if (total < 14) throw EBSONException("More BSON data than declared");
          std::string payload(4, '\0');
          for (int i = 0; i < 4; ++i) payload[i] = static_cast<char>(static_cast<uint32_t>(total) >> (8 * i));
          std::string rest;
          rd.Bytes(rest, static_cast<size_t>(total) - 4);
          // The code string and the scope document must fill the element exactly.
          bool sound = false;
          if (rest.size() >= 4 + 1 + 5) {
            const auto* r = reinterpret_cast<const uint8_t*>(rest.data());
            uint32_t code_len = Le32(r);
            if (code_len >= 1 && code_len <= rest.size() - 4 - 5 && r[4 + code_len - 1] == 0) {
              size_t scope = 4 + code_len;
              TBSONValidateOptions lenient;
              lenient.check_utf8 = false;
              sound = ValidateBSON(r + scope, rest.size() - scope, lenient).ok;
            }
          }
          if (!sound) throw EBSONException("Invalid BSON code with scope at offset " + Hex8(offset));
          value = TBSONValue::Raw(type, payload + rest);
          break;
        }
        case 0x10:
          value = TBSONValue(rd.Int32());
          break;
        case 0x11:
        case 0x12:
          value = TBSONValue(rd.Int64());
          break;
        case 0x13: {
          std::string bytes;
          rd.Bytes(bytes, 16);
          value = TBSONValue::Raw(type, std::move(bytes));
          break;
        }
        default:
          throw EBSONException("Unknown BSON element type " + Hex2(type) + " at offset " + Hex8(offset));
      }
      if (arrays.empty())
        Set_Item(key, std::move(value));
      else
        arrays.back().items.push_back(std::move(value));
    }
    if (!arrays.empty()) throw EBSONException("Less BSON data than declared");
  } catch (...) {
    rd.Sync();
    throw;
  }
  rd.Sync();
  dirty_ = false;
}

// ---- builder ------------------------------------------------------------------

TBSONDocumentRef BuildBSON(const std::vector<TBSONValue>& items) {
  TBSONDocumentRef root = TBSONDocument::Create();
  std::vector<TBSONDocumentRef> stack{root};
  auto is_text = [](const TBSONValue& v, const char* t) {
    return v.Kind() == TBSONKind::Text && v.AsText() == t;
  };
  for (size_t j = 0; j < items.size(); ++j) {
    const TBSONValue& item = items[j];
    if (is_text(item, "]")) {
      if (stack.size() == 1)
        throw std::runtime_error("BSON builder: \"]\" without open embedded document at index " +
                                 std::to_string(j));
      stack.pop_back();
      continue;
    }
    if (is_text(item, "["))
      throw std::runtime_error("BSON builder: embedded document needs key at index " + std::to_string(j));
    if (item.Kind() != TBSONKind::Text)
      throw std::runtime_error("BSON builder: key expected at index " + std::to_string(j));
    if (j + 1 >= items.size()) throw std::runtime_error("BSON builder: last key is missing value");
    const TBSONValue& value = items[j + 1];
    if (is_text(value, "[")) {
      TBSONDocumentRef sub = TBSONDocument::Create();
      stack.back()->Set_Item(item.AsText(), TBSONValue(sub));
      stack.push_back(sub);
    } else {
      stack.back()->Set_Item(item.AsText(), value);
    }
    ++j;
  }
  if (stack.size() != 1)
    throw std::runtime_error("BSON builder: " + std::to_string(stack.size() - 1) +
                             " embedded documents not closed");
  return root;
}

// ---- Decimal128 -----------------------------------------------------------------

std::string Decimal128ToString(const uint8_t b[16]) {
  __extension__ typedef unsigned __int128 u128;
  const uint64_t low = Le64(b);
  const uint64_t high = Le64(b + 8);
  bool negative = (high >> 63) != 0;
  unsigned combination = static_cast<unsigned>(high >> 58) & 0x1F;
  int biased;
  u128 coefficient;
  if ((combination >> 3) == 3) {
    if (combination == 0x1E) return negative ? "-Infinity" : "Infinity";
    if (combination == 0x1F) return "NaN";
    biased = static_cast<int>((high >> 47) & 0x3FFF);
    coefficient = 0;  // implied leading bits make it exceed the maximum: non-canonical zero
  } else {
    biased = static_cast<int>((high >> 49) & 0x3FFF);
    coefficient = (static_cast<u128>(high & 0x1FFFFFFFFFFFFull) << 64) | low;
  }
  int exponent = biased - 6176;
  u128 max = 1;
  for (int i = 0; i < 34; ++i) max *= 10;
  if (coefficient >= max) coefficient = 0;
  std::string digits;
  if (coefficient == 0) digits = "0";
  while (coefficient != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(coefficient % 10)));
    coefficient /= 10;
  }
  std::string out = negative ? "-" : "";
  int n = static_cast<int>(digits.size());
  int adjusted = exponent + n - 1;
  if (exponent > 0 || adjusted < -6) {
    out += digits[0];
    if (n > 1) out += "." + digits.substr(1);
    out += "E";
    out += adjusted >= 0 ? "+" : "";
    out += std::to_string(adjusted);
  } else if (exponent == 0) {
    out += digits;
  } else {
    int point = n + exponent;
    if (point <= 0)
      out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    else
      out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return out;
}

bool Decimal128FromString(std::string_view t, uint8_t out[16]) {
  __extension__ typedef unsigned __int128 u128;
  auto lower_equals = [](std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
  };
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  uint64_t high = 0, low = 0;
  if (lower_equals(t, "nan")) {
    high = 0x7C00000000000000ull;
  } else if (lower_equals(t, "inf") || lower_equals(t, "infinity")) {
    high = 0x7800000000000000ull | (negative ? 0x8000000000000000ull : 0);
  } else {
    u128 coefficient = 0;
    int digits = 0;
    int64_t exponent = 0;
    bool any = false, point = false;
    size_t i = 0;
    for (; i < t.size(); ++i) {
      char c = t[i];
      if (c == '.') {
        if (point) return false;
        point = true;
        continue;
      }
      if (c < '0' || c > '9') break;
      any = true;
      if (digits == 0 && c == '0') {
        if (point) --exponent;
        continue;
      }
      if (digits == 34) {
        // More digits than fit: only zeros may follow, and only before the point.
        if (c != '0' || point) return false;
        ++exponent;
        continue;
      }
      coefficient = coefficient * 10 + static_cast<unsigned>(c - '0');
      ++digits;
      if (point) --exponent;
    }
    if (!any) return false;
    if (i < t.size()) {
      if (t[i] != 'e' && t[i] != 'E') return false;
      ++i;
      bool eneg = false;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
      if (i >= t.size()) return false;
      int64_t e = 0;
      for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        if (e < 100000) e = e * 10 + (t[i] - '0');
      }
      exponent += eneg ? -e : e;
    }
    if (coefficient == 0) {
      exponent = std::max<int64_t>(-6176, std::min<int64_t>(6111, exponent));
    } else {
      while (exponent > 6111 && digits < 34) {
        coefficient *= 10;
        ++digits;
        --exponent;
      }
      while (exponent < -6176 && coefficient % 10 == 0) {
        coefficient /= 10;
        --digits;
        ++exponent;
      }
      if (exponent > 6111 || exponent < -6176) return false;
    }
    uint64_t biased = static_cast<uint64_t>(exponent + 6176);
    high = (biased << 49) | static_cast<uint64_t>(coefficient >> 64) | (negative ? 0x8000000000000000ull : 0);
    low = static_cast<uint64_t>(coefficient);
  }
  for (int k = 0; k < 8; ++k) {
    out[k] = static_cast<uint8_t>(low >> (8 * k));
    out[8 + k] = static_cast<uint8_t>(high >> (8 * k));
  }
  return true;
}

}  // namespace velmora
