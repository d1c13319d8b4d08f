/*
 * Translates between the dialect and code page enumerations and their option names, turns option
 * texts (code page texts, byte counts, booleans) into DBFReadOptions fields, and writes currency
 * amounts and millisecond times as text. Both name tables are indexed by enumeration ordinal, so a
 * lookup by value is an array read and a lookup by name is a linear scan with ASCII case folding
 * through EqualsNoCase. SetOption is the entry point for option text: it sends each option name to
 * the matching parser and leaves the options unchanged when a value does not parse.
 */
#include "dbf/dbf_types.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace velmora {
namespace {

// Entry i is the name of TDBFFormat ordinal i. DBFFormatName indexes by ordinal and
// DBFFormatFromName casts the found index back, so this order must follow the enumeration.
const char* const kFormatNames[] = {"dfAuto",     "dfdBaseIII",     "dfdBaseIV",  "dfdBaseV",
                                    "dfdBaseVII", "dfFoxPro2",      "dfVisualFoxPro",
                                    "dfHiPerSix", "dfCodebase",     "dfClipper"};

// One row of kCodePages: the option name and the code page number that CodePageOf returns for it.
struct CodePageName {
  const char* name;
  int codePage;
};

// Row i belongs to TDBFCodePage ordinal i, for the same reason as kFormatNames. Several names
// share one number, so only a lookup from name to number is unique.
const CodePageName kCodePages[] = {
    {"dpDefault", 0},
    {"dpUnitedStatesOEM", 437},
    {"dpGreekDOS437G", 737},
    {"dpWesternEuropeanDOS", 850},
    {"dpCentralEuropeanDOS", 852},
    {"dpTurkishDOS", 857},
    {"dpPortugueseDOS", 860},
    {"dpIcelandicDOS", 861},
    {"dpFrenchCanadianDOS", 863},
    {"dpNordicDOS", 865},
    {"dpCyrillicDOS", 866},
    {"dpThai", 874},
    {"dpJapanese", 932},
    {"dpChineseSimplified", 936},
    {"dpChineseTraditional", 950},
    {"dpKorean", 949},
    {"dpCentralEuropeanANSI", 1250},
    {"dpCyrillicANSI", 1251},
    {"dpWindowsANSILatin1", 1252},
    {"dpGreekANSI", 1253},
    {"dpTurkishANSI", 1254},
    {"dpHebrewANSI", 1255},
    {"dpArabicANSI", 1256},
    {"dpBalticANSI", 1257},
    {"dpStandartMacintosh", 10000},
    {"dpDanishDOS", 865},
    {"dpDutchDOS", 437},
    {"dpDutchDOSInternational", 850},
    {"dpFinnishDOS", 437},
    {"dpFrenchDOS", 437},
    {"dpFrenchDOSInternational", 850},
    {"dpGermanDOS", 437},
    {"dpGermanDOSInternational", 850},
    {"dpItalianDOS", 437},
    {"dpItalianDOSInternational", 850},
    {"dpJapaneseShiftJIS", 932},
    {"dpSpanishDOSInternational", 850},
    {"dpSwedishDOS", 437},
    {"dpSwedishDOSInternational", 850},
    {"dpNorwegianDOS", 865},
    {"dpSpanishDOS", 437},
    {"dpEnglishDOSGreatBritain", 437},
    {"dpEnglishDOSGreatBritainInt", 850},
    {"dpEnglishDOSUnitedStates", 437},
    {"dpFrenchDOSCanada", 863},
    {"dpFrenchDOSCanadaInt", 850},
    {"dpCzechDOS", 852},
    {"dpHungarianDOS", 852},
    {"dpPolishDOS", 852},
    {"dpPortugueseDOSInternational", 850},
    {"dpRussianDOS", 866},
    {"dpEnglishDOSUnitedStatesInt", 850},
    {"dpRomanianDOS", 852},
    {"dpChineseGBK", 936},
    {"dpKoreanANSI", 949},
    {"dpChineseBig5", 950},
    {"dpThaiANSI", 874},
    {"dpWesternEuropeanANSI", 1252},
    {"dpSpanishANSI", 1252},
    {"dpKamenickyCzechDOS", 895},
    {"dpMazoviaPolishDOS", 620},
    {"dpGreekDOS", 737},
    {"dpSlovenianDOS", 852},
    {"dpTurkishOEM", 857},
    {"dpRussianMacintosh", 10007},
    {"dpEasternEuropianMacintosh", 10029},
    {"dpGreekMacintosh", 10006},
};

// Equality that ignores ASCII letter case. Each byte is cast to unsigned char so that bytes above
// 127 do not reach tolower as negative values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// "-1" also counts as true. Any other text, including an empty one, gives nullopt, so SetOption
// can refuse it.
std::optional<bool> ParseBool(std::string_view value) {
  if (EqualsNoCase(value, "true") || value == "1" || EqualsNoCase(value, "yes") || value == "-1") return true;
  if (EqualsNoCase(value, "false") || value == "0" || EqualsNoCase(value, "no")) return false;
  return std::nullopt;
}

}  // namespace

