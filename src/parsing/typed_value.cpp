#include "parsing/typed_value.h"

#include <charconv>
#include <string>

#include "parsing/date_time.h"

#include "platform/string_util.h"

namespace velmora {

void AppendShownDouble(std::string& out, double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  out.append(buf, res.ptr);
}

void AppendTypedValueText(const TypedValue& value, std::string& out) {
  switch (value.kind) {
    case TypedValue::Kind::Null:
      return;
    case TypedValue::Kind::Int64: {
      char buf[24];
      out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value.integer)).ptr);
      return;
    }
    case TypedValue::Kind::Double:
    case TypedValue::Kind::Currency:
      AppendShownDouble(out, value.number);
      return;
    case TypedValue::Kind::Boolean:
      out += value.boolean ? "True" : "False";
      return;
    case TypedValue::Kind::DateTime:
      out += FormatIsoDateTime(DateTime{value.integer});
      return;
    case TypedValue::Kind::Text:
    case TypedValue::Kind::Bytes:
      out.append(value.data);
      return;
  }
}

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
