#include "parsing/date_format_parser.h"

#include <cmath>
#include <cstdlib>

namespace velmora {

namespace {

// The text as it appears in an error message: quoted, and cut after 120 bytes.
std::string Shown(std::string_view text) {
  constexpr std::size_t kMax = 120;
  std::string out = "'";
  if (text.size() > kMax) {
    out.append(text.substr(0, kMax));
    out += "...";
  } else {
    out.append(text);
  }
  out += "'";
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

// A run of 1 to 9 decimal digits as a number, or -1.
int Digits(std::string_view text) {
  if (text.empty() || text.size() > 9) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Milliseconds of a fraction of a second given by its digits (".5" is 500, ".123456" is
// 123: digits beyond the millisecond are dropped).
int FractionMillis(std::string_view digits) {
  int ms = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    ms = ms * 10 + (i < digits.size() ? digits[i] - '0' : 0);
  }
  return ms;
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int TwoDigitYear(int yy) { return yy < 69 ? 2000 + yy : 1900 + yy; }

std::optional<DateTime> Fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
  return std::nullopt;
}

constexpr int kIsoDateLayout = 59;

}  // namespace

namespace {

// The names of the environment's locale are read once per process.
std::shared_ptr<const TDateLocaleTranslator> EnvironmentTranslator() {
  static const std::shared_ptr<const TDateLocaleTranslator> translator =
      std::make_shared<const TDateLocaleTranslator>();
  return translator;
}

}  // namespace

TDateFormatParser::TDateFormatParser() : TDateFormatParser(EnvironmentTranslator()) {}

TDateFormatParser::TDateFormatParser(std::shared_ptr<const TDateLocaleTranslator> translator)
    : translator_(std::move(translator)) {
  for (const DateLayoutPiece& piece : DateLayoutPieces()) {
    if (!piece.token.empty()) tokenMap_.emplace(std::string(piece.text), std::string(piece.token));
  }
  for (const DateLayout& layout : detector_.Layouts()) {
    patternMap_.emplace_back(layout.formatName, layout.pattern);
  }
}

TDateFormatParser::~TDateFormatParser() = default;

void TDateFormatParser::EnsureDisplay() const {
  std::call_once(displayOnce_, [this] {
    const_cast<TDateFormatParser*>(this)->InitProvider();
    formatList_.emplace_back(kAutoDetect);
    for (const auto& entry : patternMap_) {
      std::string display = TranslateFormat(entry.first);
      displayMap_.emplace_back(display, entry.first);
      formatList_.push_back(std::move(display));
    }
  });
}

const std::vector<std::string>& TDateFormatParser::FormatList() const {
  EnsureDisplay();
  return formatList_;
}

const std::vector<std::pair<std::string, std::string>>& TDateFormatParser::DisplayMap() const {
  EnsureDisplay();
  return displayMap_;
}

std::string TDateFormatParser::PatternOf(std::string_view formatName) const {
  const int index = FindDateLayout(formatName);
  return index < 0 ? std::string() : patternMap_[static_cast<std::size_t>(index)].second;
}

std::string TDateFormatParser::Detect(std::string_view text) const {
  return detector_.Detect(text);
}

std::string TDateFormatParser::DetectOrDefault(std::string_view text) const {
  const int index = detector_.DetectLayout(text);
  if (index < 0) return TranslateFormat(std::string(kDefaultDateFormat));
  return TranslateFormat(detector_.Layouts()[static_cast<std::size_t>(index)].formatName);
}

DateTime TDateFormatParser::ParseToDateTime(std::string_view text,
                                            std::string_view formatName) const {
  std::string error;
  const std::optional<DateTime> value = TryParseToDateTime(text, formatName, &error);
  if (!value) throw EDateConvertError(error);
  return *value;
}

std::optional<DateTime> TDateFormatParser::TryParseToDateTime(std::string_view text,
                                                              std::string_view formatName,
                                                              std::string* error) const {
  const int index = FindDateLayout(formatName);
  if (index < 0) {
    return Fail(error, "Unknown date format \"" + std::string(formatName) + "\" for " + Shown(text));
  }
  return TryParseLayout(text, index, error);
}

std::optional<DateTime> TDateFormatParser::TryParseLayout(std::string_view text, int layoutIndex,
                                                          std::string* error) const {
  const std::vector<DateLayout>& layouts = detector_.Layouts();
  if (layoutIndex < 0 || static_cast<std::size_t>(layoutIndex) >= layouts.size()) {
    return Fail(error, "Unknown date format number " + std::to_string(layoutIndex) + " for " +
                           Shown(text));
  }
  const DateLayout& layout = layouts[static_cast<std::size_t>(layoutIndex)];
  DateTime provided;
  if (ParseProvider(text, layout.formatName, provided)) {
    AfterParse(text, provided);
    return provided;
  }

  thread_local std::string normalised;
  if (normalised.capacity() > (std::size_t{1} << 16)) std::string().swap(normalised);
  TDateFormatDetector::Normalise(text, normalised);
  const std::string_view subject = normalised;
  auto invalid = [&](const std::string& reason) {
    return Fail(error, "Invalid date " + Shown(text) + " for format \"" + layout.formatName +
                           "\": " + reason);
  };

  if (layout.number == kIsoDateLayout) {
    std::string isoError;
    std::optional<DateTime> value = TryParseIsoDateText(subject, &isoError);
    if (!value) return invalid(isoError);
    AfterParse(text, *value);
    return value;
  }

  DateLayoutMatch match;
  if (!detector_.MatchLayout(layoutIndex, subject, match)) {
    return invalid("the text does not have this layout");
  }

  DateTimeParts parts;
  parts.year = 1900;
  int century = -1;
  int year2 = -1;
  bool hasHour = false;
  std::string_view dayHalf;
  int zoneSign = 0;
  int zoneHour = 0;
  int zoneMinute = 0;
  bool serial = false;
  std::int64_t serialDays = 0;
  std::string_view serialFraction;

  for (std::size_t g = 0; g < layout.groups.size() && g < DateLayoutMatch::kMaxGroups; ++g) {
    const DateLayoutMatch::Span span = match.groups[g];
    if (!span.IsSet()) continue;
    const std::string_view piece = TrimBlanks(subject.substr(span.begin, span.end - span.begin));
    const int number = Digits(piece);
    switch (layout.groups[g]) {
      case DateGroupRole::Year4:
        parts.year = number;
        break;
      case DateGroupRole::Year2:
        year2 = number;
        break;
      case DateGroupRole::Century:
        century = number;
        break;
      case DateGroupRole::Month:
        parts.month = number;
        break;
      case DateGroupRole::MonthWord:
        parts.month = translator_->MonthNumber(piece);
        if (parts.month == 0) return invalid(Shown(piece) + " is not a month name");
        break;
      case DateGroupRole::Day:
        if (number < 0) return invalid(Shown(piece) + " is not a day number");
        parts.day = number;
        break;
      case DateGroupRole::Hour:
        parts.hour = number;
        hasHour = true;
        break;
      case DateGroupRole::Minute:
        parts.minute = number;
        break;
      case DateGroupRole::Second:
        parts.second = number;
        break;
      case DateGroupRole::Fraction:
        parts.millisecond = FractionMillis(piece);
        break;
      case DateGroupRole::DayHalf:
        dayHalf = piece;
        break;
      case DateGroupRole::ZoneHour: {
        zoneHour = number;
        const char sign = span.begin > 0 ? subject[span.begin - 1] : ' ';
        if (sign == '|') return invalid("'|' is not the sign of a time-zone offset");
        zoneSign = sign == '-' ? -1 : 1;
        break;
      }
      case DateGroupRole::ZoneMinute:
        zoneMinute = number;
        break;
      case DateGroupRole::ZoneName:
        break;
      case DateGroupRole::SerialDays:
        serial = true;
        serialDays = number;
        break;
      case DateGroupRole::SerialFraction:
        serial = true;
        serialFraction = piece;
        break;
    }
  }

  if (serial) {
    // Whole days since 1899-12-30 and the fraction of the day, to the millisecond.
    if (!AllDigits(serialFraction)) return invalid("the day fraction is not a number");
    std::string fraction = "0.";
    fraction.append(serialFraction.substr(0, 17));
    const double dayFraction = std::strtod(fraction.c_str(), nullptr);
    std::int64_t millis = std::llround(dayFraction * static_cast<double>(kMillisPerDay));
    const std::int64_t total = (serialDays - 25569) * kMillisPerDay + millis;
    DateTime value{total};
    AfterParse(text, value);
    return value;
  }

  if (year2 >= 0) parts.year = century >= 0 ? century * 100 + year2 : TwoDigitYear(year2);

  switch (translator_->ReadDayHalf(dayHalf)) {
    case DayHalf::None:
      break;
    case DayHalf::Unknown:
      return invalid(Shown(dayHalf) + " is not a morning or afternoon marker");
    case DayHalf::Morning:
    case DayHalf::Afternoon: {
      if (!hasHour) return invalid("a 12-hour clock marker without an hour");
      if (parts.hour > 12) {
        return invalid("hour " + std::to_string(parts.hour) + " does not fit the 12-hour clock");
      }
      const bool afternoon = translator_->ReadDayHalf(dayHalf) == DayHalf::Afternoon;
      if (parts.hour == 12) {
        parts.hour = afternoon ? 12 : 0;
      } else if (afternoon) {
        parts.hour += 12;
      }
      break;
    }
  }

  const std::string problem = DateTimePartsProblem(parts);
  if (!problem.empty()) return invalid(problem);
  DateTime value = *TryEncodeDateTime(parts);
  value.millis -= static_cast<std::int64_t>(zoneSign) * (zoneHour * 60 + zoneMinute) * 60'000;
  AfterParse(text, value);
  return value;
}

namespace {

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Reads exactly n digits at text[pos]; advances pos.
bool ReadDigits(std::string_view text, std::size_t& pos, std::size_t n, int& value) {
  if (pos + n > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += n;
  return true;
}

// The date text inside the wrapper, or nullopt.
std::optional<std::string_view> IsoDateContent(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  constexpr std::string_view kHead = "ISODate";
  if (t.size() < kHead.size() || !IEquals(t.substr(0, kHead.size()), kHead)) return std::nullopt;
  t = TrimBlanks(t.substr(kHead.size()));
  if (t.size() < 2 || t.front() != '(' || t.back() != ')') return std::nullopt;
  t = TrimBlanks(t.substr(1, t.size() - 2));
  if (t.size() < 2 || (t.front() != '"' && t.front() != '\'') || t.back() != t.front()) {
    return std::nullopt;
  }
  return TrimBlanks(t.substr(1, t.size() - 2));
}

std::optional<DateTime> ReadIsoDate(std::string_view d, std::string& reason) {
  DateTimeParts parts;
  std::size_t pos = 0;
  if (!ReadDigits(d, pos, 4, parts.year) || pos >= d.size() || d[pos++] != '-' ||
      !ReadDigits(d, pos, 2, parts.month) || pos >= d.size() || d[pos++] != '-' ||
      !ReadDigits(d, pos, 2, parts.day)) {
    reason = "the date is not written as yyyy-mm-dd";
    return std::nullopt;
  }
  if (pos < d.size() && (d[pos] == 'T' || d[pos] == 't' || d[pos] == ' ')) {
    ++pos;
    if (!ReadDigits(d, pos, 2, parts.hour) || pos >= d.size() || d[pos++] != ':' ||
        !ReadDigits(d, pos, 2, parts.minute)) {
      reason = "the time is not written as hh:mi[:ss[.fff]]";
      return std::nullopt;
    }
    if (pos < d.size() && d[pos] == ':') {
      ++pos;
      if (!ReadDigits(d, pos, 2, parts.second)) {
        reason = "the seconds are not two digits";
        return std::nullopt;
      }
      if (pos < d.size() && (d[pos] == '.' || d[pos] == ',')) {
        ++pos;
        const std::size_t begin = pos;
        while (pos < d.size() && d[pos] >= '0' && d[pos] <= '9') ++pos;
        if (pos == begin) {
          reason = "the fraction of the seconds has no digits";
          return std::nullopt;
        }
        parts.millisecond = FractionMillis(d.substr(begin, pos - begin));
      }
    }
  }
  int offsetMinutes = 0;
  if (pos < d.size()) {
    if (d[pos] == 'Z' || d[pos] == 'z') {
      ++pos;
    } else if (d[pos] == '+' || d[pos] == '-') {
      const int sign = d[pos] == '-' ? -1 : 1;
      ++pos;
      int hours = 0;
      int minutes = 0;
      if (!ReadDigits(d, pos, 2, hours)) {
        reason = "the time-zone offset is not written as +hh:mi";
        return std::nullopt;
      }
      if (pos < d.size() && d[pos] == ':') ++pos;
      if (pos < d.size() && !ReadDigits(d, pos, 2, minutes)) {
        reason = "the time-zone offset is not written as +hh:mi";
        return std::nullopt;
      }
      if (hours > 23 || minutes > 59) {
        reason = "the time-zone offset is out of range";
        return std::nullopt;
      }
      offsetMinutes = sign * (hours * 60 + minutes);
    }
  }
  if (pos != d.size()) {
    reason = "unexpected text after the date";
    return std::nullopt;
  }
  reason = DateTimePartsProblem(parts);
  if (!reason.empty()) return std::nullopt;
  DateTime value = *TryEncodeDateTime(parts);
  value.millis -= static_cast<std::int64_t>(offsetMinutes) * 60'000;
  return value;
}

// A whole decimal number with an optional sign, blanks around it allowed.
bool ReadInteger(std::string_view text, int& value) {
  std::string_view t = TrimBlanks(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  const int n = Digits(t);
  if (n < 0) return false;
  value = negative ? -n : n;
  return true;
}

}  // namespace

std::optional<DateTime> TryParseIsoDateText(std::string_view text, std::string* error) {
  const std::optional<std::string_view> content = IsoDateContent(text);
  if (!content) {
    return Fail(error, "Invalid ISODate text " + Shown(text) +
                           ": expected ISODate(\"yyyy-mm-ddThh:mi:ss.fffZ\")");
  }
  std::string reason;
  std::optional<DateTime> value = ReadIsoDate(*content, reason);
  if (!value) return Fail(error, "Invalid ISODate text " + Shown(text) + ": " + reason);
  return value;
}

DateTime ParseIsoDateText(std::string_view text) {
  std::string error;
  const std::optional<DateTime> value = TryParseIsoDateText(text, &error);
  if (!value) throw EDateConvertError(error);
  return *value;
}

std::optional<DateTime> TryParseDateTriple(std::string_view text, std::string* error) {
  int values[3] = {0, 0, 0};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',', start);
    const bool last = i == 2;
    if (last != (comma == std::string_view::npos)) {
      return Fail(error, "Invalid date " + Shown(text) + ": expected three numbers year, month, day");
    }
    const std::string_view part =
        text.substr(start, last ? std::string_view::npos : comma - start);
    if (!ReadInteger(part, values[i])) {
      return Fail(error, "Invalid date " + Shown(text) + ": " + Shown(TrimBlanks(part)) +
                             " is not an integer");
    }
    start = last ? text.size() : comma + 1;
  }
  DateTimeParts parts;
  parts.year = values[0];
  parts.month = values[1];
  parts.day = values[2];
  const std::string problem = DateTimePartsProblem(parts);
  if (!problem.empty()) return Fail(error, "Invalid date " + Shown(text) + ": " + problem);
  return TryEncodeDateTime(parts);
}

DateTime ParseDateTriple(std::string_view text) {
  std::string error;
  const std::optional<DateTime> value = TryParseDateTriple(text, &error);
  if (!value) throw EDateConvertError(error);
  return *value;
}

}  // namespace velmora