// An ordinal outside the table falls back to the auto name instead of reading past the end.
const char* DBFFormatName(TDBFFormat format) {
  auto index = static_cast<size_t>(format);
  return index < std::size(kFormatNames) ? kFormatNames[index] : "dfAuto";
}

std::optional<TDBFFormat> DBFFormatFromName(std::string_view name) {
  for (size_t i = 0; i < std::size(kFormatNames); ++i) {
    std::string_view full = kFormatNames[i];
    // The second test drops the two-letter prefix, so "dfdBaseIV" also matches "dBaseIV". The
    // first table row that matches wins.
    if (EqualsNoCase(name, full) || EqualsNoCase(name, full.substr(2))) return static_cast<TDBFFormat>(i);
  }
  struct Alias {
    const char* name;
    TDBFFormat format;
  };
  // Checked only after the full names. Aliases must match the whole text, so "dbase 3" is refused.
  static const Alias aliases[] = {
      {"dbase3", TDBFFormat::dfdBaseIII},  {"dbaseiii", TDBFFormat::dfdBaseIII},
      {"dbase4", TDBFFormat::dfdBaseIV},   {"dbase5", TDBFFormat::dfdBaseV},
      {"dbase7", TDBFFormat::dfdBaseVII},  {"foxpro", TDBFFormat::dfFoxPro2},
      {"foxpro2", TDBFFormat::dfFoxPro2},  {"vfp", TDBFFormat::dfVisualFoxPro},
      {"visualfoxpro", TDBFFormat::dfVisualFoxPro}, {"hipersix", TDBFFormat::dfHiPerSix},
      {"six", TDBFFormat::dfHiPerSix},     {"codebase", TDBFFormat::dfCodebase},
      {"clipper", TDBFFormat::dfClipper},  {"auto", TDBFFormat::dfAuto},
  };
  for (const auto& alias : aliases) {
    if (EqualsNoCase(name, alias.name)) return alias.format;
  }
  return std::nullopt;
}

int CodePageOf(TDBFCodePage codePage) {
  auto index = static_cast<size_t>(codePage);
  // An ordinal outside the table gives 0, the number of dpDefault.
  return index < std::size(kCodePages) ? kCodePages[index].codePage : 0;
}

const char* DBFCodePageName(TDBFCodePage codePage) {
  auto index = static_cast<size_t>(codePage);
  return index < std::size(kCodePages) ? kCodePages[index].name : "dpDefault";
}

std::optional<TDBFCodePage> DBFCodePageFromName(std::string_view name) {
  for (size_t i = 0; i < std::size(kCodePages); ++i) {
    if (EqualsNoCase(name, kCodePages[i].name)) return static_cast<TDBFCodePage>(i);
  }
  return std::nullopt;
}

