#include "dbf/dbf_export.h"

#include "dbf/dbf_index_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dbf/dbf_dbase.h"
#include "platform/string_util.h"

namespace velmora {
namespace {

const char kHex[] = "0123456789abcdef";

void AppendInt(std::string& out, int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

// Date text: "YYYY-MM-DD" of the milliseconds of midnight.
void AppendDateOnly(std::string& out, int64_t millis) {
  char buffer[48];
  out.append(buffer, FormatIsoMillis(millis, buffer, true));
}

void AppendIso(std::string& out, int64_t millis) {
  char buffer[48];
  out.append(buffer, FormatIsoMillis(millis, buffer, false));
}

// Characters that make a CSV cell need quotes.
struct CsvSpecial {
  bool table[256] = {};
  CsvSpecial() {
    table[static_cast<unsigned char>(',')] = true;
    table[static_cast<unsigned char>('"')] = true;
    table[static_cast<unsigned char>('\r')] = true;
    table[static_cast<unsigned char>('\n')] = true;
  }
};
const CsvSpecial kCsvSpecial;

bool IsoRange(int64_t millis) {
  // Years 0000 to 9999 have the four-digit ISO form.
  return millis >= -62167219200000LL && millis <= 253402300799999LL;
}

}  // namespace

void AppendJsonString(std::string& out, const std::string& text) {
  out.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
    out.append(run, p);
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.push_back('"');
}

void AppendBase64(std::string& out, const std::string& bytes) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  out.reserve(out.size() + (n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = static_cast<uint32_t>(p[i]) << 16 | static_cast<uint32_t>(p[i + 1]) << 8 | p[i + 2];
    out.push_back(table[v >> 18]);
    out.push_back(table[(v >> 12) & 63]);
    out.push_back(table[(v >> 6) & 63]);
    out.push_back(table[v & 63]);
  }
  if (i < n) {
    uint32_t v = static_cast<uint32_t>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(p[i + 1]) << 8;
    out.push_back(table[v >> 18]);
    out.push_back(table[(v >> 12) & 63]);
    out.push_back(i + 1 < n ? table[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
}

namespace {

// The shortest text of a double of at most 15 significant digits between 1e-5
// and 1e15, written as std::to_chars writes it (fixed or scientific, whichever
// is shorter, fixed on a tie). False for other doubles. Numbers read from DBF
// tables are mostly such: formatting them from their digits is several times
// faster than the general shortest-text search.
bool AppendShortDouble(std::string& out, double value) {
  static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-5 && magnitude < 1e15)) return false;
  // The fewest decimals k whose rounded digits read back as the value. Two
  // decimals of at most 15 digits never read back as the same double, so these
  // digits are the shortest ones.
  int k = 0;
  double rounded = 0;
  for (;; ++k) {
    if (k > 15) return false;
    const double scaled = magnitude * kPow10[k];
    if (scaled >= 1e15) return false;
    rounded = std::nearbyint(scaled);
    if (rounded / kPow10[k] == magnitude) break;
  }
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(rounded));
  (void)ec;
  int n = static_cast<int>(end - digits);
  int exp10 = -k;
  while (n > 1 && digits[n - 1] == '0') {
    --n;
    ++exp10;
  }
  const int x = n - 1 + exp10;  // exponent of the scientific form
  const int sciLength = n + (n > 1 ? 1 : 0) + 4;
  const int fixedLength = x >= 0 ? (n <= x + 1 ? x + 1 : n + 1) : 1 - x + n;
  char text[40];
  char* t = text;
  if (value < 0) *t++ = '-';
  if (fixedLength <= sciLength) {
    if (x < 0) {
      *t++ = '0';
      *t++ = '.';
      for (int z = 0; z < -x - 1; ++z) *t++ = '0';
      t = std::copy(digits, digits + n, t);
    } else if (n <= x + 1) {
      t = std::copy(digits, digits + n, t);
      for (int z = 0; z < x + 1 - n; ++z) *t++ = '0';
      *t++ = '.';
      *t++ = '0';
    } else {
      t = std::copy(digits, digits + x + 1, t);
      *t++ = '.';
      t = std::copy(digits + x + 1, digits + n, t);
    }
  } else {
    *t++ = digits[0];
    if (n > 1) {
      *t++ = '.';
      t = std::copy(digits + 1, digits + n, t);
    }
    const int absX = x < 0 ? -x : x;
    *t++ = 'e';
    *t++ = x < 0 ? '-' : '+';
    *t++ = static_cast<char>('0' + absX / 10);
    *t++ = static_cast<char>('0' + absX % 10);
  }
  out.append(text, static_cast<size_t>(t - text));
  return true;
}

}  // namespace

void AppendDouble(std::string& out, double value) {
  if (AppendShortDouble(out, value)) return;
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  out.append(text);
  if (text.find_first_of(".en") == std::string_view::npos) out.append(".0");
}

void AppendJsonValue(std::string& out, const DBFValue& value) {
  switch (value.kind) {
    case DBFValueKind::Null: out.append("null"); return;
    case DBFValueKind::Integer: AppendInt(out, value.integer); return;
    case DBFValueKind::Double:
      if (std::isnan(value.number)) out.append("{\"$numberDouble\": \"NaN\"}");
      else if (std::isinf(value.number))
        out.append(value.number > 0 ? "{\"$numberDouble\": \"Infinity\"}" : "{\"$numberDouble\": \"-Infinity\"}");
      else AppendDouble(out, value.number);
      return;
    case DBFValueKind::Currency:
      out.append("{\"$numberDecimal\": \"");
      out.append(value.data);
      out.append("\"}");
      return;
    case DBFValueKind::Boolean: out.append(value.boolean ? "true" : "false"); return;
    case DBFValueKind::Date:
    case DBFValueKind::DateTime:
      if (IsoRange(value.integer)) {
        out.append("{\"$date\": \"");
        AppendIso(out, value.integer);
        out.append("\"}");
      } else {
        out.append("{\"$date\": {\"$numberLong\": \"");
        AppendInt(out, value.integer);
        out.append("\"}}");
      }
      return;
    case DBFValueKind::Text: AppendJsonString(out, value.data); return;
    case DBFValueKind::Bytes:
      out.append("{\"$binary\": {\"base64\": \"");
      AppendBase64(out, value.data);
      out.append("\", \"subType\": \"00\"}}");
      return;
  }
}

namespace {
// True when one of the eight bytes of `word` equals `byte`.
inline bool HasByte(uint64_t word, uint8_t byte) {
  const uint64_t x = word ^ (0x0101010101010101ULL * byte);
  return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

void AppendCsvText(std::string& out, const std::string& text) {
  bool quote = false;
  const char* p = text.data();
  const char* end = p + text.size();
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (HasByte(word, ',') || HasByte(word, '"') || HasByte(word, '\r') || HasByte(word, '\n')) {
      quote = true;
      break;
    }
  }
  for (; !quote && p < end; ++p) quote = kCsvSpecial.table[static_cast<unsigned char>(*p)];
  if (quote) {
    AppendCsvQuoted(out, text);
  } else {
    out.append(text);
  }
}
}  // namespace

void AppendCsvValue(std::string& out, const DBFValue& value) {
  switch (value.kind) {
    case DBFValueKind::Null: return;
    case DBFValueKind::Integer: AppendInt(out, value.integer); return;
    case DBFValueKind::Double:
      if (std::isnan(value.number)) out.append("NaN");
      else if (std::isinf(value.number)) out.append(value.number > 0 ? "Infinity" : "-Infinity");
      else AppendDouble(out, value.number);
      return;
    case DBFValueKind::Currency: out.append(value.data); return;
    case DBFValueKind::Boolean: out.append(value.boolean ? "true" : "false"); return;
    case DBFValueKind::Date: AppendDateOnly(out, value.integer); return;
    case DBFValueKind::DateTime: AppendIso(out, value.integer); return;
    case DBFValueKind::Text: AppendCsvText(out, value.data); return;
    case DBFValueKind::Bytes: AppendBase64(out, value.data); return;
  }
}

DBFRowWriter::DBFRowWriter(TDBFData& data, DBFRowFormat format) : data_(data), format_(format) {
  data_.Prepare();
  for (int i = 0; i < data_.GetFieldCount(); ++i) {
    const auto& field = data_.DescribeField(i);
    if (field.hidden) continue;
    visible_.push_back(i);
    std::string key = keys_.empty() ? "" : ", ";
    AppendJsonString(key, field.name);
    key.append(": ");
    keys_.push_back(std::move(key));
  }
}

void DBFRowWriter::AppendHeader(std::string& out) {
  if (format_ != DBFRowFormat::Csv) return;
  for (size_t k = 0; k < visible_.size(); ++k) {
    if (k > 0) out.push_back(',');
    AppendCsvText(out, data_.DescribeField(visible_[k]).name);
  }
  out.append("\r\n");
}

void DBFRowWriter::AppendRecord(std::string& out) {
  if (format_ == DBFRowFormat::Jsonl) {
    out.push_back('{');
    for (size_t k = 0; k < visible_.size(); ++k) {
      out.append(keys_[k]);
      data_.GetFieldValue(visible_[k], value_);
      AppendJsonValue(out, value_);
    }
    out.append("}\n");
    return;
  }
  for (size_t k = 0; k < visible_.size(); ++k) {
    if (k > 0) out.push_back(',');
    data_.GetFieldValue(visible_[k], value_);
    AppendCsvValue(out, value_);
  }
  out.append("\r\n");
}

namespace {

// The "fields" entries of DescribeTableJson.
void AppendFieldsJson(TDBFData& data, std::string& out) {
  for (int i = 0; i < data.GetFieldCount(); ++i) {
    const auto& f = data.DescribeField(i);
    if (i > 0) out.append(", ");
    out.append("{\"name\": ");
    AppendJsonString(out, f.name);
    out.append(", \"type\": ");
    const bool ascii = f.typeLetter > ' ' && f.typeLetter < 0x7F;
    AppendJsonString(out, std::string(1, ascii ? f.typeLetter : '?'));
    out.append(", \"length\": ");
    AppendInt(out, f.fieldLength);
    out.append(", \"decimals\": ");
    AppendInt(out, f.decimals);
    out.append(", \"nullable\": ");
    out.append(f.nullable ? "true" : "false");
    out.append(", \"hidden\": ");
    out.append(f.hidden ? "true" : "false");
    out.append(", \"autoincrement\": ");
    out.append(f.autoincrement ? "true" : "false");
    out.append(", \"key\": ");
    out.append(f.isKey ? "true" : "false");
    out.append("}");
  }
}

}  // namespace

std::string DescribeTableJson(TDBFData& data) {
  data.Prepare();
  std::string out = "{\"file\": ";
  AppendJsonString(out, data.FileName());
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", data.VersionByte());
  out.append(", \"versionByte\": ");
  AppendInt(out, data.VersionByte());
  out.append(", \"versionHex\": \"");
  out.append(hex);
  out.append("\", \"dialect\": \"");
  out.append(DBFFormatName(data.GetDBFFormat()));
  out.append("\", \"recordCount\": ");
  AppendInt(out, data.GetRecordCount());
  out.append(", \"headerRecordCount\": ");
  AppendInt(out, data.Reader().HeaderRecordCount());
  out.append(", \"fileRecordCount\": ");
  AppendInt(out, data.Reader().FileRecordCount());
  out.append(", \"headerLength\": ");
  AppendInt(out, data.Reader().DataOffset());
  out.append(", \"recordLength\": ");
  AppendInt(out, data.Reader().RecordLength());
  out.append(", \"languageDriver\": ");
  AppendInt(out, data.Reader().LanguageDriver());
  std::string driverName = data.Reader().LanguageDriverName();
  if (!driverName.empty()) {
    out.append(", \"languageDriverName\": ");
    std::string text;
    for (char c : driverName) text.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    AppendJsonString(out, text);
  }
  out.append(", \"codePage\": ");
  AppendInt(out, data.CodePage());
  out.append(", \"codePageSource\": ");
  AppendJsonString(out, DBFCodePageSourceName(data.Reader().CodePageSource()));
  out.append(", \"memoFile\": {\"announced\": ");
  out.append(data.HasMemoFile() ? "true" : "false");
  out.append(", \"found\": ");
  const bool memoFound = data.MemoFileFound();
  out.append(memoFound ? "true" : "false");
  if (data.HasMemoFile() || memoFound) {
    out.append(", \"path\": ");
    AppendJsonString(out, data.MemoFileName());
  }
  out.append("}, \"indexFile\": {\"found\": ");
  const bool indexFound = data.IndexFileFound();
  out.append(indexFound ? "true" : "false");
  if (indexFound) {
    out.append(", \"path\": ");
    AppendJsonString(out, data.IndexFileName());
  }
  AppendIndexTagsJson(data, out);
  out.append("}, \"fields\": [");
  AppendFieldsJson(data, out);
  out.append("], \"warnings\": [");
  const auto& warnings = data.Reader().Warnings();
  for (size_t i = 0; i < warnings.size(); ++i) {
    if (i > 0) out.append(", ");
    AppendJsonString(out, warnings[i]);
  }
  out.append("]}");
  return out;
}

}  // namespace velmora
