#pragma once

// The field types a source query reports for its columns.

#include <string>

namespace velmora {

enum class TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftTimeStamp,
  ftFMTBcd,
  ftWideMemo,
};

// The enumeration name: "ftString", "ftInteger", "ftDateTime" ...
std::string FieldTypeName(TFieldType type);

// Kinds the source reader treats alike.
bool IsByteStringField(TFieldType type);   // ftBytes, ftVarBytes
bool IsLargeObjectField(TFieldType type);  // ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftWideMemo
bool IsDateTimeField(TFieldType type);     // ftDate, ftTime, ftDateTime, ftTimeStamp

}  // namespace velmora