// Tries, in order: an option name on the trimmed text, fixed names, ISO 8859 parts, a number after
// a known prefix, then a bare number. Separators are dropped and letters upper-cased first, so
// "ANSI 1251" becomes "ANSI1251" and yields 1251 through the "ANSI" prefix, and "KOI8-R" becomes
// "KOI8R".
std::optional<int> CodePageFromText(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // The option-name test uses the text before separators are removed, because option names contain
  // none.
  if (auto page = DBFCodePageFromName(text)) return CodePageOf(*page);
  std::string upper;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_') continue;
    upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  auto number = [](std::string_view digits) -> std::optional<int> {
    // At most five digits, so the value stays below 100000 and cannot overflow int.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  auto after = [&](std::string_view prefix) -> std::optional<int> {
    // At least one character must follow the prefix, so "CP" alone names no code page.
    if (upper.size() <= prefix.size() || upper.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return number(std::string_view(upper).substr(prefix.size()));
  };
  if (upper == "UTF8") return 65001;
  if (upper == "BIG5") return 950;
  if (upper == "GBK" || upper == "GB2312" || upper == "CP936") return 936;
  if (upper == "SHIFTJIS" || upper == "SJIS") return 932;
  if (upper == "EUCKR") return 949;
  if (upper == "KOI8R") return 20866;
  if (upper == "KOI8U") return 21866;
  if (upper == "LATIN1") return 28591;
  // ISO 8859 parts: "ISO-8859-5", "ISO8859_5", and the shapefile form "88595".
  for (std::string_view prefix : {"ISO8859", "8859"}) {
    // "ISO-8859-5" becomes "ISO88595", which gives part 5 and the result 28595; "88595" reaches
    // the same part through "8859". A part outside 1 to 16 ends the search with nullopt and no
    // other prefix is tried.
    if (auto part = after(prefix)) return *part >= 1 && *part <= 16 ? std::optional<int>(28590 + *part) : std::nullopt;
  }
  for (std::string_view prefix : {"CP", "WINDOWS", "ANSI", "OEM", "IBM", "DOS", "MS"}) {
    // When non-digits follow a prefix, `after` gives nullopt and the next prefix is tried.
    if (auto n = after(prefix)) return *n;
  }
  // A bare number of up to five digits is taken as it is, 0 included.
  return number(upper);
}

// The suffix is removed before the digits are read: "16M" gives shift 20 and n 16, so the result
// is 16 << 20 = 16777216 bytes.
std::optional<uint64_t> ByteCountFromText(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  unsigned shift = 0;
  const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
  if (last == 'K' || last == 'M' || last == 'G') {
    shift = last == 'K' ? 10 : last == 'M' ? 20 : 30;
    text.remove_suffix(1);
  }
  // At most 15 digits keeps n below 10^15, so the digit loop cannot overflow 64 bits.
  if (text.empty() || text.size() > 15) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  // Caps the result at 2^50 bytes. The limit on n shrinks as the shift grows, to at most 2^20 for
  // a G suffix, so "1G" passes and gives 2^30.
  if (n > (uint64_t{1} << 50) >> shift) return std::nullopt;
  return n << shift;
}

bool DBFReadOptions::SetOption(std::string_view name, std::string_view value) {
  if (EqualsNoCase(name, "DefaultCodePage")) {
    auto page = CodePageFromText(value);
    if (!page || *page < 0 || *page > 65535) return false;
    defaultCodePage = *page;
    return true;
  }
  if (EqualsNoCase(name, "MaxMemoSize")) {
    auto bytes = ByteCountFromText(value);
    // A zero byte count is refused. Any other count up to the parser's cap is kept.
    if (!bytes || *bytes == 0) return false;
    maxMemoSize = *bytes;
    return true;
  }
  if (EqualsNoCase(name, "DBFFormat")) {
    auto format = DBFFormatFromName(value);
    if (!format) return false;
    dbfFormat = *format;
    return true;
  }
  // A name sets `codePage` and clears `codePageNumber`, because a non-zero number would override
  // the name. A numeric text sets only the number and leaves `codePage` as it was.
  if (EqualsNoCase(name, "CodePage")) {
    if (auto page = DBFCodePageFromName(value)) {
      codePage = *page;
      codePageNumber = 0;
      return true;
    }
    auto number = CodePageFromText(value);
    if (!number || *number > 65535) return false;
    codePageNumber = *number;
    return true;
  }
  if (EqualsNoCase(name, "ConnectMode")) {
    if (EqualsNoCase(value, "cmShared")) connectMode = TDBFConnectMode::cmShared;
    else if (EqualsNoCase(value, "cmExclusive")) connectMode = TDBFConnectMode::cmExclusive;
    else if (EqualsNoCase(value, "cmUnsafe")) connectMode = TDBFConnectMode::cmUnsafe;
    else return false;
    return true;
  }
  if (EqualsNoCase(name, "IndexOnReading")) {
    if (EqualsNoCase(value, "ikNative")) indexOnReading = TDBFIndexKind::ikNative;
    else if (EqualsNoCase(value, "ikLocal")) indexOnReading = TDBFIndexKind::ikLocal;
    else return false;
    return true;
  }
  if (EqualsNoCase(name, "IdentifierCase")) {
    if (EqualsNoCase(value, "icOriginal")) identifierCase = TDBFIdentifierCase::icOriginal;
    else if (EqualsNoCase(value, "icLower")) identifierCase = TDBFIdentifierCase::icLower;
    else if (EqualsNoCase(value, "icUpper")) identifierCase = TDBFIdentifierCase::icUpper;
    else return false;
    return true;
  }
  // The four boolean options share one path: pick the field, then parse the value. A name that
  // matched none of the branches above ends here as unknown.
  bool* flag = nullptr;
  if (EqualsNoCase(name, "IgnoreDataErrors")) flag = &ignoreDataErrors;
  else if (EqualsNoCase(name, "ReadBeyondHeaderCount")) flag = &readBeyondHeaderCount;
  else if (EqualsNoCase(name, "IgnoreMetadataErrors")) flag = &ignoreMetadataErrors;
  else if (EqualsNoCase(name, "AllFieldsAsNullable")) flag = &allFieldsAsNullable;
  if (flag == nullptr) return false;
  auto parsed = ParseBool(value);
  if (!parsed) return false;
  *flag = *parsed;
  return true;
}

std::string CurrencyToText(int64_t units) {
  bool negative = units < 0;
  // The negation is done in unsigned arithmetic so that INT64_MIN still has a magnitude. For
  // example, -123400 units gives magnitude 123400 and the text "-12.3400".
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 10000),
                static_cast<unsigned long long>(magnitude % 10000));
  return buffer;
}

