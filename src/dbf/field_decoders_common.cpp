// Field decoders every dialect shares (C, D, N, F, L, memo references in
// digits, unknown letters) and the chooser of a field's decoder.

#include <charconv>
#include <cstdio>

#include "dbf/dbf_dbase.h"
#include "dbf/field_decoders.h"
#include "platform/civil_date.h"

namespace velmora {

using namespace dbfbytes;

int64_t dbfbytes::ParseBlockNumber(const uint8_t* p, size_t n) {
  Trim(p, n);
  if (n == 0) return 0;
  int64_t block = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9' || block > (int64_t{1} << 40)) return -1;
    block = block * 10 + (p[i] - '0');
  }
  return block;
}

namespace {

// ---------------------------------------------------------------------------
// Null tests of the base reader

bool NeverNull(TDBFDBase&, DBFFieldDecoder&, const uint8_t*) { return false; }
bool AlwaysNull(TDBFDBase&, DBFFieldDecoder&, const uint8_t*) { return true; }

// "C": every byte a space (a NUL byte makes it not null).
bool NullIfAllSpaces(TDBFDBase&, DBFFieldDecoder& field, const uint8_t* record) {
  return AllBytes(record + field.offset, field.length, ' ');
}

// D and L: the first byte a space.
bool NullIfFirstSpace(TDBFDBase&, DBFFieldDecoder& field, const uint8_t* record) {
  return record[field.offset] == ' ';
}

// N and F: right-aligned numbers are null when their last byte is a space; a
// number that then starts with a non-space shows the field is left-aligned,
// which holds for the rest of the reader's life.
bool NullNumber(TDBFDBase&, DBFFieldDecoder& field, const uint8_t* record) {
  const uint8_t* p = record + field.offset;
  if (field.alignment == TNumericAlignment::naLeft) return p[0] == ' ';
  if (p[field.length - 1] != ' ') return false;
  if (p[0] != ' ') {
    field.alignment = TNumericAlignment::naLeft;
    return false;
  }
  return true;
}

DBFNullTest BaseNullTest(const DBFFieldInfo& field) {
  if (field.unknownType) return NeverNull;
  if (field.length == 0) return AlwaysNull;
  switch (field.type) {
    case 'C': return NullIfAllSpaces;
    case 'D':
    case 'L': return NullIfFirstSpace;
    case 'N':
    case 'F': return NullNumber;
    case 'M':
    case 'B':
    case 'G':
    case 'P': return NullIfBlankReference;
    default: return RaiseUnknownTypeNull;
  }
}

// ---------------------------------------------------------------------------
// Values

bool DecodeCharacter(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  value.kind = DBFValueKind::Text;
  reader.GetFieldAsString(field, record, value.data);
  return true;
}

// D: "YYYYMMDD"; blank (or all zeros) is null.
bool DecodeDate(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  const uint8_t* q = record + field.offset;
  size_t len = field.length;
  Trim(q, len);
  if (len == 0 || AllBytes(q, len, '0')) return true;
  if (len < 8) return reader.DataError(field.fieldNo, value, "Invalid date");
  int parts[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    for (int w = 0; w < widths[k]; ++w, ++at) {
      if (q[at] < '0' || q[at] > '9') return reader.DataError(field.fieldNo, value, "Invalid date");
      parts[k] = parts[k] * 10 + (q[at] - '0');
    }
  }
  if (parts[0] == 0 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 ||
      parts[2] > DaysInMonth(parts[0], parts[1])) {
    return reader.DataError(field.fieldNo, value, "Invalid date");
  }
  value.kind = DBFValueKind::Date;
  value.integer =
      DaysFromCivil(parts[0], parts[1], parts[2]) * kMsPerDay;
  return true;
}

// The text of a stored number, trimmed, with its first "," as the decimal point
// and blanks around the point dropped. False when it is not a number.
bool CleanNumberText(const uint8_t* p, size_t n, char (&text)[64], size_t& len) {
  Trim(p, n);
  len = 0;
  bool sawPoint = false;
  for (size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(p[i]);
    if (c == ',' && !sawPoint) c = '.';
    if (c == '.') {
      if (sawPoint) return false;
      sawPoint = true;
      // Blanks between the digits and the point ("0   .") belong to neither.
      while (len > 0 && text[len - 1] == ' ') --len;
      text[len++] = '.';
      while (i + 1 < n && p[i + 1] == ' ') ++i;
      continue;
    }
    if (len >= sizeof text - 1) return false;
    text[len++] = c;
  }
  text[len] = 0;
  return true;
}

// Numbers of at most 15 digits without exponent: the digits as an integer,
// divided by an exact power of ten, is the correctly rounded double (and the
// integer itself when wanted).
void ShortNumber(const char* begin, size_t intDigits, size_t fracDigits, bool negative, bool integer,
                 DBFValue& value) {
  static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  uint64_t digits = 0;
  for (const char* c = begin; c < begin + intDigits; ++c) digits = digits * 10 + static_cast<uint64_t>(*c - '0');
  if (integer) {
    value.kind = DBFValueKind::Integer;
    value.integer = negative ? -static_cast<int64_t>(digits) : static_cast<int64_t>(digits);
    return;
  }
  for (const char* c = begin + intDigits + 1; c < begin + intDigits + 1 + fracDigits; ++c) {
    digits = digits * 10 + static_cast<uint64_t>(*c - '0');
  }
  const double number = static_cast<double>(digits) / kPow10[fracDigits];
  value.kind = DBFValueKind::Double;
  value.number = negative ? -number : number;
}

// The usual stored number: an optional sign, then digits with at most one "."
// among them and nothing else; at most 15 digits, or 18 for a whole number
// read as an integer. False (nothing decoded) for any other text, which
// ParseNumber then reads.
bool ParsePlainNumber(const uint8_t* p, size_t n, bool wantInteger, DBFValue& value) {
  Trim(p, n);
  const uint8_t* end = p + n;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  uint64_t digits = 0;
  size_t intDigits = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++intDigits) digits = digits * 10 + (*p - '0');
  size_t fracDigits = 0;
  bool fracAllZero = true;
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++fracDigits) {
      digits = digits * 10 + (*p - '0');
      fracAllZero = fracAllZero && *p == '0';
    }
  }
  if (p != end || intDigits == 0 || intDigits + fracDigits > 18) return false;
  if (wantInteger && fracAllZero) {
    while (fracDigits > 0) {
      digits /= 10;
      --fracDigits;
    }
    value.kind = DBFValueKind::Integer;
    value.integer = negative ? -static_cast<int64_t>(digits) : static_cast<int64_t>(digits);
    return true;
  }
  if (intDigits + fracDigits > 15) return false;
  static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double number = static_cast<double>(digits) / kPow10[fracDigits];
  value.kind = DBFValueKind::Double;
  value.number = negative ? -number : number;
  return true;
}

