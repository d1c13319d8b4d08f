// Field decoders of the FoxPro family: the binary fields of Visual FoxPro
// (I, B, Y, T, V, Q, 0, memo references of four bytes), its null-flags field,
// and the null test of Codebase memo references.

#include <algorithm>
#include <cstring>

#include "dbf/dbf_dbase.h"
#include "dbf/field_decoders.h"

namespace velmora {

using namespace dbfbytes;

namespace {

// Julian day number of 1970-01-01.
constexpr int64_t kJulian1970 = 2440588;

// ---------------------------------------------------------------------------
// Null tests

bool NullFlagSet(const uint8_t* record, const DBFFieldDecoder& field) {
  return (record[field.nullByte] & field.nullMask) != 0;
}

bool NullIfFlagSet(TDBFDBase&, DBFFieldDecoder& field, const uint8_t* record) { return NullFlagSet(record, field); }

bool NeverNull(TDBFDBase&, DBFFieldDecoder&, const uint8_t*) { return false; }

// M, G, W of four bytes: a block number below 1 (the null bit is not consulted).
bool NullIfNoBlock(TDBFDBase&, DBFFieldDecoder& field, const uint8_t* record) {
  return static_cast<int32_t>(Le32(record + field.offset)) < 1;
}

// V and Q: the null bit set and the last byte 0.
bool NullVarying(TDBFDBase&, DBFFieldDecoder& field, const uint8_t* record) {
  return NullFlagSet(record, field) && (field.length == 0 || record[field.offset + field.length - 1] == 0);
}

// Codebase M: blank or "0".
bool NullCodebaseMemo(TDBFDBase&, DBFFieldDecoder& field, const uint8_t* record) {
  const uint8_t* p = record + field.offset;
  size_t n = field.length;
  Trim(p, n);
  return n == 0 || (n == 1 && p[0] == '0');
}

// Byte and mask of a 1-based bit of the null-flags field (mask 0: none).
void PlaceFlagBit(const DBFFieldInfo* flags, uint32_t bit, uint32_t& byte, uint8_t& mask) {
  byte = 0;
  mask = 0;
  if (bit == 0 || flags == nullptr) return;
  const uint32_t index = (bit - 1) / 8;
  if (index >= flags->length) return;
  byte = flags->offset + index;
  mask = static_cast<uint8_t>(1u << ((bit - 1) % 8));
}

// ---------------------------------------------------------------------------
// Values

bool DecodeFourByteMemo(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  return reader.MemoRead(field.fieldNo, static_cast<int32_t>(Le32(record + field.offset)), 0, field.memoText,
                         value);
}

bool DecodeInteger(TDBFDBase&, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  value.kind = DBFValueKind::Integer;
  value.integer = static_cast<int32_t>(Le32(record + field.offset));
  return true;
}

bool DecodeDouble(TDBFDBase&, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  const uint64_t bits = Le64(record + field.offset);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  value.kind = DBFValueKind::Double;
  value.number = d;
  return true;
}

bool DecodeCurrency(TDBFDBase&, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  value.kind = DBFValueKind::Currency;
  value.integer = static_cast<int64_t>(Le64(record + field.offset));
  value.data = CurrencyToText(value.integer);
  return true;
}

bool AllSpaceOrZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != ' ' && p[i] != 0) return false;
  }
  return true;
}

// T: Julian day and milliseconds, rounded to whole seconds (halves to even).
bool DecodeDateTime(TDBFDBase&, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  const uint8_t* p = record + field.offset;
  if (AllSpaceOrZero(p, 8)) return true;  // blank date-time: null
  const int64_t day = static_cast<int32_t>(Le32(p));
  const int64_t ms = static_cast<int32_t>(Le32(p + 4));
  int64_t seconds = ms / 1000;
  const int64_t rest = ms % 1000;
  if (rest > 500 || (rest == 500 && seconds % 2 != 0)) ++seconds;
  if (day != 0) {
    value.integer = (day - kJulian1970) * kMsPerDay + seconds * 1000;
  } else {
    value.integer = DaysFromCivil(1899, 12, 30) * kMsPerDay + seconds * 1000;
  }
  value.kind = DBFValueKind::DateTime;
  return true;
}

// Bytes a V or Q field uses: its last byte when its "length" bit is set.
size_t UsedLength(const DBFFieldDecoder& field, const uint8_t* record) {
  const size_t n = field.length;
  if (n > 0 && (record[field.lengthByte] & field.lengthMask) != 0) {
    return std::min<size_t>(record[field.offset + n - 1], n);
  }
  return n;
}

bool DecodeVarchar(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  const uint8_t* p = record + field.offset;
  size_t used = UsedLength(field, record);
  while (used > 0 && p[used - 1] <= ' ') --used;
  value.kind = DBFValueKind::Text;
  value.data.clear();
  reader.AppendFieldText(field, p, used, value.data);
  return true;
}

bool DecodeVarbinary(TDBFDBase&, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  value.kind = DBFValueKind::Bytes;
  value.data.assign(reinterpret_cast<const char*>(record + field.offset), UsedLength(field, record));
  return true;
}

}  // namespace

bool ChooseFoxProNullTest(const DBFDecoderContext& context, const DBFFieldInfo& field, DBFFieldDecoder& decoder) {
  if (context.format == TDBFFormat::dfCodebase) {
    if (decoder.type != 'M') return false;
    decoder.isNull = NullCodebaseMemo;
    return true;
  }
  if (context.format != TDBFFormat::dfVisualFoxPro) return false;
  PlaceFlagBit(context.nullFlags, field.nullBit, decoder.nullByte, decoder.nullMask);
  PlaceFlagBit(context.nullFlags, field.lengthBit, decoder.lengthByte, decoder.lengthMask);
  switch (decoder.type) {
    case 'M':
    case 'G':
    case 'W': decoder.isNull = decoder.length == 4 ? NullIfNoBlock : NullIfFlagSet; break;
    case '0': decoder.isNull = NeverNull; break;
    case 'V':
    case 'Q': decoder.isNull = NullVarying; break;
    default: decoder.isNull = NullIfFlagSet; break;
  }
  // A field without a null bit is never null.
  if (decoder.isNull == NullIfFlagSet && decoder.nullMask == 0) decoder.isNull = NeverNull;
  return true;
}

bool ChooseFoxProDecoder(DBFFieldDecoder& decoder) {
  switch (decoder.type) {
    case 'M':
    case 'G':
    case 'W':
      if (decoder.length == 4) {
        decoder.decode = DecodeFourByteMemo;
        return true;
      }
      // FoxPro 2 memo fields and general fields of ten bytes: a block number in digits.
      if (decoder.type == 'M' || (decoder.type == 'G' && decoder.length == 10)) return false;
      // Not a memo reference: the stored bytes as they are.
      decoder.decode = DecodeStoredBytes;
      return true;
    case 'I': decoder.decode = DecodeInteger; return true;
    case 'B': decoder.decode = DecodeDouble; return true;
    case 'Y': decoder.decode = DecodeCurrency; return true;
    case 'T': decoder.decode = DecodeDateTime; return true;
    case 'V': decoder.decode = DecodeVarchar; return true;
    case 'Q': decoder.decode = DecodeVarbinary; return true;
    case '0': decoder.decode = DecodeStoredBytes; return true;
    default: return false;
  }
}

}  // namespace velmora
