/*
 * Decides the BSON type of each column value and appends it, under the column's field name, to the
 * builder of the document being made. Text goes through StoreText: empty text is treated as no
 * value, self-typed texts (documents, arrays, Number wrappers, ISODate) are stored as such, and
 * then either the column's declared kind is tried (StoreDeclared) or the field's type is learned
 * from its first value (StoreDetected). A value that does not fit its field's type falls to
 * StoreOwnType, which counts it per field for OwnTypeCounts and LogOwnTypes. Learned state lives
 * in states_, keyed by lower-case field name, and is cached per column index in columnStates_,
 * which SetFieldNames clears. A second map counts the BSON kinds of whole documents per field for
 * dry-run logs.
 */
#include "engine/mongo_field_typer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/engine_error.h"
#include "engine/engine_log.h"
#include "mongo/bson_builder.h"
#include "mongo/bson_document.h"
#include "mongo/bson_json.h"
#include "parsing/date_format_parser.h"
#include "parsing/date_layouts.h"
#include "parsing/date_time.h"
#include "parsing/typed_value.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

bool ParseInt64(std::string_view text, int64_t& value) {
  // One leading '+' is dropped because from_chars refuses it; a second one ("++5") is refused
  // rather than dropped. The whole text must be consumed, so "12x" fails, and so does a value past
  // int64's range.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

bool ParseDouble(std::string_view text, double& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // Only digits, signs, '.' and e/E pass this scan, so words such as "nan" or "inf" are refused
  // here; at least one digit is required, so "-" or "." alone fails.
  bool digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '-' && c != '.' && c != 'e' && c != 'E' && c != '+') {
      return false;
    }
  }
  if (!digit) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  // Text like "1.2.3" stops from_chars early and fails the p == end check.
  return ec == std::errc() && p == end;
}

bool ParseBoolWord(std::string_view text, bool& value) {
  // Only the words true and false count, in any case; "1" or "yes" do not, so a learned field
  // never becomes boolean from them.
  if (EqualsIgnoreCase(text, "true")) return value = true, true;
  if (EqualsIgnoreCase(text, "false")) return value = false, true;
  return false;
}

// Logical values as sources give them.
bool ParseLogical(std::string_view text, bool& value) {
  if (ParseBoolWord(text, value)) return true;
  // Declared logical columns also take one letter or digit: T, Y and 1 are true; F, N and 0 are
  // false, in any case.
  if (text.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (c == 'T' || c == 'Y' || c == '1') return value = true, true;
    if (c == 'F' || c == 'N' || c == '0') return value = false, true;
  }
  return false;
}

// Reads `count` decimal digits from `pos` into an int, or -1 when one is missing or not a digit;
// for example, Digits("2024-05-09", 5, 2) is 5.
int Digits(std::string_view text, size_t pos, size_t count) {
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// The time part of ParseSourceDate: "hh:nn:ss" and "hh:nn:ss.zzz" from position 11.
bool ParseSourceTime(std::string_view text, DateTimeParts& parts) {
  // Position 10 separates date and time with ' ' or 'T'; 19 characters is the shortest accepted
  // length, as in "2024-05-09 13:45:07".
  if (text.size() < 19 || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':') return false;
  parts.hour = Digits(text, 11, 2);
  parts.minute = Digits(text, 14, 2);
  parts.second = Digits(text, 17, 2);
  if (parts.hour < 0 || parts.minute < 0 || parts.second < 0) return false;
  if (text.size() == 19) return true;
  // A fraction needs at least one digit after the dot and at most nine (total length 29).
  if (text[19] != '.' || text.size() == 20 || text.size() > 29) return false;
  int ms = 0;
  size_t n = 0;
  for (size_t i = 20; i < text.size(); ++i, ++n) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Only the first three digits count, and shorter fractions are scaled up: ".5" gives 500 ms,
    // and ".1234" gives 123 ms.
    if (n < 3) ms = ms * 10 + (text[i] - '0');
  }
  for (; n < 3; ++n) ms *= 10;
  parts.millisecond = ms;
  return true;
}