// Parses a stored number. Returns false when the text is not a number; an
// empty text (or one holding only a decimal point) gives null.
bool ParseNumber(const uint8_t* p, size_t n, bool wantInteger, DBFValue& value) {
  if (ParsePlainNumber(p, n, wantInteger, value)) return true;
  char text[64];
  size_t len = 0;
  if (!CleanNumberText(p, n, text, len)) return false;
  if (len == 0 || (len == 1 && text[0] == '.')) {
    value.SetNull();
    return true;
  }
  const char* begin = text;
  const char* end = text + len;
  bool negative = false;
  if (*begin == '+' || *begin == '-') {
    negative = *begin == '-';
    ++begin;
  }
  if (begin == end) return false;
  // Grammar check: digits [. digits] [e [sign] digits], at least one digit.
  const char* q = begin;
  size_t intDigits = 0;
  size_t fracDigits = 0;
  bool fracAllZero = true;
  for (; q < end && *q >= '0' && *q <= '9'; ++q) ++intDigits;
  if (q < end && *q == '.') {
    for (++q; q < end && *q >= '0' && *q <= '9'; ++q, ++fracDigits) fracAllZero = fracAllZero && *q == '0';
  }
  if (intDigits + fracDigits == 0) return false;
  bool exponent = false;
  if (q < end && (*q == 'e' || *q == 'E')) {
    exponent = true;
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q < end && *q >= '0' && *q <= '9') ++q;
    if (q == digits) return false;
  }
  if (q != end) return false;
  const bool integer = wantInteger && !exponent && fracAllZero && intDigits > 0;
  if (!exponent && intDigits + fracDigits <= 15) {
    ShortNumber(begin, intDigits, fracDigits, negative, integer, value);
    return true;
  }
  if (integer) {
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(begin, begin + intDigits, magnitude);
    (void)ptr;
    if (ec == std::errc() && magnitude <= (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1)) {
      value.kind = DBFValueKind::Integer;
      value.integer = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
      return true;
    }
  }
  double number = 0;
  auto [ptr, ec] = std::from_chars(begin, end, number);
  if ((ec != std::errc() || ptr != end) && ec != std::errc::result_out_of_range) return false;
  value.kind = DBFValueKind::Double;
  value.number = negative ? -number : number;
  return true;
}

// N and F: a double, or with no decimals an integer when the text is whole.
bool DecodeNumber(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  if (ParseNumber(record + field.offset, field.length, field.decimals == 0, value)) return true;
  return reader.DataError(field.fieldNo, value, "Invalid number");
}

