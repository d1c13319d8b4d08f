#include "parsing/typed_value.h"

#include <string>

#include "platform/string_util.h"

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

TypedValue::Kind DeclaredValueKind(TFieldType type, std::string_view declaredType) {
  using K = TypedValue::Kind;
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftFmtMemo:
      return K::Text;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
      return K::Int64;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd: {
      // numeric(p,s) / decimal(p,s): no decimals makes an integer.
      const std::string t = ToLowerAscii(declaredType);
      if (t.rfind("numeric", 0) == 0 || t.rfind("decimal", 0) == 0) {
        const size_t comma = t.find(',');
        std::string scale = comma == std::string::npos ? std::string() : t.substr(comma + 1);
        while (!scale.empty() && (scale.back() == ')' || scale.back() == ' ')) scale.pop_back();
        if (scale.empty() || scale == "0") return K::Int64;
      }
      return K::Double;
    }
    case TFieldType::ftBoolean:
      return K::Boolean;
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
      return K::DateTime;
    case TFieldType::ftBlob:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftGraphic:
      return K::Bytes;
    case TFieldType::ftUnknown:
    case TFieldType::ftTime:
      return K::Null;
  }
  return K::Null;
}

}  // namespace velmora
