#pragma once

// Shared vocabulary of the DBF table layer: dialects, code page names, reading
// options, decoded values, field descriptions and the error type.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/civil_date.h"
#include "platform/typed_value.h"

namespace velmora {

// Every failure of the table, memo and value layer carries one of the fixed
// messages of this layer.
class EDBFError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The xBase dialects. The ordinal values are fixed (0 to 9): detection ranks
// compare against them.
enum class TDBFFormat {
  dfAuto,
  dfdBaseIII,
  dfdBaseIV,
  dfdBaseV,
  dfdBaseVII,
  dfFoxPro2,
  dfVisualFoxPro,
  dfHiPerSix,
  dfCodebase,
  dfClipper,
};

// "dfAuto", "dfdBaseIII", ...
const char* DBFFormatName(TDBFFormat format);
// Accepts the enumeration names ("dfVisualFoxPro"), the same without the "df"
// prefix ("VisualFoxPro") and, case-insensitively, short forms such as "dbase3",
// "dbase4", "dbase5", "dbase7", "foxpro", "vfp", "hipersix", "codebase", "clipper",
// "auto".
std::optional<TDBFFormat> DBFFormatFromName(std::string_view name);

// Names of the "CodePage" option, in their fixed order.
enum class TDBFCodePage {
  dpDefault,
  dpUnitedStatesOEM,
  dpGreekDOS437G,
  dpWesternEuropeanDOS,
  dpCentralEuropeanDOS,
  dpTurkishDOS,
  dpPortugueseDOS,
  dpIcelandicDOS,
  dpFrenchCanadianDOS,
  dpNordicDOS,
  dpCyrillicDOS,
  dpThai,
  dpJapanese,
  dpChineseSimplified,
  dpChineseTraditional,
  dpKorean,
  dpCentralEuropeanANSI,
  dpCyrillicANSI,
  dpWindowsANSILatin1,
  dpGreekANSI,
  dpTurkishANSI,
  dpHebrewANSI,
  dpArabicANSI,
  dpBalticANSI,
  dpStandartMacintosh,
  dpDanishDOS,
  dpDutchDOS,
  dpDutchDOSInternational,
  dpFinnishDOS,
  dpFrenchDOS,
  dpFrenchDOSInternational,
  dpGermanDOS,
  dpGermanDOSInternational,
  dpItalianDOS,
  dpItalianDOSInternational,
  dpJapaneseShiftJIS,
  dpSpanishDOSInternational,
  dpSwedishDOS,
  dpSwedishDOSInternational,
  dpNorwegianDOS,
  dpSpanishDOS,
  dpEnglishDOSGreatBritain,
  dpEnglishDOSGreatBritainInt,
  dpEnglishDOSUnitedStates,
  dpFrenchDOSCanada,
  dpFrenchDOSCanadaInt,
  dpCzechDOS,
  dpHungarianDOS,
  dpPolishDOS,
  dpPortugueseDOSInternational,
  dpRussianDOS,
  dpEnglishDOSUnitedStatesInt,
  dpRomanianDOS,
  dpChineseGBK,
  dpKoreanANSI,
  dpChineseBig5,
  dpThaiANSI,
  dpWesternEuropeanANSI,
  dpSpanishANSI,
  dpKamenickyCzechDOS,
  dpMazoviaPolishDOS,
  dpGreekDOS,
  dpSlovenianDOS,
  dpTurkishOEM,
  dpRussianMacintosh,
  dpEasternEuropianMacintosh,
  dpGreekMacintosh,
};

// Windows code page number of a "CodePage" option value (0 for dpDefault).
int CodePageOf(TDBFCodePage codePage);
const char* DBFCodePageName(TDBFCodePage codePage);
std::optional<TDBFCodePage> DBFCodePageFromName(std::string_view name);
// Windows code page number of a code page text: a number ("1251"), a "CodePage"
// option name ("dpCyrillicDOS") or a name as ".cpg" files write them ("UTF-8",
// "CP866", "ANSI 1251", "OEM 866", "ISO-8859-5", "88595", "KOI8-R", "Big5", ...).
// 65001 for UTF-8; nullopt for a text that names no code page.
std::optional<int> CodePageFromText(std::string_view text);
// A byte count with an optional K, M or G suffix (binary multiples).
std::optional<uint64_t> ByteCountFromText(std::string_view text);

enum class TDBFConnectMode { cmShared, cmExclusive, cmUnsafe };
enum class TDBFIndexKind { ikNative, ikLocal };
enum class TDBFIdentifierCase { icOriginal, icLower, icUpper };

// The provider options that steer reading. Option names as the connection knows
// them: "DBFFormat", "CodePage", "ConnectMode", "IndexOnReading",
// "IgnoreDataErrors", "IgnoreMetadataErrors", "IdentifierCase",
// "AllFieldsAsNullable", "DefaultCodePage", "MaxMemoSize", "ReadBeyondHeaderCount".
struct DBFReadOptions {
  TDBFFormat dbfFormat = TDBFFormat::dfAuto;                        // "DBFFormat"
  TDBFCodePage codePage = TDBFCodePage::dpDefault;                  // "CodePage"
  TDBFConnectMode connectMode = TDBFConnectMode::cmShared;          // "ConnectMode"
  TDBFIndexKind indexOnReading = TDBFIndexKind::ikNative;           // "IndexOnReading"
  bool ignoreDataErrors = false;                                    // "IgnoreDataErrors"
  bool ignoreMetadataErrors = false;                                // "IgnoreMetadataErrors"
  TDBFIdentifierCase identifierCase = TDBFIdentifierCase::icOriginal;  // "IdentifierCase"
  bool allFieldsAsNullable = false;                                 // "AllFieldsAsNullable"
  // A Windows code page number that overrides both the header and `codePage`
  // when not 0 (for callers that know the number rather than the name).
  int codePageNumber = 0;
  // "DefaultCodePage": code page of the tables whose header names none (language
  // driver 0) and that have no ".cpg" file beside them; 0 = UTF-8, else 1252.
  int defaultCodePage = 0;
  // "MaxMemoSize": the largest memo value read, in bytes. A larger one is a data
  // error of that value, decided before anything is allocated for it.
  uint64_t maxMemoSize = kDefaultMaxMemoSize;
  // "ReadBeyondHeaderCount": read the whole records the file holds, also when
  // the header counts more or fewer.
  bool readBeyondHeaderCount = false;

