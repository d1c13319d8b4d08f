/*
 * Reads MDX production index files read-only. Open reads the file header, one tag entry per used
 * tag and each tag's header page, filling tags_ and keyRecLen_ side by side, one element per tag,
 * unusable tags included. ReadNode decodes one block into a TDBFIndexNode for the base class's
 * tree walk, and CompareKeys, EncodeKey and DecodeKeyBytes convert between comparison values and
 * stored key bytes. Numeric keys use a 12-byte decimal-digit form that DBaseNumericToDouble and
 * DoubleToDBaseNumeric convert through decimal text. Open must run before any node is read, since
 * it sets blockBytes_, seven_, converter_ and keyRecLen_.
 */
#include "dbf/dbf_mdx_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbf/dbf_dbase.h"
#include "dbf/dbf_index_keys.h"
#include "dbf/dbf_types.h"

namespace velmora {

using namespace index_keys;

namespace {

// Open raises EDBFError, not a damage report, when the header announces more used tags than this.
constexpr int kMaxTags = 48;

// Stops at the first zero byte within n, then trims blanks at both ends: "  ABC \0xx" gives "ABC".
std::string TextUpToZero(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  size_t start = 0;
  while (start < len && p[start] == ' ') ++start;
  return std::string(reinterpret_cast<const char*>(p + start), len - start);
}

// Assembles the bytes little-endian whatever the host order; date keys are stored this way.
double LeDouble(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void PutLeDouble(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i, bits >>= 8) p[i] = static_cast<uint8_t>(bits);
}

}  // namespace

// Key layout: byte 0 is the exponent plus 52, bit 0x80 of byte 1 the sign, bytes 2 to 11 twenty
// decimal digits, two per byte. Nibbles above 9 read as 0 and all-zero digits give 0 whatever the
// exponent. Example: byte 0 = 54 with digits 125 gives "0.125e2", which is 12.5.
double DBaseNumericToDouble(const uint8_t* key) {
  // 0.d1d2...d20 x 10^(IntLen - 52), read as decimal text so that the value is
  // the double the same digits give anywhere else.
  char text[48];
  size_t n = 0;
  if ((key[1] & 0x80) != 0) text[n++] = '-';
  text[n++] = '0';
  text[n++] = '.';
  bool any = false;
  for (int i = 0; i < 10; ++i) {
    const int high = key[2 + i] >> 4;
    const int low = key[2 + i] & 0x0F;
    text[n++] = static_cast<char>('0' + (high > 9 ? 0 : high));
    text[n++] = static_cast<char>('0' + (low > 9 ? 0 : low));
    any = any || high != 0 || low != 0;
  }
  if (!any) return 0.0;
  std::snprintf(text + n, sizeof text - n, "e%d", static_cast<int>(key[0]) - 52);
  return std::strtod(text, nullptr);
}

// Example: 12.5 gives "1.25e+01" at precision 3, so exponent 1, intLen 2, places 1, IntLen 54,
// SignScaleUnk 0x05, Fraction 0x12 0x50. Zero and non-finite values both get IntLen 52 with sign
// and scale bits clear.
TDBaseNumeric DoubleToDBaseNumeric(double value) {
  TDBaseNumeric numeric;
  if (value == 0 || !std::isfinite(value)) {
    numeric.IntLen = 52;
    numeric.SignScaleUnk = 1;
    return numeric;
  }
  // Shortest digits that give the value back.
  char text[40];
  int precision = 1;
  // Tries 1 to 17 significant digits until strtod gives the value back; when none does the loop
  // ends at 18, which the next line clamps to 17.
  for (; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*e", precision - 1, std::fabs(value));
    if (std::strtod(text, nullptr) == std::fabs(value)) break;
  }
  precision = std::min(precision, 17);
  std::snprintf(text, sizeof text, "%.*e", precision - 1, std::fabs(value));
  char* e = std::strchr(text, 'e');
  const int exponent = e != nullptr ? std::atoi(e + 1) : 0;
  int digits[20] = {};
  int count = 0;
  // Collects digits up to the 'e', skipping the point; at most 17 are produced, so the last digits
  // of the 20 stay 0.
  for (const char* p = text; p != e && *p != 0 && count < 20; ++p) {
    if (*p >= '0' && *p <= '9') digits[count++] = *p - '0';
  }
  // Digits before the point: 0.05 prints as "5e-02", so intLen is -1, IntLen 51 and places 2.
  const int intLen = exponent + 1;
  const int places = std::max(0, count - intLen);
  numeric.IntLen = static_cast<uint8_t>(intLen + 52);
  // Sign in bit 0x80, decimal places in bits 2 to 6 (masked to 5 bits), low bit always set.
  numeric.SignScaleUnk = static_cast<uint8_t>((value < 0 ? 0x80 : 0) | ((places & 0x1F) << 2) | 1);
  for (int i = 0; i < 10; ++i) numeric.Fraction[i] = static_cast<uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]);
  return numeric;
}