// "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" and "yyyy-mm-dd hh:nn:ss.zzz" (also with "T"), as
// the source gives its dates; the time is kept as written.
std::optional<DateTime> ParseSourceDate(std::string_view text) {
  // Shorter texts, or those without dashes at positions 4 and 7, are not source dates; a declared
  // date column then tries a detected layout.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  DateTimeParts parts;
  parts.year = Digits(text, 0, 4);
  parts.month = Digits(text, 5, 2);
  parts.day = Digits(text, 8, 2);
  if (parts.year < 0 || parts.month < 0 || parts.day < 0) return std::nullopt;
  if (text.size() > 10 && !ParseSourceTime(text, parts)) return std::nullopt;
  // Digits only checks that the characters are digits; the ranges of month, day and time are left
  // to TryEncodeDateTime.
  return TryEncodeDateTime(parts);
}

// A double as the text of a declared floating column gives it, infinities included.
bool ParseDeclaredDouble(std::string_view text, double& value) {
  // ParseDouble refuses letters, so infinities are matched here by their exact lower-case text
  // only.
  if (ParseDouble(text, value)) return true;
  if (text == "inf" || text == "+inf") return value = HUGE_VAL, true;
  if (text == "-inf") return value = -HUGE_VAL, true;
  return false;
}

// Trims spaces, then drops one pair of matching outer quotes: ` "12" ` gives 12, while a lone
// quote or a mismatched pair stays as it is.
std::string_view Unquoted(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

const char* NumberKindName(TMongoFieldTyper::TNumberKind kind) {
  switch (kind) {
    case TMongoFieldTyper::TNumberKind::Int64: return "integer";
    case TMongoFieldTyper::TNumberKind::Double: return "double";
    case TMongoFieldTyper::TNumberKind::Boolean: return "boolean";
    case TMongoFieldTyper::TNumberKind::Text: return "text";
    default: return "unknown";
  }
}

// NumberInt(n) and NumberLong(n); false for another "Number..." text.
bool StoreNumberWrapper(BsonBuilder& out, const std::string& name, std::string_view text) {
  // With no '(' close is npos too, and a '(' with no later ')' also gives npos; both cases mean
  // the text is not a wrapper.
  const size_t open = text.find('(');
  const size_t close = open == std::string_view::npos ? open : text.find(')', open);
  if (close == std::string_view::npos) return false;
  // The argument is what lies between the first '(' and the next ')', unquoted, so NumberInt("7")
  // and NumberInt(7) both give 7.
  const std::string_view arg = Unquoted(text.substr(open + 1, close - open - 1));
  if (StartsWith(text, "NumberInt")) {
    int64_t v = 0;
    // The argument is parsed as int64 and then range-checked, so NumberInt(3000000000) throws
    // instead of wrapping.
    if (!ParseInt64(arg, v) || v < INT32_MIN || v > INT32_MAX) {
      throw EConvertError("'" + std::string(arg) + "' is not a valid integer value");
    }
    out.AppendInt32(name, static_cast<int32_t>(v));
    return true;
  }
  if (StartsWith(text, "NumberLong")) {
    int64_t v = 0;
    double d = 0;
    if (ParseInt64(arg, v)) {
      out.AppendInt64(name, v);
    } else if (ParseDouble(arg, d)) {
      // A fraction cannot be a 64-bit integer; the double keeps the value.
      out.AppendDouble(name, d);
    } else {
      throw EConvertError("'" + std::string(arg) + "' is not a valid floating point value");
    }
    return true;
  }
  // Other "Number..." texts return false and are typed like any other text.
  return false;
}

// Texts that say their type: "{...}", "[...]", NumberInt(n), NumberLong(n), ISODate(...).
bool StoreWrapped(BsonBuilder& out, const std::string& name, std::string_view text) {
  // text is never empty here, because StoreText handles empty text before calling this.
  const char first = text.front();
  const char last = text.back();
  if (first == '{' && last == '}') {
    // The whole text is parsed as one JSON object and embedded under the field's name.
    const TBSONDocumentRef doc = JsonToBson(text);
    out.AppendDocument(name, *doc);
    return true;
  }
  if (first == '[' && last == ']') {
    // An array cannot be a top-level document, so it is wrapped as {"v": [...]} and the parsed "v"
    // value is copied out.
    std::string json = "{\"v\":";
    json += text;
    json += "}";
    TBSONDocument holder;
    JsonIntoBson(json, holder);
    out.AppendValue(name, holder.Get_Item("v"));
    return true;
  }
  if (first == 'N' && StartsWith(text, "Number")) return StoreNumberWrapper(out, name, text);
  // Only the "ISODate" prefix is checked; the whole text goes to ParseIsoDateText.
  if (first == 'I' && StartsWith(text, "ISODate")) {
    out.AppendDateTime(name, ParseIsoDateText(text).millis);
    return true;
  }
  return false;
}

void AppendRegexText(BsonBuilder& out, std::string_view key, std::string_view rest) {
  // The leading '/' is optional: "/ab+c/i" and "ab+c/i" both give pattern ab+c with options i, and
  // with no '/' at all the whole rest is the pattern.
  if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  // The options never hold a "/", so the last one ends the pattern.
  const size_t slash = rest.rfind('/');
  const std::string_view pattern = slash == std::string_view::npos ? rest : rest.substr(0, slash);
  const std::string_view options = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  out.AppendRegex(key, pattern, options);
}

}  // namespace