bool DecodeLogical(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  switch (record[field.offset]) {
    case 'T': case 't': case 'Y': case 'y':
      value.kind = DBFValueKind::Boolean;
      value.boolean = true;
      return true;
    case 'F': case 'f': case 'N': case 'n':
      value.kind = DBFValueKind::Boolean;
      value.boolean = false;
      return true;
    case ' ': case '?': case 0: return true;
    default: return reader.DataError(field.fieldNo, value, "Invalid logical value");
  }
}

DBFValueDecoder CommonDecoder(const DBFFieldInfo& field) {
  if (field.unknownType) return DecodeStoredBytes;
  switch (field.type) {
    case 'C': return DecodeCharacter;
    case 'D': return DecodeDate;
    case 'N':
    case 'F': return DecodeNumber;
    case 'L': return DecodeLogical;
    default: return nullptr;
  }
}

std::string UnknownType(char type) {
  char text[32];
  std::snprintf(text, sizeof text, "Unknown type %c", type);
  return text;
}

}  // namespace

// Memo references in digits: null when blank.
bool NullIfBlankReference(TDBFDBase&, DBFFieldDecoder& field, const uint8_t* record) {
  const uint8_t* p = record + field.offset;
  size_t n = field.length;
  Trim(p, n);
  return n == 0;
}

bool RaiseUnknownTypeNull(TDBFDBase&, DBFFieldDecoder& field, const uint8_t*) {
  throw EDBFError(UnknownType(field.type));
}

bool RaiseUnknownTypeValue(TDBFDBase&, const DBFFieldDecoder& field, const uint8_t*, DBFValue&) {
  throw EDBFError(UnknownType(field.type));
}

bool DecodeStoredBytes(TDBFDBase&, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  value.kind = DBFValueKind::Bytes;
  value.data.assign(reinterpret_cast<const char*>(record + field.offset), field.length);
  return true;
}

bool DecodeDigitsMemo(TDBFDBase& reader, const DBFFieldDecoder& field, const uint8_t* record, DBFValue& value) {
  const int64_t block = ParseBlockNumber(record + field.offset, field.length);
  if (block < 0) return reader.DataError(field.fieldNo, value, "Invalid memo reference");
  return reader.MemoRead(field.fieldNo, block, 0, field.memoText, value);
}

DBFFieldDecoder ChooseFieldDecoder(const DBFDecoderContext& context, const DBFFieldInfo& field, int fieldNo) {
  DBFFieldDecoder decoder;
  decoder.fieldNo = fieldNo;
  decoder.offset = field.offset;
  decoder.length = field.length;
  decoder.decimals = field.decimals;
  decoder.type = field.type;
  // Only Visual FoxPro keeps field flags; its "binary" flag keeps text fields
  // out of the table's code page.
  decoder.binary = context.format == TDBFFormat::dfVisualFoxPro && (field.flags & 0x04) != 0;
  decoder.memoText = field.type == 'M' && !decoder.binary;
  decoder.unknownType = field.unknownType;

  bool chosen = false;
  switch (context.format) {
    case TDBFFormat::dfVisualFoxPro:
    case TDBFFormat::dfCodebase: chosen = ChooseFoxProNullTest(context, field, decoder); break;
    case TDBFFormat::dfdBaseVII: chosen = ChooseDBase7NullTest(decoder); break;
    case TDBFFormat::dfHiPerSix: chosen = ChooseHiPerSixNullTest(decoder); break;
    default: break;
  }
  if (!chosen) decoder.isNull = BaseNullTest(field);

  decoder.decode = CommonDecoder(field);
  if (decoder.decode != nullptr) return decoder;
  switch (context.format) {
    case TDBFFormat::dfVisualFoxPro: chosen = ChooseFoxProDecoder(decoder); break;
    case TDBFFormat::dfdBaseVII: chosen = ChooseDBase7Decoder(decoder); break;
    case TDBFFormat::dfHiPerSix: chosen = ChooseHiPerSixDecoder(decoder); break;
    default: chosen = false; break;
  }
  if (chosen) return decoder;
  const bool foxProFamily = context.format == TDBFFormat::dfFoxPro2 ||
                            context.format == TDBFFormat::dfVisualFoxPro || context.format == TDBFFormat::dfCodebase;
  if (field.type == 'O') {
    // Readers of other dialects that accept the letter read it as dBase 7 stores it.
    decoder.decode = field.length == 8 ? DecodeDBase7Double : RaiseUnknownTypeValue;
  } else if (field.type == 'M' || field.type == 'B' || field.type == 'G' || (field.type == 'P' && foxProFamily)) {
    decoder.decode = DecodeDigitsMemo;
  } else {
    decoder.decode = RaiseUnknownTypeValue;
  }
  return decoder;
}

}  // namespace velmora
