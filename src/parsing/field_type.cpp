#include "parsing/field_type.h"

namespace velmora {

std::string FieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::ftUnknown: return "ftUnknown";
    case TFieldType::ftString: return "ftString";
    case TFieldType::ftSmallint: return "ftSmallint";
    case TFieldType::ftInteger: return "ftInteger";
    case TFieldType::ftWord: return "ftWord";
    case TFieldType::ftBoolean: return "ftBoolean";
    case TFieldType::ftFloat: return "ftFloat";
    case TFieldType::ftCurrency: return "ftCurrency";
    case TFieldType::ftBCD: return "ftBCD";
    case TFieldType::ftDate: return "ftDate";
    case TFieldType::ftTime: return "ftTime";
    case TFieldType::ftDateTime: return "ftDateTime";
    case TFieldType::ftBytes: return "ftBytes";
    case TFieldType::ftVarBytes: return "ftVarBytes";
    case TFieldType::ftAutoInc: return "ftAutoInc";
    case TFieldType::ftBlob: return "ftBlob";
    case TFieldType::ftMemo: return "ftMemo";
    case TFieldType::ftGraphic: return "ftGraphic";
    case TFieldType::ftFmtMemo: return "ftFmtMemo";
    case TFieldType::ftFixedChar: return "ftFixedChar";
    case TFieldType::ftWideString: return "ftWideString";
    case TFieldType::ftLargeint: return "ftLargeint";
    case TFieldType::ftTimeStamp: return "ftTimeStamp";
    case TFieldType::ftFMTBcd: return "ftFMTBcd";
    case TFieldType::ftWideMemo: return "ftWideMemo";
  }
  return "ftUnknown";
}

bool IsByteStringField(TFieldType type) {
  return type == TFieldType::ftBytes || type == TFieldType::ftVarBytes;
}

bool IsLargeObjectField(TFieldType type) {
  return type == TFieldType::ftBlob || type == TFieldType::ftMemo || type == TFieldType::ftGraphic ||
         type == TFieldType::ftFmtMemo || type == TFieldType::ftWideMemo;
}

bool IsDateTimeField(TFieldType type) {
  return type == TFieldType::ftDate || type == TFieldType::ftTime || type == TFieldType::ftDateTime ||
         type == TFieldType::ftTimeStamp;
}

}  // namespace velmora