// Learned state shared by every column whose field name matches when case is ignored: the date
// layout (-1 for none) once dateKnown is set, the kind taken from the first value, the declared
// kind of the first miss, and the count of own-type stores.
struct TMongoFieldTyper::FieldState {
  std::string name;
  bool dateKnown = false;
  int dateLayout = -1;
  TNumberKind kind = TNumberKind::Unknown;
  bool declared = false;
  std::string declaredKind;
  int ownType = 0;
};

TMongoFieldTyper::TMongoFieldTyper(const TMongoWriteSettings& settings)
    : settings_(settings), parser_(std::make_unique<TDateFormatParser>()) {}

TMongoFieldTyper::~TMongoFieldTyper() = default;

// A Null value kind leaves the column to Detect, so its type is learned from its values.
TMongoFieldTyper::TColumnKind TMongoFieldTyper::KindOfDeclaredType(TColumnType type) {
  switch (ColumnValueKind(type)) {
    case TypedValue::Kind::Text: return TColumnKind::Text;
    case TypedValue::Kind::Int64: return TColumnKind::Int64;
    case TypedValue::Kind::Double:
    case TypedValue::Kind::Currency: return TColumnKind::Double;
    case TypedValue::Kind::Boolean: return TColumnKind::Boolean;
    case TypedValue::Kind::DateTime: return TColumnKind::Date;
    case TypedValue::Kind::Bytes: return TColumnKind::Binary;
    case TypedValue::Kind::Null: break;
  }
  return TColumnKind::Detect;
}

void TMongoFieldTyper::AppendText(BsonBuilder& out, std::string_view key, std::string_view text) {
  if (IsGuidText(text)) {
    // {00112233-4455-6677-8899-AABBCCDDEEFF}: the bytes in the order of the text.
    std::string hex;
    // Dropping the first and last characters (the braces) and the dashes leaves the hex digits;
    // subtype 0x04 marks the binary as a UUID.
    for (const char c : text.substr(1, text.size() - 2)) {
      if (c != '-') hex += c;
    }
    std::string bytes;
    HexToBytes(hex, bytes);
    return out.AppendBinary(key, bytes.data(), bytes.size(), 0x04);
  }
  if (IsObjectIdText(text)) {
    // ObjectID("<24 hex digits>")
    std::string bytes;
    // The 24 hex digits follow ObjectIDPrefix directly and give the 12 bytes that AppendObjectId
    // reads.
    HexToBytes(text.substr(ObjectIDPrefix.size(), 24), bytes);
    return out.AppendObjectId(key, reinterpret_cast<const uint8_t*>(bytes.data()));
  }
  // Checks run in order (GUID, ObjectId, JavaScript prefix, regex prefix), so a text that matches
  // several takes the first.
  if (StartsWith(text, JavaScriptCodePrefix)) return out.AppendJavaScript(key, text.substr(JavaScriptCodePrefix.size()));
  if (StartsWith(text, RegExPrefix)) return AppendRegexText(out, key, text.substr(RegExPrefix.size()));
  out.AppendUtf8(key, text);
}

