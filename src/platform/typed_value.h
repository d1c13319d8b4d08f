#pragma once

// What a source column holds and a value of it, shared by every layer from the
// table reader to the writers.
//
// TColumnType is stated once, by the reader of the table (with the field's
// length and decimals beside it); everything after it derives from it: the
// dictionary's type text, the SQL engine's declared column types, the kind a
// writer stores a column as, the type names shown in logs.
//
// TypedValue is one value with its type, as a reader hands it on beside its
// text, without a round trip through text.
//
// Lifetime: `data` views the reader's own buffers, like a reader's Value(): it
// stays valid until the cursor moves (Next, GotoIndex, Close).

#include <cstdint>
#include <string_view>

namespace velmora {

// What a column holds. The first twelve are the types of DBF fields (the
// declared SQL type each is shown to the engine as in brackets).
enum class TColumnType : std::uint8_t {
  VarText,   // C, V                           (VARCHAR(length))
  TextBlob,  // M                              (TEXT)
  Int32,     // I, +                           (INTEGER)
  Int64,     // N, F without decimals          (BIGINT)
  Numeric,   // N, F with decimals             (NUMERIC(length, decimals))
  Double,    // O, Visual FoxPro B             (DOUBLE)
  Currency,  // Y                              (MONEY)
  Date,      // D                              (DATE)
  DateTime,  // T, @                           (DATETIME)
  Boolean,   // L                              (BOOLEAN)
  VarBytes,  // 0 (null flags)                 (VARBYTES(length))
  Blob,      // B (other dialects), G, P, Q, W (BLOB)
  // A result column without a declared type (an expression of a query) whose
  // values have not been seen yet.
  Unknown,
};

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

// "Null", "Int64", "Double", ... (for messages and tests).
const char* TypedValueKindName(TypedValue::Kind kind);

// The kind in which a writer stores the values of a column of this type (a value
// of another kind, such as a double in an integer column, keeps its own): Text for
// text and memos, Int64 for integers (a number without decimals is Int64 already),
// Double for numbers with decimals, doubles and currency, Boolean, DateTime for
// dates and date-times, Bytes for binary fields. Null for Unknown: such values
// keep detection from their text.
TypedValue::Kind ColumnValueKind(TColumnType type);

// Large objects: memos and blobs (which a source may unload to files of their own).
bool IsLargeObjectColumn(TColumnType type);
// Columns whose every value is bytes: VarBytes and Blob.
bool IsBinaryColumn(TColumnType type);

}  // namespace velmora