namespace {
// Writes exactly `width` digits from right to left and pads with zeros. Digits above the width are
// dropped, so each caller must pass a value that fits.
inline char* Digits(char* p, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}
}  // namespace

// Splits the milliseconds into a day count and a time of day, converts the days to a civil date,
// then writes the fixed-width fields by hand. For example, -1 gives day -1 with remainder
// 86399999, which is "1969-12-31T23:59:59.999Z".
size_t FormatIsoMillis(int64_t millis, char* out, bool dateOnly) {
  int64_t days = millis / 86400000;
  int64_t rest = millis % 86400000;
  // C++ division truncates toward zero, so a negative remainder is moved into the previous day.
  // This keeps `rest` in 0 to 86399999.
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  // Counts years from March so that the leap day falls at the end of a year. Days are grouped in
  // eras of 146097 days (400 Gregorian years), and the negative branch makes the era division
  // round down.
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // In the March-based count, months 1 and 2 belong to the next calendar year.
  y += m <= 2;
  if (y < 0 || y > 9999) {
    // Outside four-digit years: the general form.
    return static_cast<size_t>(std::snprintf(out, 40, "%lld-%02u-%02u", static_cast<long long>(y), m, d));
  }
  char* p = out;
  p = Digits(p, static_cast<unsigned>(y), 4);
  *p++ = '-';
  p = Digits(p, m, 2);
  *p++ = '-';
  p = Digits(p, d, 2);
  if (dateOnly) return static_cast<size_t>(p - out);
  // `rest` is below 86400000, so it fits in an unsigned int.
  const unsigned r = static_cast<unsigned>(rest);
  *p++ = 'T';
  p = Digits(p, r / 3600000, 2);
  *p++ = ':';
  p = Digits(p, r / 60000 % 60, 2);
  *p++ = ':';
  p = Digits(p, r / 1000 % 60, 2);
  *p++ = '.';
  p = Digits(p, r % 1000, 3);
  *p++ = 'Z';
  return static_cast<size_t>(p - out);
}

std::string MillisToIsoText(int64_t millis) {
  // The 48 bytes cover the 40 characters that FormatIsoMillis may write.
  char buffer[48];
  return std::string(buffer, FormatIsoMillis(millis, buffer, false));
}

}  // namespace velmora
