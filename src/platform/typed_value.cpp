#include "platform/typed_value.h"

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

TypedValue::Kind ColumnValueKind(TColumnType type) {
  using K = TypedValue::Kind;
  switch (type) {
    case TColumnType::VarText:
    case TColumnType::TextBlob:
      return K::Text;
    case TColumnType::Int32:
    case TColumnType::Int64:
      return K::Int64;
    case TColumnType::Numeric:
    case TColumnType::Double:
    case TColumnType::Currency:
      return K::Double;
    case TColumnType::Boolean:
      return K::Boolean;
    case TColumnType::Date:
    case TColumnType::DateTime:
      return K::DateTime;
    case TColumnType::VarBytes:
    case TColumnType::Blob:
      return K::Bytes;
    case TColumnType::Unknown:
      return K::Null;
  }
  return K::Null;
}

bool IsLargeObjectColumn(TColumnType type) { return type == TColumnType::TextBlob || type == TColumnType::Blob; }

bool IsBinaryColumn(TColumnType type) { return type == TColumnType::VarBytes || type == TColumnType::Blob; }

}  // namespace velmora