void TMongoFieldTyper::SetFieldNames(const std::vector<std::string>& names) {
  fields_.clear();
  // name is taken by copy, so the replace leaves the caller's vector unchanged.
  for (std::string name : names) {
    std::replace(name.begin(), name.end(), '/', '_');
    fields_.push_back(std::move(name));
  }
  // A field given by several columns takes the last one's value.
  skip_.assign(fields_.size(), false);
  // Example: for fields a, b, a, column 0 is skipped because column 2 also gives a, and column 2,
  // the last one, is stored.
  for (size_t i = 0; i < fields_.size(); ++i) {
    for (size_t j = i + 1; j < fields_.size(); ++j) {
      if (fields_[j] == fields_[i]) {
        skip_[i] = true;
        break;
      }
    }
  }
  idFromColumn_ = std::find(fields_.begin(), fields_.end(), "_id") != fields_.end();
  // The cached per-column pointers follow the old name order, so they are dropped; states_ stays,
  // so a field keeps what it learned under its name.
  columnStates_.clear();
}

TMongoFieldTyper::TColumnKind TMongoFieldTyper::ColumnKind(int i) const {
  // With UseSourceTypes off, or for a column past the kinds given, every column is Detect.
  if (!settings_.UseSourceTypes || i < 0 || static_cast<size_t>(i) >= columnKinds_.size()) return TColumnKind::Detect;
  return columnKinds_[static_cast<size_t>(i)];
}

TMongoFieldTyper::FieldState& TMongoFieldTyper::StateOf(int i) {
  const size_t index = static_cast<size_t>(i);
  // The cache is rebuilt lazily because SetFieldNames only clears it; i must be a valid field
  // index.
  if (columnStates_.size() != fields_.size()) columnStates_.assign(fields_.size(), nullptr);
  FieldState*& cached = columnStates_[index];
  if (cached == nullptr) {
    // States are keyed by lower-case name, so columns "Price" and "price" share one learned type
    // and one count.
    auto& slot = states_[ToLowerAscii(fields_[index])];
    if (!slot) {
      slot = std::make_unique<FieldState>();
      slot->name = fields_[index];
    }
    cached = slot.get();
  }
  return *cached;
}

void TMongoFieldTyper::StoreNull(BsonBuilder& out, int i) {
  // A null key is left out of the document; a dry run counts it.
  if (settings_.DryRun) out.AppendNull(Name(i));
}

void TMongoFieldTyper::StoreOwnType(BsonBuilder& out, int i, std::string_view text) {
  FieldState& state = StateOf(i);
  // Each call counts one value stored with its own type.
  ++state.ownType;
  double d = 0;
  int64_t v = 0;
  const TColumnKind kind = ColumnKind(i);
  // Only an integer field (declared, or learned as Int64) that meets a non-integer number stores a
  // double, so "12.5" gives 12.5; every other miss is stored as text.
  const bool integerField = kind == TColumnKind::Int64 || (kind == TColumnKind::Detect && state.kind == TNumberKind::Int64);
  if (integerField && !ParseInt64(text, v) && ParseDouble(text, d)) {
    out.AppendDouble(Name(i), d);
  } else {
    AppendText(out, Name(i), text);
  }
}

void TMongoFieldTyper::StoreDetected(BsonBuilder& out, int i, std::string_view text) {
  FieldState& state = StateOf(i);
  if (!state.dateKnown) {
    // The date layout is detected once per field, from its first value, and kept even when that
    // value is no date (layout -1).
    const std::string format = parser_->Detect(text);
    // Only a detected format that holds "yy", "dd", '-' and 'T' is looked up as a layout; a format
    // with slashes or without 'T' never makes the field a date.
    const bool isoLike = format.find("yy") != std::string::npos && format.find("dd") != std::string::npos &&
                         format.find('-') != std::string::npos && format.find('T') != std::string::npos;
    state.dateLayout = isoLike ? FindDateLayout(format) : -1;
    state.dateKnown = true;
  }
  int64_t v = 0;
  double d = 0;
  bool b = false;
  // The kind is fixed by the field's first value, tried as integer, double, boolean word, then
  // text. For example, "7" makes the field Int64, and a later "7.5" then fails ParseInt64 and
  // reaches StoreOwnType, which stores the double.
  if (state.kind == TNumberKind::Unknown) {
    if (ParseInt64(text, v)) {
      state.kind = TNumberKind::Int64;
    } else if (ParseDouble(text, d)) {
      state.kind = TNumberKind::Double;
    } else if (ParseBoolWord(text, b)) {
      state.kind = TNumberKind::Boolean;
    } else {
      state.kind = TNumberKind::Text;
    }
  }
  const std::string& name = Name(i);
  // A date field stores each value that fits its layout as a date; any other value goes to
  // StoreOwnType.
  if (state.dateLayout >= 0) {
    if (auto date = parser_->TryParseLayout(text, state.dateLayout)) return out.AppendDateTime(name, date->millis);
    return StoreOwnType(out, i, text);
  }
  switch (state.kind) {
    case TNumberKind::Int64:
      if (ParseInt64(text, v)) return out.AppendInt64(name, v);
      break;
    case TNumberKind::Double:
      if (ParseDouble(text, d)) return out.AppendDouble(name, d);
      break;
    case TNumberKind::Boolean:
      if (ParseBoolWord(text, b)) return out.AppendBool(name, b);
      break;
    default:
      // Text fields store every value through AppendText, so they never count a miss.
      return AppendText(out, name, text);
  }
  StoreOwnType(out, i, text);
}

