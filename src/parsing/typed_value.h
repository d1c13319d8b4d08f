#pragma once

// A source value with its type, as a reader hands it on beside its text: what
// the source declared, without a round trip through text.
//
// Lifetime: `data` views the reader's own buffers, like a reader's Value(): it
// stays valid until the cursor moves (Next, GotoIndex, Close).

#include <cstdint>
#include <string>
#include <string_view>

#include "parsing/field_type.h"

namespace velmora {

struct TypedValue {
  enum class Kind : std::uint8_t {
    Null,
    Int64,     // `integer`
    Double,    // `number` (also infinities; a NaN is Null)
    Boolean,   // `boolean`
    DateTime,  // `integer`: milliseconds since 1970-01-01 00:00 UTC (dates at midnight)
    Text,      // `data`: UTF-8
    Bytes,     // `data`: the bytes as they are
    Currency,  // `data`: the exact decimal text ("-12.3400"); `number` the amount as a double
  };

  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  double number = 0.0;
  bool boolean = false;
  std::string_view data;

  bool IsNull() const { return kind == Kind::Null; }

  static TypedValue Null() { return {}; }
  static TypedValue Int64(std::int64_t v) {
    TypedValue t;
    t.kind = Kind::Int64;
    t.integer = v;
    return t;
  }
  static TypedValue Double(double v) {
    TypedValue t;
    t.kind = Kind::Double;
    t.number = v;
    return t;
  }
  static TypedValue Boolean(bool v) {
    TypedValue t;
    t.kind = Kind::Boolean;
    t.boolean = v;
    return t;
  }
  static TypedValue DateTime(std::int64_t millis) {
    TypedValue t;
    t.kind = Kind::DateTime;
    t.integer = millis;
    return t;
  }
  static TypedValue Text(std::string_view v) {
    TypedValue t;
    t.kind = Kind::Text;
    t.data = v;
    return t;
  }
  static TypedValue Bytes(std::string_view v) {
    TypedValue t;
    t.kind = Kind::Bytes;
    t.data = v;
    return t;
  }
  static TypedValue Currency(std::string_view exact, double amount) {
    TypedValue t;
    t.kind = Kind::Currency;
    t.data = exact;
    t.number = amount;
    return t;
  }
};

// A double as values are shown: up to 15 significant digits ("0.1", "1e+20", "inf").
void AppendShownDouble(std::string& out, double value);

// The plain text of a value: integers in decimal, doubles and currency amounts as
// AppendShownDouble writes them, "True"/"False", date-times as FormatIsoDateTime writes them
// ("2020-01-05T10:11:12.123Z"), text and bytes as they are, nothing for null.
void AppendTypedValueText(const TypedValue& value, std::string& out);

// "Null", "Int64", "Double", ... (for messages and tests).
const char* TypedValueKindName(TypedValue::Kind kind);

// The kind in which a value of a column the source declares is stored (what a
// writer stores a declared column as; a value of another kind, such as a double
// in an integer column, keeps its own): Text for
// text and memo types, Int64 for integer types and for NUMERIC/DECIMAL without
// decimals (`declaredType` as the source writes it, "NUMERIC(10, 0)"), Double for
// the other floating, currency and decimal types, Boolean, DateTime for dates,
// date-times and timestamps, Bytes for binary types. Null for the types whose
// values keep detection from their text (ftUnknown, ftTime).
TypedValue::Kind DeclaredValueKind(TFieldType type, std::string_view declaredType);

}  // namespace velmora
