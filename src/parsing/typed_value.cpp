#include "parsing/typed_value.h"

namespace velmora {

const char* TypedValueKindName(TypedValue::Kind kind) {
  switch (kind) {
    case TypedValue::Kind::Null: return "Null";
    case TypedValue::Kind::Int64: return "Int64";
    case TypedValue::Kind::Double: return "Double";
    case TypedValue::Kind::Boolean: return "Boolean";
    case TypedValue::Kind::DateTime: return "DateTime";
    case TypedValue::Kind::Text: return "Text";
    case TypedValue::Kind::Bytes: return "Bytes";
    case TypedValue::Kind::Currency: return "Currency";
  }
  return "Null";
}

bool IsTypedFieldType(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
    case TFieldType::ftBoolean:
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
    case TFieldType::ftBlob:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftGraphic:
      return true;
    case TFieldType::ftUnknown:
    case TFieldType::ftTime:
      return false;
  }
  return false;
}

}  // namespace velmora