void TMongoFieldTyper::StoreDeclared(BsonBuilder& out, int i, std::string_view text, TColumnKind kind) {
  const std::string& name = Name(i);
  int64_t v = 0;
  double d = 0;
  bool b = false;
  switch (kind) {
    case TColumnKind::Text:
      return AppendText(out, name, text);
    case TColumnKind::Int64:
      if (ParseInt64(text, v)) return out.AppendInt64(name, v);
      break;
    case TColumnKind::Double:
      // Declared floating columns also take inf, +inf and -inf.
      if (ParseDeclaredDouble(text, d)) return out.AppendDouble(name, d);
      break;
    case TColumnKind::Boolean:
      if (ParseLogical(text, b)) return out.AppendBool(name, b);
      break;
    case TColumnKind::Date: {
      // The source's own date form is tried first, then a layout detected from this value alone;
      // unlike learned fields, nothing is remembered between values.
      if (auto date = ParseSourceDate(text)) return out.AppendDateTime(name, date->millis);
      const int layout = FindDateLayout(parser_->Detect(text));
      if (layout >= 0) {
        if (auto date = parser_->TryParseLayout(text, layout)) return out.AppendDateTime(name, date->millis);
      }
      break;
    }
    case TColumnKind::Binary: {
      std::string bytes;
      // Text that HexToBytes refuses is a miss.
      if (HexToBytes(text, bytes)) return out.AppendBinary(name, bytes.data(), bytes.size());
      break;
    }
    case TColumnKind::Detect:
      // Detect reaches this point only when passed in directly, and it then uses learned typing.
      return StoreDetected(out, i, text);
  }
  // Text never gets here; any other kind whose parse failed records the miss and falls to
  // StoreOwnType.
  NoteDeclaredMiss(i, kind);
  StoreOwnType(out, i, text);
}

void TMongoFieldTyper::NoteDeclaredMiss(int i, TColumnKind kind) {
  FieldState& state = StateOf(i);
  // Only the first missed kind is kept for the field's log line, even when columns of different
  // kinds share the field.
  if (state.declared) return;
  // The array is indexed by TColumnKind's value, so its order must follow the enum: Detect, Text,
  // Int64, Double, Boolean, Date, Binary.
  static const char* const kNames[] = {"detected", "text", "integer", "double", "logical", "date", "binary"};
  state.declared = true;
  state.declaredKind = kNames[static_cast<int>(kind)];
}

void TMongoFieldTyper::StoreText(BsonBuilder& out, int i, std::string_view text) {
  if (text.empty()) return StoreNull(out, i);
  // Self-typed texts win over any column kind.
  if (StoreWrapped(out, Name(i), text)) return;
  const TColumnKind kind = ColumnKind(i);
  if (kind == TColumnKind::Detect) {
    StoreDetected(out, i, text);
  } else {
    StoreDeclared(out, i, text, kind);
  }
}

void TMongoFieldTyper::StoreBinary(BsonBuilder& out, int i, std::string_view hex) {
  if (hex.empty()) return StoreNull(out, i);
  std::string bytes;
  // Text that is not valid hex is stored as text.
  if (HexToBytes(hex, bytes)) return out.AppendBinary(Name(i), bytes.data(), bytes.size());
  AppendText(out, Name(i), hex);
}