  static constexpr uint64_t kDefaultMaxMemoSize = uint64_t{16} << 20;

  // Sets one option from its name and text value ("True"/"False"/"1"/"0" for
  // booleans, enumeration names for the others; "CodePage" and "DefaultCodePage"
// also take a number or a code page text such as "CP866"; "MaxMemoSize" a byte
// count with an optional K, M or G suffix).
  // Returns false for an unknown name or a value that does not parse.
  bool SetOption(std::string_view name, std::string_view value);
};

// One decoded field value. The object is meant to be reused across rows: its
// string keeps its capacity, so the hot loop allocates nothing per value.
enum class DBFValueKind {
  Null,
  Integer,   // `integer`
  Double,    // `number`
  Currency,  // `integer` in units of 1/10000, `data` the exact decimal text
  Boolean,   // `boolean`
  Date,      // `integer`: milliseconds since 1970-01-01 00:00 UTC (midnight)
  DateTime,  // `integer`: milliseconds since 1970-01-01 00:00 UTC
  Text,      // `data`: UTF-8
  Bytes,     // `data`: raw bytes
};

struct DBFValue {
  DBFValueKind kind = DBFValueKind::Null;
  int64_t integer = 0;
  double number = 0.0;
  bool boolean = false;
  std::string data;

  bool IsNull() const { return kind == DBFValueKind::Null; }
  void SetNull() { kind = DBFValueKind::Null; }
};

// Exact decimal text of a currency amount held in units of 1/10000
// ("-12.3400" keeps its four places).
std::string CurrencyToText(int64_t units);
// "YYYY-MM-DDTHH:MM:SS.sssZ" of milliseconds since 1970 UTC.
std::string MillisToIsoText(int64_t millis);
// The same (or only "YYYY-MM-DD") written to `out` (room for 40 characters);
// returns the length.
size_t FormatIsoMillis(int64_t millis, char* out, bool dateOnly);

// Data type of a described field: what the column holds (platform/typed_value.h),
// which the SQL layer turns into a declared column type.
using TDBFFieldDataType = TColumnType;

// Values of one field that could not be read (they are null): noted by the table
// layer while it reads a row, and handed on by the source and the reader.
struct TDataErrorNote {
  int column = -1;     // the result column that shows the field; -1 when none does
  std::string field;   // that column's name, else "<table>.<field>"
  std::string reason;  // why the (first) value could not be read
  std::int64_t count = 1;  // values of the field (an expression over many records may read several)
};

struct TDBFFieldDescription {
  int fieldNo = 0;           // 0-based position in the table
  std::string name;          // after "IdentifierCase"
  char typeLetter = 0;       // stored type letter
  int fieldLength = 0;       // stored length in bytes
  int length = 0;            // described length (C, F, N, Q, V; VFP B with decimals), else 0
  int decimals = 0;          // scale
  TDBFFieldDataType dataType = TDBFFieldDataType::VarText;
  bool nullable = false;     // the field may hold null
  bool required = false;     // neither nullable nor "AllFieldsAsNullable"
  bool hidden = false;       // system column (the null-flags field)
  bool autoincrement = false;
  bool isKey = false;        // key field of the production index
  bool uniqueKey = false;    // ... of a unique tag (only these are declared primary keys)
  bool binary = false;       // no code page translation (Visual FoxPro flag)
  bool hasDefault = false;   // dBase VII default value
  std::string defaultValue;  // its text
};

}  // namespace velmora