TMDXFile::TMDXFile(TDBFDBase& table, std::string fileName) : TDBFIndexFile(table, std::move(fileName)) {}
TMDXFile::~TMDXFile() = default;

// File header: version at byte 0, block size in 512-byte pages at 20, tag entry size at 26, used
// tag count at 28.
void TMDXFile::Open() {
  converter_ = std::make_unique<CodePageConverter>(table_.CodePage());
  seven_ = table_.Format() == TDBFFormat::dfdBaseVII;
  uint8_t header[47];
  ReadExactly(0, header, sizeof header, "TMDXFile.Open exception");
  mdxVersion_ = header[0];
  const int blockSize = static_cast<int>(Le16(header + 20));
  const int tagSize = header[26];
  const int tagsUsed = static_cast<int>(Le16(header + 28));
  if (tagsUsed > kMaxTags) {
    throw EDBFError("TMDXFile.Open exception (" + fileName_ + ": " + std::to_string(tagsUsed) +
                    " tags used, at most " + std::to_string(kMaxTags) + ")");
  }
  if (blockSize < 1 || blockSize > 64) Damaged("block size of " + std::to_string(blockSize) + " pages", 20);
  blockBytes_ = blockSize * 512;
  // A tag entry holds a 4-byte header page number, the name (33 bytes for dBase VII, else 11),
  // then at least 6 bytes, of which the sixth is read as the key type.
  const int needed = seven_ ? 4 + 33 + 6 : 4 + 11 + 6;
  if (tagsUsed > 0 && tagSize < needed) Damaged("tag entries of " + std::to_string(tagSize) + " bytes", 26);

  tags_.clear();
  keyRecLen_.clear();
  std::vector<uint8_t> entry(static_cast<size_t>(tagSize));
  for (int i = 0; i < tagsUsed; ++i) {
    // The first tag entry lies at 512 + tagSize; the slot at 512 itself is not read.
    ReadExactly(512 + static_cast<int64_t>(tagSize) * (i + 1), entry.data(), entry.size(), "TMDXFile.Open tag exception");
    const int64_t headerPage = Le32(entry.data());
    const size_t nameWidth = seven_ ? 33 : 11;
    const uint8_t* info = entry.data() + 4 + nameWidth;
    uint8_t ih[260];
    // Tag header: root block at 0, flags at 8 (0x08 descending, 0x40 unique), key type at 9, key
    // length at 12, entry length at 18, expression at 24, FOR presence at 245.
    ReadExactly(headerPage * 512, ih, sizeof ih, "TIndexHeader exception");
    TDBFIndexTag tag;
    tag.Name = TextUpToZero(entry.data() + 4, nameWidth);
    tag.HeaderOffset = headerPage * 512;
    tag.RootNode = Le32(ih);
    tag.Descending = (ih[8] & 0x08) != 0;
    tag.Unique = (ih[8] & 0x40) != 0;
    // The key type in the tag entry wins; the tag header's byte is used only when that one is
    // zero.
    tag.KeyType = static_cast<char>(info[5] != 0 ? info[5] : ih[9]);
    tag.KeyLength = static_cast<int>(Le16(ih + 12));
    const int keyRecLen = static_cast<int>(Le16(ih + 18));
    tag.Expression = TextUpToZero(ih + 24, 220);
    // The FOR condition itself is not kept in the tag header; its presence is.
    if (ih[245] != 0) tag.Filter = "(FOR condition)";
    keyRecLen_.push_back(keyRecLen);
    // A block needs 8 header bytes and room for two entries of pointer plus key. Rejected tags are
    // still listed with a ParseError so that tag numbers stay aligned with keyRecLen_.
    if (tag.KeyLength < 1 || keyRecLen < tag.KeyLength + 4 || 8 + keyRecLen * 2 > blockBytes_) {
      Warn("Index " + fileName_ + ": tag " + tag.Name + " is not used: keys of " + std::to_string(tag.KeyLength) +
           " bytes in entries of " + std::to_string(keyRecLen));
      tag.ParseError = "key length";
      tags_.push_back(std::move(tag));
      continue;
    }
    ParseTagExpression(tag);
    if (tag.FieldNo >= 0) {
      const DBFFieldInfo& field = table_.GetField(tag.FieldNo);
      if (tag.KeyType == 'C') tag.KeyFitsField = field.type == 'C' && tag.KeyLength == static_cast<int>(field.length);
      // Numeric keys are always 12 bytes whatever the width of the N or F field.
      if (tag.KeyType == 'N') tag.KeyFitsField = (field.type == 'N' || field.type == 'F') && tag.KeyLength == 12;
      if (tag.KeyType == 'D') tag.KeyFitsField = field.type == 'D' && tag.KeyLength == 8;
    }
    tags_.push_back(std::move(tag));
  }
}

