#include "parsing/typed_value.h"

#include <charconv>
#include <string>

#include "parsing/date_time.h"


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

}  // namespace velmora
