#pragma once

// Field decoders: how the stored bytes of one field of the current record
// become a null or a value. Each field of a table gets its decoder once, when
// the table is prepared, chosen by the dialect and the field's type letter;
// reading a record then calls the prepared functions without looking at
// letters or dialects again.
//
//   field_decoders_common.cpp   C, D, N, F, L, memo references in digits, and
//                               the chooser that asks the dialect files first
//   field_decoders_foxpro.cpp   FoxPro family: I, B, Y, T, V, Q, 0, binary
//                               memo references, the null-flags field
//   field_decoders_dbase7.cpp   dBase 7: +, I, O, @ and its memo references
//   field_decoders_hipersix.cpp HiPer-Six memo references

#include <cstddef>
#include <cstdint>
#include <string>

#include "dbf/dbf_types.h"
#include "platform/byte_order.h"

namespace velmora {

class TDBFDBase;
struct DBFFieldInfo;
struct DBFFieldDecoder;

// Null test of a field of a record. May change the decoder's state (the
// alignment of a numeric field).
using DBFNullTest = bool (*)(TDBFDBase& reader, DBFFieldDecoder& field, const uint8_t* record);
// Decodes a field that is not null into `value`. False on a bad stored value:
// the value is then null and the reader's LastDataError() names it.
using DBFValueDecoder = bool (*)(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record,
                                 DBFValue& value);

enum class TNumericAlignment : uint8_t { naRight, naLeft };

// A field with what its decoder needs, prepared once.
struct DBFFieldDecoder {
  DBFNullTest isNull = nullptr;
  DBFValueDecoder decode = nullptr;
  int fieldNo = 0;
  uint32_t offset = 0;  // position in the record buffer
  uint32_t length = 0;
  uint8_t decimals = 0;
  char type = 0;
  bool binary = false;    // Visual FoxPro "binary" flag: text in the system code page
  bool memoText = false;  // memo contents are text (else bytes)
  bool unknownType = false;
  // Null bit and "length" bit of the Visual FoxPro null-flags field: the byte of
  // the record that holds each and its mask (mask 0: the field has none).
  uint32_t nullByte = 0;
  uint8_t nullMask = 0;
  uint32_t lengthByte = 0;
  uint8_t lengthMask = 0;
  TNumericAlignment alignment = TNumericAlignment::naRight;
};

// What the chooser needs to know of the table besides the field.
struct DBFDecoderContext {
  TDBFFormat format = TDBFFormat::dfdBaseIII;
  const DBFFieldInfo* nullFlags = nullptr;  // the "0" field of Visual FoxPro tables
};

// The decoder of a field of a table of `context.format`.
DBFFieldDecoder ChooseFieldDecoder(const DBFDecoderContext& context, const DBFFieldInfo& field, int fieldNo);

// The dialect files: each fills the functions of the letters its dialect reads
// its own way and returns false for the others. The null test and the decoder
// are chosen separately, as a dialect may test the null of a letter its own way
// and decode it as every other dialect does.
bool ChooseFoxProNullTest(const DBFDecoderContext& context, const DBFFieldInfo& field, DBFFieldDecoder& decoder);
bool ChooseFoxProDecoder(DBFFieldDecoder& decoder);
bool ChooseDBase7NullTest(DBFFieldDecoder& decoder);
bool ChooseDBase7Decoder(DBFFieldDecoder& decoder);
bool ChooseHiPerSixNullTest(DBFFieldDecoder& decoder);
bool ChooseHiPerSixDecoder(DBFFieldDecoder& decoder);

// Decoders the dialect files share.
bool NullIfBlankReference(TDBFDBase& reader, DBFFieldDecoder& field, const uint8_t* record);
bool DecodeDigitsMemo(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value);
bool DecodeStoredBytes(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value);
// O: dBase 7's sortable double.
bool DecodeDBase7Double(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value);
// Raises "Unknown type %s" (a letter this dialect has no null test or decoder for).
bool RaiseUnknownTypeNull(TDBFDBase& reader, DBFFieldDecoder& field, const uint8_t* record);
bool RaiseUnknownTypeValue(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record,
                           DBFValue& value);

// Byte-level reading of stored values.
namespace dbfbytes {

constexpr int64_t kMsPerDay = 86400000;

// Trims characters up to and including space on both sides.
inline void Trim(const uint8_t*& p, size_t& n) {
  while (n > 0 && p[0] <= ' ') {
    ++p;
    --n;
  }
  while (n > 0 && p[n - 1] <= ' ') --n;
}

inline bool AllBytes(const uint8_t* p, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != value) return false;
  }
  return true;
}

// Block number of a memo reference in ASCII digits; -1 when the text is not a number.
int64_t ParseBlockNumber(const uint8_t* p, size_t n);

}  // namespace dbfbytes
}  // namespace velmora