// Block numbers count 512-byte pages; numbers below 6 (version 3) or 4 (other versions) are
// refused, and the whole block must lie inside the file.
std::shared_ptr<const TDBFIndexNode> TMDXFile::ReadNode(int idxNo, int64_t blockNo) {
  const TDBFIndexTag& tag = Tag(idxNo);
  const int64_t lowest = mdxVersion_ == 3 ? 6 : 4;
  if (blockNo < lowest) {
    throw EDBFError("SeekBlock error: BlockNo " + std::to_string(blockNo) + " (" + fileName_ + ", tag " + tag.Name +
                    ")");
  }
  const int64_t offset = blockNo * 512;
  if (offset + blockBytes_ > fileSize_) Damaged("block " + std::to_string(blockNo) + " beyond the file", offset);
  std::vector<uint8_t> b(static_cast<size_t>(blockBytes_));
  ReadExactly(offset, b.data(), b.size(), "Read FPageSize exception");
  auto node = std::make_shared<TDBFIndexNode>();
  const size_t recLen = static_cast<size_t>(keyRecLen_[static_cast<size_t>(idxNo)]);
  const size_t kl = static_cast<size_t>(tag.KeyLength);
  const uint32_t count = Le32(b.data());
  if (kl < 1 || kl + 4 > recLen) {
    Damaged("key length " + std::to_string(kl) + " does not fit entries of " + std::to_string(recLen) + " bytes",
            offset);
  }
  // Checked before keys.resize, so a damaged count cannot make a huge allocation.
  if (8 + static_cast<size_t>(count) * recLen > b.size()) {
    Damaged("node announces " + std::to_string(count) + " entries", offset);
  }
  node->count = static_cast<int>(count);
  node->keyLength = tag.KeyLength;
  node->keys.resize(count * kl);
  const size_t after = 8 + static_cast<size_t>(count) * recLen;
  // The pointer after the last entry tells the kind: nonzero makes an interior node and becomes
  // its rightmost child, e.g. count 3 gives 4 pointers. A block filled to the end has no room for
  // it and counts as a leaf.
  const uint32_t last = after + 4 <= b.size() ? Le32(b.data() + after) : 0;
  node->leaf = last == 0;
  node->pointers.resize(count + (node->leaf ? 0 : 1));
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = b.data() + 8 + i * recLen;
    node->pointers[i] = Le32(e);
    std::memcpy(node->keys.data() + i * kl, e + 4, kl);
  }
  if (!node->leaf) node->pointers[count] = last;
  return node;
}

