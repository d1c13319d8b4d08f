// Field decoders of dBase 7: the big-endian binary fields (+, I, O, @) and
// memo references in digits of every memo letter.

#include <cmath>
#include <cstring>

#include "dbf/dbf_dbase.h"
#include "dbf/field_decoders.h"

namespace velmora {

using namespace dbfbytes;

namespace {

// Days from 0001-01-01 to 1970-01-01.
constexpr int64_t kDays0001To1970 = 719162;

bool NeverNull(TDBFDBase&, DBFFieldDecoder&, const uint8_t*) { return false; }

// "@": all eight bytes 0.
bool NullIfAllZero(TDBFDBase&, DBFFieldDecoder& field, const uint8_t* record) {
  return AllBytes(record + field.offset, field.length, 0);
}

// "+": big-endian, top bit cleared.
bool DecodeAutoincrement(TDBFDBase&, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  value.kind = DBFValueKind::Integer;
  value.integer = static_cast<int64_t>(Be32(record + field.offset) & 0x7FFFFFFFu);
  return true;
}

// I: big-endian with the top bit inverted; all zero bytes read 0.
bool DecodeInteger(TDBFDBase&, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  const uint32_t raw = Be32(record + field.offset);
  value.kind = DBFValueKind::Integer;
  value.integer = raw == 0 ? 0 : static_cast<int32_t>(raw ^ 0x80000000u);
  return true;
}

// "@": a big-endian double of milliseconds counted from 0001-01-01 as day 1.
bool DecodeTimestamp(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  const uint8_t* p = record + field.offset;
  if (AllBytes(p, 8, 0)) return true;
  const uint64_t bits = Be64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  if (!std::isfinite(d) || std::fabs(d) > 1e17) return reader.DataError(field.fieldNo, value, "Invalid date-time");
  const int64_t m = static_cast<int64_t>(d);
  value.kind = DBFValueKind::DateTime;
  value.integer = m - (kDays0001To1970 + 1) * kMsPerDay;
  return true;
}

}  // namespace

bool DecodeDBase7Double(TDBFDBase&, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  // Sortable form: positive numbers have the sign bit set, negative ones are inverted.
  uint64_t v = Be64(record + field.offset);
  double d = 0.0;
  if (v != 0) {
    if ((v & (uint64_t{1} << 63)) != 0) v &= ~(uint64_t{1} << 63);
    else v = ~v;
    std::memcpy(&d, &v, sizeof d);
  }
  value.kind = DBFValueKind::Double;
  value.number = d;
  return true;
}

bool ChooseDBase7NullTest(DBFFieldDecoder& decoder) {
  switch (decoder.type) {
    case '+':
    case 'I':
    case 'O': decoder.isNull = NeverNull; return true;
    case '@': decoder.isNull = NullIfAllZero; return true;
    case 'W': decoder.isNull = NullIfBlankReference; return true;
    default: return false;
  }
}

bool ChooseDBase7Decoder(DBFFieldDecoder& decoder) {
  switch (decoder.type) {
    case '+': decoder.decode = DecodeAutoincrement; return true;
    case 'I': decoder.decode = DecodeInteger; return true;
    case '@': decoder.decode = DecodeTimestamp; return true;
    case 'B':
    case 'G':
    case 'M':
    case 'W':
      // Only "M" holds text.
      decoder.memoText = decoder.type == 'M';
      decoder.decode = DecodeDigitsMemo;
      return true;
    default: return false;
  }
}

}  // namespace velmora
