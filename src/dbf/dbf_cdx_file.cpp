#include "dbf/dbf_cdx_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dbf/dbf_dbase.h"
#include "dbf/dbf_index_keys.h"
#include "dbf/dbf_types.h"

namespace velmora {

using namespace index_keys;

namespace {

constexpr int kNodeSize = 512;
constexpr int kMaxKeyLength = 240;
constexpr int kMaxDirectoryDepth = 8;

std::string TrimmedText(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  size_t start = 0;
  while (start < n && p[start] == ' ') ++start;
  return std::string(reinterpret_cast<const char*>(p + start), n - start);
}

// Natural key length of a field type (without the null marker byte); 0 when the
// type has no key of its own.
int NaturalKeyLength(char type, int fieldLength) {
  switch (type) {
    case 'C': case 'V': case 'Q': return fieldLength;
    case 'I': return 4;
    case 'N': case 'F': case 'B': case 'D': case 'T': case 'Y': return 8;
    case 'L': return 1;
    default: return 0;
  }
}

}  // namespace

TCDXFile::~TCDXFile() = default;

void TCDXFile::Open() {
  converter_ = std::make_unique<CodePageConverter>(table_.CodePage());
  uint8_t header[1024];
  ReadExactly(0, header, sizeof header, "TCDXFile.Open exception");
  const int64_t root = Le32(header);
  const int keyLength = static_cast<int>(Le16(header + 12));
  if (keyLength < 1 || keyLength > kMaxKeyLength) Damaged("tag directory key length " + std::to_string(keyLength), 12);
  std::vector<std::pair<std::string, int64_t>> directory;
  ReadDirectory(root, keyLength, 0, directory);

  tags_.clear();
  tags_.reserve(directory.size());
  for (const auto& [name, offset] : directory) {
    uint8_t th[1024];
    ReadExactly(offset, th, sizeof th, "TCDXFile node exception");
    TDBFIndexTag tag;
    tag.Name = name;
    tag.HeaderOffset = offset;
    tag.RootNode = Le32(th);
    tag.KeyLength = static_cast<int>(Le16(th + 12));
    tag.Unique = (th[14] & 0x01) != 0;
    tag.Descending = Le16(th + 502) != 0;
    const size_t expressionLength = Le16(th + 504);
    const size_t filterLength = Le16(th + 506);
    // The key pool holds the key expression and then the FOR expression, each
    // with its terminating zero.
    const uint8_t* pool = th + 512;
    if (expressionLength > 1) tag.Expression = TrimmedText(pool, std::min<size_t>(expressionLength - 1, 512));
    if (filterLength > 1 && expressionLength < 512) {
      tag.Filter = TrimmedText(pool + expressionLength, std::min<size_t>(filterLength - 1, 512 - expressionLength));
    }
    if (tag.KeyLength < 1 || tag.KeyLength > kMaxKeyLength) {
      tag.ParseError = "key length " + std::to_string(tag.KeyLength);
      Warn("Index " + fileName_ + ": tag " + tag.Name + " is not used: its key length " +
           std::to_string(tag.KeyLength) + " is outside 1 to " + std::to_string(kMaxKeyLength));
      tags_.push_back(std::move(tag));
      continue;
    }
    ParseTagExpression(tag);
    if (tag.Parsed) {
      if (tag.FieldNo >= 0) {
        const DBFFieldInfo& field = table_.GetField(tag.FieldNo);
        tag.KeyType = field.type;
        const int natural = NaturalKeyLength(field.type, static_cast<int>(field.length));
        const bool nullable = table_.GetFieldNullable(tag.FieldNo);
        if (natural > 0 && tag.KeyLength == natural) {
          tag.KeyFitsField = true;
        } else if (natural > 0 && nullable && tag.KeyLength == natural + 1) {
          tag.KeyFitsField = true;
          tag.Nullable = true;
        }
      } else {
        tag.KeyType = ExpressionKeyType(*tag.Parsed);
      }
    }
    tags_.push_back(std::move(tag));
  }
}

void TCDXFile::ReadDirectory(int64_t address, int keyLength, int depth,
                             std::vector<std::pair<std::string, int64_t>>& tags) {
  // The directory usually fits its root node; a larger one is a tree like any tag.
  if (depth > kMaxDirectoryDepth) Damaged("tag directory is deeper than the format allows", address);
  const TDBFIndexNode node = LoadNode(address, keyLength, 'C');
  for (int i = 0; i < node.count; ++i) {
    const int64_t pointer = node.pointers[static_cast<size_t>(i)];
    if (node.leaf) {
      if (tags.size() >= 4096) Damaged("tag directory holds too many tags", address);
      tags.emplace_back(TrimmedText(node.Key(i), static_cast<size_t>(keyLength)), pointer);
    } else {
      ReadDirectory(pointer, keyLength, depth + 1, tags);
    }
  }
}

TDBFIndexNode TCDXFile::LoadNode(int64_t address, int keyLength, char keyType) const {
  if (address < 0 || address + kNodeSize > fileSize_) {
    Damaged("node offset beyond the file's " + std::to_string(fileSize_) + " bytes", address);
  }
  uint8_t buffer[kNodeSize];
  ReadExactly(address, buffer, sizeof buffer, "Read FPageSize exception");
  return DecodeNode(buffer, address, keyLength, keyType);
}

TDBFIndexNode TCDXFile::DecodeNode(const uint8_t* b, int64_t address, int keyLength, char keyType) const {
  TDBFIndexNode node;
  const uint32_t attributes = Le16(b);
  node.count = static_cast<int>(Le16(b + 2));
  node.keyLength = keyLength;
  node.leaf = (attributes & 0x02) != 0;
  if (keyLength < 1 || keyLength > kMaxKeyLength) Damaged("key length " + std::to_string(keyLength), address);
  const size_t kl = static_cast<size_t>(keyLength);
  node.keys.resize(static_cast<size_t>(node.count) * kl);
  node.pointers.resize(static_cast<size_t>(node.count));
  if (!node.leaf) {
    const size_t entry = kl + 8;
    if (12 + static_cast<size_t>(node.count) * entry > kNodeSize) {
      Damaged("interior node announces " + std::to_string(node.count) + " keys of " + std::to_string(keyLength) +
                  " bytes",
              address);
    }
    for (int i = 0; i < node.count; ++i) {
      const uint8_t* e = b + 12 + static_cast<size_t>(i) * entry;
      std::memcpy(node.keys.data() + static_cast<size_t>(i) * kl, e, kl);
      node.pointers[static_cast<size_t>(i)] = Be32(e + kl + 4);
    }
    return node;
  }
  const uint32_t recordMask = Le32(b + 14);
  const uint32_t duplicateMask = b[18];
  const uint32_t trailingMask = b[19];
  const int recordBits = b[20];
  const int duplicateBits = b[21];
  const int trailingBits = b[22];
  const int entryBytes = b[23];
  if (entryBytes < 1 || entryBytes > 8 || recordBits + duplicateBits + trailingBits > entryBytes * 8 ||
      recordBits > 32) {
    Damaged("exterior node with entries of " + std::to_string(entryBytes) + " bytes and " +
                std::to_string(recordBits) + "/" + std::to_string(duplicateBits) + "/" +
                std::to_string(trailingBits) + " bits",
            address);
  }
  const size_t entriesEnd = 24 + static_cast<size_t>(node.count) * static_cast<size_t>(entryBytes);
  if (entriesEnd > kNodeSize) {
    Damaged("exterior node announces " + std::to_string(node.count) + " keys", address);
  }
  const uint8_t fill = keyType == 'C' ? ' ' : 0;
  size_t p = kNodeSize;
  std::vector<uint8_t> previous(kl, fill);
  for (int i = 0; i < node.count; ++i) {
    const uint8_t* e = b + 24 + static_cast<size_t>(i) * static_cast<size_t>(entryBytes);
    uint64_t v = 0;
    for (int k = entryBytes - 1; k >= 0; --k) v = v << 8 | e[k];
    const uint64_t recNo = v & recordMask;
    const size_t duplicates = (v >> recordBits) & duplicateMask;
    const size_t trailing = (v >> (recordBits + duplicateBits)) & trailingMask;
    if (duplicates + trailing > kl) {
      Damaged("key " + std::to_string(i) + " shares " + std::to_string(duplicates) + " and trails " +
                  std::to_string(trailing) + " of " + std::to_string(keyLength) + " bytes",
              address);
    }
    const size_t stored = kl - duplicates - trailing;
    if (p < entriesEnd + stored) Damaged("key bytes of key " + std::to_string(i) + " overlap the entries", address);
    p -= stored;
    uint8_t* key = node.keys.data() + static_cast<size_t>(i) * kl;
    std::memcpy(key, previous.data(), duplicates);
    std::memcpy(key + duplicates, b + p, stored);
    std::memset(key + duplicates + stored, fill, trailing);
    std::memcpy(previous.data(), key, kl);
    node.pointers[static_cast<size_t>(i)] = static_cast<int64_t>(recNo);
  }
  return node;
}

std::shared_ptr<const TDBFIndexNode> TCDXFile::ReadNode(int idxNo, int64_t address) {
  const TDBFIndexTag& tag = Tag(idxNo);
  return std::make_shared<const TDBFIndexNode>(LoadNode(address, tag.KeyLength, tag.KeyType));
}

int TCDXFile::CompareKeys(const uint8_t* a, const uint8_t* b, int length, char type) const {
  switch (type) {
    case 'B': case 'D': case 'F': case 'I': case 'L': case 'N': case 'T': case 'Y': {
      const int c = std::memcmp(a, b, static_cast<size_t>(length));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case 'C': case 'Q': case 'V':
      for (int i = 0; i < length; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
      }
      return 0;
    default:
      throw EDBFError("Unknown type " + std::string(1, type) + " or cannot be indexed");
  }
}

bool TCDXFile::SearchableKeyType(char type) const { return std::strchr("CIBFNDY", type) != nullptr && type != 0; }

bool TCDXFile::EncodeKey(const TDBFIndexTag& tag, const TDBFExpressionValue& value, std::string& keyText) const {
  using Kind = TDBFExpressionValue::Kind;
  if (value.kind == Kind::Null) return false;
  auto* key = reinterpret_cast<uint8_t*>(keyText.data());
  size_t offset = 0;
  if (tag.Nullable) {
    key[0] = 0x80;
    offset = 1;
  }
  const size_t room = keyText.size() - offset;
  const bool isNumber = value.kind == Kind::Integer || value.kind == Kind::Float;
  const double number = value.kind == Kind::Integer ? static_cast<double>(value.integer) : value.number;
  switch (tag.KeyType) {
    case 'C':
    case 'V':
    case 'Q':
      if (value.kind != Kind::Text) return false;
      if (tag.KeyType == 'C') std::memset(key + offset, ' ', room);
      std::memcpy(key + offset, value.text.data(), std::min(room, value.text.size()));
      return true;
    case 'I':
    case '+':
      if (room < 4 || !isNumber) return false;
      if (value.kind == Kind::Integer) {
        if (value.integer < INT32_MIN || value.integer > INT32_MAX) return false;
        PutOrderedInt32(key + offset, static_cast<int32_t>(value.integer));
      } else {
        if (!(std::trunc(number) == number) || number < INT32_MIN || number > INT32_MAX) return false;
        PutOrderedInt32(key + offset, static_cast<int32_t>(number));
      }
      return true;
    case 'B':
    case 'F':
    case 'N':
      if (room < 8 || !isNumber || !std::isfinite(number)) return false;
      PutOrderedDouble(key + offset, number);
      return true;
    case 'D':
      if (room < 8 || value.kind != Kind::Date) return false;
      PutOrderedDouble(key + offset, JulianDayOf(value.integer));
      return true;
    case 'Y': {
      if (room < 8 || !isNumber) return false;
      const double units = std::round(number * 10000.0);
      if (!(std::fabs(units) < 9.2e18)) return false;
      PutOrderedInt64(key + offset, static_cast<int64_t>(units));
      return true;
    }
    case 'L':
      if (room < 1 || !isNumber) return false;
      key[offset] = number != 0 ? 'T' : 'F';
      return true;
    default:
      throw EDBFError("Unknown fType " + std::string(1, tag.KeyType));
  }
}

std::string TCDXFile::DecodeKeyBytes(const TDBFIndexTag& tag, const uint8_t* key, bool& isNumber) const {
  size_t offset = 0;
  if (tag.Nullable) {
    if (key[0] == 0) {
      isNumber = true;
      return "null";
    }
    offset = 1;
  }
  const uint8_t* k = key + offset;
  const size_t n = static_cast<size_t>(tag.KeyLength) - offset;
  char buf[64];
  switch (tag.KeyType) {
    case 'I':
      if (n < 4) break;
      isNumber = true;
      return std::to_string(OrderedInt32(k));
    case 'B': case 'F': case 'N': {
      if (n < 8) break;
      isNumber = true;
      std::snprintf(buf, sizeof buf, "%.15g", OrderedDouble(k));
      return buf;
    }
    case 'D':
    case 'T':
      if (n < 8) break;
      return JulianDayText(OrderedDouble(k), tag.KeyType == 'T');
    case 'Y': {
      if (n < 8) break;
      isNumber = true;
      return CurrencyToText(OrderedInt64(k));
    }
    case 'L':
      return std::string(1, static_cast<char>(k[0]));
    default: {
      size_t len = n;
      while (len > 0 && (k[len - 1] == ' ' || k[len - 1] == 0)) --len;
      std::string out;
      converter_->Append(k, len, out);
      return out;
    }
  }
  std::string out;
  converter_->Append(k, n, out);
  return out;
}

}  // namespace velmora