// Texts compare as unsigned bytes up to the first zero byte, numbers by value, dates as doubles,
// 'I' keys by raw bytes and '+' keys after undoing the sign flip; 'O' and '@' compare 8 raw bytes
// and only in dBase VII tables.
int TMDXFile::CompareKeys(const uint8_t* a, const uint8_t* b, int length, char type) const {
  switch (type) {
    case 'C':
      for (int i = 0; i < length; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
      }
      return 0;
    case 'N':
    case 'F': {
      const double x = DBaseNumericToDouble(a);
      const double y = DBaseNumericToDouble(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 'D': {
      const double x = LeDouble(a);
      const double y = LeDouble(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 'I': {
      const int c = std::memcmp(a, b, 4);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case '+':
    case 'O':
    case '@': {
      if (!seven_) throw EDBFError("dfdBaseVII only type " + std::string(1, type));
      if (type == '+') {
        const int32_t x = OrderedInt32(a);
        const int32_t y = OrderedInt32(b);
        return x < y ? -1 : (x > y ? 1 : 0);
      }
      const int c = std::memcmp(a, b, 8);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default:
      throw EDBFError("Unknown type " + std::string(1, type) + " or cannot be indexed");
  }
}

bool TMDXFile::SearchableKeyType(char type) const { return type == 'C' || type == 'N' || type == 'D'; }

// Writes into the caller's buffer of the key's size. Text is blank-padded or cut to fit, and the
// buffer is blanked even when false is returned. Dates are Julian days: 2000-01-01 is day 10957,
// giving 2451545.
bool TMDXFile::EncodeKey(const TDBFIndexTag& tag, const TDBFExpressionValue& value, std::string& keyText) const {
  using Kind = TDBFExpressionValue::Kind;
  auto* key = reinterpret_cast<uint8_t*>(keyText.data());
  const size_t room = keyText.size();
  switch (tag.KeyType) {
    case 'C':
      std::memset(key, ' ', room);
      if (value.kind == Kind::Null) return false;
      if (value.kind != Kind::Text) return false;
      std::memcpy(key, value.text.data(), std::min(room, value.text.size()));
      return true;
    case 'N':
    case 'F': {
      if (room < 12) return false;
      if (value.kind != Kind::Integer && value.kind != Kind::Float) return false;
      const double number = value.kind == Kind::Integer ? static_cast<double>(value.integer) : value.number;
      const TDBaseNumeric numeric = DoubleToDBaseNumeric(number);
      key[0] = numeric.IntLen;
      key[1] = numeric.SignScaleUnk;
      std::memcpy(key + 2, numeric.Fraction, 10);
      return true;
    }
    case 'D':
      if (room < 8 || value.kind != Kind::Date) return false;
      PutLeDouble(key, JulianDayOf(value.integer));
      return true;
    case 'I':
    case '+':
      if (room < 4 || value.kind != Kind::Integer) return false;
      // The lowest 32-bit integer raises an error rather than returning false.
      if (value.integer == INT32_MIN) throw EDBFError("Integer value $80000000 not allowed");
      if (value.integer < INT32_MIN || value.integer > INT32_MAX) return false;
      if (value.integer == 0) return true;
      PutOrderedInt32(key, static_cast<int32_t>(value.integer));
      return true;
    default:
      if (value.kind == Kind::Null) return false;
      throw EDBFError("Unknown fType " + std::string(1, tag.KeyType));
  }
}

// Numbers print with 15 significant digits and dates through JulianDayText. Short keys and other
// types fall through to text with trailing blanks and zero bytes dropped, converted from the
// table's code page. isNumber is only ever set to true, so the caller must initialise it.
std::string TMDXFile::DecodeKeyBytes(const TDBFIndexTag& tag, const uint8_t* key, bool& isNumber) const {
  const size_t n = static_cast<size_t>(tag.KeyLength);
  char buf[64];
  switch (tag.KeyType) {
    case 'N':
    case 'F':
      if (n < 12) break;
      isNumber = true;
      std::snprintf(buf, sizeof buf, "%.15g", DBaseNumericToDouble(key));
      return buf;
    case 'D':
      if (n < 8) break;
      return JulianDayText(LeDouble(key), false);
    case '+':
    case 'I':
      if (n < 4) break;
      isNumber = true;
      return std::to_string(OrderedInt32(key));
    default:
      break;
  }
  size_t len = n;
  while (len > 0 && (key[len - 1] == ' ' || key[len - 1] == 0)) --len;
  std::string out;
  converter_->Append(key, len, out);
  return out;
}

}  // namespace velmora
