// Field decoders of HiPer-Six: memo references of ten bytes (a 16-bit marker,
// the length and the block number).

#include "dbf/dbf_dbase.h"
#include "dbf/field_decoders.h"

namespace velmora {

using namespace dbfbytes;

namespace {

// Null unless the first 16-bit word is 1.
bool NullUnlessMarked(TDBFDBase&, DBFFieldDecoder& field, const uint8_t* record) {
  return Le16(record + field.offset) != 1;
}

bool DecodeMemo(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  const uint8_t* p = record + field.offset;
  if (Le16(p) != 1) return true;
  return reader.MemoRead(field.fieldNo, Le32(p + 6), Le32(p + 2), true, value);
}

}  // namespace

bool ChooseHiPerSixNullTest(DBFFieldDecoder& decoder) {
  if (decoder.type != 'M') return false;
  decoder.isNull = decoder.length == 10 ? NullUnlessMarked : RaiseUnknownTypeNull;
  return true;
}

bool ChooseHiPerSixDecoder(DBFFieldDecoder& decoder) {
  if (decoder.type != 'M') return false;
  decoder.decode = decoder.length == 10 ? DecodeMemo : RaiseUnknownTypeValue;
  return true;
}

}  // namespace velmora