bool TMongoFieldTyper::StoreOfColumnKind(BsonBuilder& out, int i, const TypedValue& value) {
  using K = TypedValue::Kind;
  const std::string& name = Name(i);
  // Only a value of the column's own kind is stored directly; for example, an Int64 value in a
  // Text or Detect column returns false.
  switch (ColumnKind(i)) {
    case TColumnKind::Int64:
      if (value.kind == K::Int64) return out.AppendInt64(name, value.integer), true;
      break;
    case TColumnKind::Double:
      if (value.kind == K::Double || value.kind == K::Currency) return out.AppendDouble(name, value.number), true;
      // An integer in a double column is widened: 3 becomes 3.0.
      if (value.kind == K::Int64) return out.AppendDouble(name, static_cast<double>(value.integer)), true;
      break;
    case TColumnKind::Boolean:
      if (value.kind == K::Boolean) return out.AppendBool(name, value.boolean), true;
      break;
    case TColumnKind::Date:
      if (value.kind == K::DateTime) return out.AppendDateTime(name, value.integer), true;
      break;
    default:
      break;
  }
  return false;
}

void TMongoFieldTyper::StoreTyped(BsonBuilder& out, int i, const TypedValue& value,
                                  const TDataWriter::ValueTextFunction& valueText) {
  using K = TypedValue::Kind;
  // Null, bytes and text are handled whatever the column's kind; other kinds try StoreOfColumnKind
  // first.
  switch (value.kind) {
    case K::Null:
      return StoreNull(out, i);
    case K::Bytes:
      // No bytes at all is no value, as empty text is.
      if (value.data.empty()) return StoreNull(out, i);
      return out.AppendBinary(Name(i), value.data.data(), value.data.size());
    case K::Text:
      return StoreText(out, i, value.data);
    default:
      break;
  }
  if (StoreOfColumnKind(out, i, value)) return;
  // A value of another kind than its column's is stored as its text would be.
  std::string text;
  // A formatter from the caller wins; otherwise AppendTypedValueText writes the text, which
  // StoreText then types like any source text.
  if (valueText) {
    valueText(i, value, text);
  } else {
    AppendTypedValueText(value, text);
  }
  StoreText(out, i, text);
}

std::map<std::string, int> TMongoFieldTyper::OwnTypeCounts() const {
  std::map<std::string, int> counts;
  for (const auto& [key, state] : states_) {
    // Keys are field names as first met, not lower-cased, and zero counts are left out.
    if (state->ownType > 0) counts[state->name] = state->ownType;
  }
  return counts;
}

void TMongoFieldTyper::LogOwnTypes() {
  for (const auto& [key, state] : states_) {
    if (state->ownType == 0) continue;
    // A field with a declared miss names its declared kind; otherwise it names the kind it
    // learned.
    const std::string kind = state->declared ? state->declaredKind : NumberKindName(state->kind);
    engine_log::Notice("Field " + state->name + ": " + std::to_string(state->ownType) +
                       " value(s) did not fit the field's type (" + kind + ") and were stored with their own type");
    // Counts start again after each log line.
    state->ownType = 0;
  }
}

void TMongoFieldTyper::ResetOwnTypes() {
  for (auto& [key, state] : states_) state->ownType = 0;
}

void TMongoFieldTyper::CountStoredTypes(const TBSONDocument& doc) {
  doc.ForEach([&](const std::string& name, const TBSONValue& value) {
    // A field's first appearance adds it to storedTypeOrder_, which sets the log order; the inner
    // map keeps types ordered by name.
    auto& types = storedTypes_[name];
    if (types.empty()) storedTypeOrder_.push_back(name);
    ++types[BsonKindName(value.Kind())];
  });
}

void TMongoFieldTyper::ClearStoredTypes() {
  storedTypes_.clear();
  storedTypeOrder_.clear();
}

void TMongoFieldTyper::LogStoredTypes() {
  for (const std::string& field : storedTypeOrder_) {
    std::string line = "Field " + field + " would store:";
    bool first = true;
    // The lookup always finds an entry, because storedTypeOrder_ holds only names that were
    // counted.
    for (const auto& [type, count] : storedTypes_[field]) {
      line += (first ? " " : ", ") + type + " " + std::to_string(count);
      first = false;
    }
    engine_log::Notice(line);
  }
}

}  // namespace velmora
