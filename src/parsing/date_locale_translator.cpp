#include "parsing/date_locale_translator.h"

#include <clocale>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

namespace velmora {

namespace {

std::string StrftimeL(const char* format, const std::tm& tm, locale_t loc) {
  char buf[128];
  const std::size_t n = strftime_l(buf, sizeof buf, format, &tm, loc);
  return std::string(buf, n);
}

locale_t Utf8CaseLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not valid.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
      cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

std::string_view TrimBlanks(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

void ReplaceFirst(std::string& text, std::string_view what, std::string_view by) {
  if (what.empty()) return;
  const std::size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), by);
}

void LowerAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = Utf8CaseLocale();
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      out += c;
      ++i;
      continue;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
    } else if (loc != static_cast<locale_t>(nullptr)) {
      AppendUtf8(out, static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(cp), loc)));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

DateLocaleNames DateLocaleNames::FromLocale(const std::string& localeName) {
  locale_t loc = newlocale(LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) {
    loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  }
  DateLocaleNames names;
  std::tm tm{};
  tm.tm_year = 2014 - 1900;
  tm.tm_mday = 1;
  for (int m = 0; m < 12; ++m) {
    tm.tm_mon = m;
    names.shortMonths[static_cast<std::size_t>(m)] = StrftimeL("%b", tm, loc);
    names.longMonths[static_cast<std::size_t>(m)] = StrftimeL("%B", tm, loc);
    names.altShortMonths[static_cast<std::size_t>(m)] = StrftimeL("%Ob", tm, loc);
    names.altLongMonths[static_cast<std::size_t>(m)] = StrftimeL("%OB", tm, loc);
  }
  tm.tm_mon = 0;
  tm.tm_hour = 11;
  names.am = StrftimeL("%p", tm, loc);
  tm.tm_hour = 13;
  names.pm = StrftimeL("%p", tm, loc);
  freelocale(loc);
  return names;
}

TDateLocaleTranslator::TDateLocaleTranslator()
    : TDateLocaleTranslator(DateLocaleNames::FromLocale("")) {}

TDateLocaleTranslator::TDateLocaleTranslator(DateLocaleNames names) : names_(std::move(names)) {
  static const char* const kEnglishLong[12] = {"january", "february", "march",     "april",
                                               "may",     "june",     "july",      "august",
                                               "september", "october", "november", "december"};
  auto add = [this](std::string_view word, int month) {
    std::string folded = FoldCase(TrimBlanks(word));
    if (!folded.empty() && folded.back() == '.') folded.pop_back();
    if (folded.empty()) return;
    for (const auto& entry : monthWords_) {
      if (entry.first == folded) return;  // the first month to claim a word keeps it
    }
    monthWords_.emplace_back(std::move(folded), month);
  };
  for (int m = 0; m < 12; ++m) {
    const auto i = static_cast<std::size_t>(m);
    add(EnglishMonthNames()[i], m + 1);
    add(kEnglishLong[i], m + 1);
  }
  add("sept", 9);
  for (int m = 0; m < 12; ++m) {
    const auto i = static_cast<std::size_t>(m);
    add(names_.shortMonths[i], m + 1);
    add(names_.longMonths[i], m + 1);
    add(names_.altShortMonths[i], m + 1);
    add(names_.altLongMonths[i], m + 1);
  }
  foldedAm_ = FoldCase(TrimBlanks(names_.am));
  foldedPm_ = FoldCase(TrimBlanks(names_.pm));
}

const std::array<std::string, 12>& TDateLocaleTranslator::EnglishMonthNames() {
  static const std::array<std::string, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                    "jul", "aug", "sep", "oct", "nov", "dec"};
  return names;
}

std::string TDateLocaleTranslator::TranslateMonthNames(std::string_view text) const {
  std::string out(text);
  for (std::size_t m = 0; m < 12; ++m) {
    ReplaceFirst(out, names_.shortMonths[m], EnglishMonthNames()[m]);
  }
  return out;
}

std::string TDateLocaleTranslator::MonthNamesToNumbers(std::string_view text) const {
  std::string out = TranslateMonthNames(text);
  for (std::size_t m = 0; m < 12; ++m) {
    LowerAscii(out);
    ReplaceFirst(out, EnglishMonthNames()[m], std::to_string(m + 1));
  }
  return out;
}

int TDateLocaleTranslator::MonthNumber(std::string_view word) const {
  std::string folded = FoldCase(TrimBlanks(word));
  if (!folded.empty() && folded.back() == '.') folded.pop_back();
  if (folded.empty()) return 0;
  for (const auto& entry : monthWords_) {
    if (entry.first == folded) return entry.second;
  }
  return 0;
}

DayHalf TDateLocaleTranslator::ReadDayHalf(std::string_view marker) const {
  const std::string folded = FoldCase(TrimBlanks(marker));
  if (folded.empty()) return DayHalf::None;
  if (folded == "am" || folded == "a.m." || (!foldedAm_.empty() && folded == foldedAm_)) {
    return DayHalf::Morning;
  }
  if (folded == "pm" || folded == "p.m." || (!foldedPm_.empty() && folded == foldedPm_)) {
    return DayHalf::Afternoon;
  }
  return DayHalf::Unknown;
}

}  // namespace velmora
