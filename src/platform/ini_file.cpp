#include "platform/ini_file.h"

#include <limits>

#include "log/text_encoding.h"
#include "platform/atomic_file.h"

namespace velmora {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A value that reading would change (blanks at its ends, or its own pair of
// enclosing quotes) is written inside double quotes.
std::string EncodeValue(std::string_view value) {
  std::string v = ToSystemCodePage(value);
  bool quote = false;
  if (!v.empty() && (IsBlank(v.front()) || IsBlank(v.back()))) quote = true;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) quote = true;
  if (quote) return "\"" + v + "\"";
  return v;
}

}  // namespace

std::optional<std::int64_t> ParseIniInteger(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                                       : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    if (value > (limit - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  if (negative) return value == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(value);
  return static_cast<std::int64_t>(value);
}

std::string_view TrimIniValue(std::string_view raw) {
  std::string_view v = TrimBlanks(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

IniFile::IniFile() = default;

IniFile::IniFile(std::filesystem::path fileName) : fileName_(std::move(fileName)) {
  std::string content;
  if (ReadWholeFile(fileName_, content)) Parse(content);
}

IniFile IniFile::FromText(std::string_view text, std::filesystem::path fileName) {
  IniFile ini;
  ini.fileName_ = std::move(fileName);
  ini.Parse(text);
  return ini;
}

IniFile::Line IniFile::ParseLine(std::string text) {
  Line line;
  line.text = std::move(text);
  std::string_view t = TrimBlanks(line.text);
  if (t.empty()) return line;
  if (t.front() == '[') {
    const std::size_t close = t.find(']');
    if (close != std::string_view::npos) {
      line.kind = LineKind::Section;
      line.name = std::string(TrimBlanks(t.substr(1, close - 1)));
    }
    return line;
  }
  if (t.front() == ';' || t.front() == '#') return line;
  const std::size_t eq = line.text.find('=');
  if (eq == std::string::npos) return line;
  const std::string_view key = TrimBlanks(std::string_view(line.text).substr(0, eq));
  if (key.empty()) return line;
  line.kind = LineKind::Entry;
  line.name = std::string(key);
  line.valuePos = eq + 1;
  return line;
}

void IniFile::Parse(std::string_view text) {
  lines_.clear();
  bom_ = text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
  if (bom_) text.remove_prefix(3);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines_.push_back(ParseLine(std::string(text.substr(pos))));
      break;
    }
    lines_.push_back(ParseLine(std::string(text.substr(pos, end - pos))));
    pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
}

std::string IniFile::Text() const {
  std::string out;
  if (bom_) out = "\xEF\xBB\xBF";
  for (const auto& line : lines_) {
    out += line.text;
    out += "\r\n";
  }
  return out;
}

void IniFile::Save() const {
  if (fileName_.empty()) throw EIniFileError("Unable to write to " + fileName_.string());
  WriteFileAtomically(fileName_, Text());
}

void IniFile::SaveAs(const std::filesystem::path& fileName) {
  fileName_ = fileName;
  Save();
}

std::optional<std::pair<std::size_t, std::size_t>> IniFile::FindSection(std::string_view section) const {
  const std::string_view wanted = TrimBlanks(section);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != LineKind::Section || !EqualsIgnoreCase(lines_[i].name, wanted)) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && lines_[end].kind != LineKind::Section) ++end;
    return std::make_pair(i + 1, end);
  }
  return std::nullopt;
}

std::optional<std::size_t> IniFile::FindEntry(std::string_view section, std::string_view key) const {
  const auto range = FindSection(section);
  if (!range) return std::nullopt;
  const std::string_view wanted = TrimBlanks(key);
  for (std::size_t i = range->first; i < range->second; ++i)
    if (lines_[i].kind == LineKind::Entry && EqualsIgnoreCase(lines_[i].name, wanted)) return i;
  return std::nullopt;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const auto& line : lines_) {
    if (line.kind != LineKind::Section) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || EqualsIgnoreCase(n, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section).has_value(); }

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  const auto range = FindSection(section);
  if (!range) return keys;
  for (std::size_t i = range->first; i < range->second; ++i) {
    if (lines_[i].kind != LineKind::Entry) continue;
    bool seen = false;
    for (const auto& k : keys) seen = seen || EqualsIgnoreCase(k, lines_[i].name);
    if (!seen) keys.push_back(lines_[i].name);
  }
  return keys;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& key : Keys(section)) values.emplace_back(key, ReadString(section, key));
  return values;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindEntry(section, key).has_value();
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  const auto index = FindEntry(section, key);
  if (!index) return std::nullopt;
  const Line& line = lines_[*index];
  std::string_view value = TrimIniValue(std::string_view(line.text).substr(line.valuePos));
  value = value.substr(0, Utf8PrefixBytes(value, kMaxValueChars));
  return std::string(value);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  auto value = Read(section, key);
  return value ? std::move(*value) : std::string(defaultValue);
}

std::int64_t IniFile::ReadInt64(std::string_view section, std::string_view key, std::int64_t defaultValue) const {
  const auto value = Read(section, key);
  if (!value) return defaultValue;
  const auto number = ParseIniInteger(*value);
  return number ? *number : defaultValue;
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const std::int64_t value = ReadInt64(section, key, defaultValue);
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return defaultValue;
  return static_cast<int>(value);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInt64(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string_view sectionName = TrimBlanks(section);
  const std::string_view keyName = TrimBlanks(key);
  if (sectionName.find(']') != std::string_view::npos || HasLineBreak(sectionName))
    throw EIniFileError("Invalid section name \"" + std::string(section) + "\"");
  if (keyName.empty() || keyName.find('=') != std::string_view::npos || HasLineBreak(keyName) ||
      keyName.front() == '[' || keyName.front() == ';' || keyName.front() == '#')
    throw EIniFileError("Invalid key name \"" + std::string(key) + "\"");
  if (HasLineBreak(value))
    throw EIniFileError("The value of \"" + std::string(keyName) + "\" in section \"" + std::string(sectionName) +
                        "\" holds a line break");
  const std::string encoded = EncodeValue(value);
  if (const auto index = FindEntry(sectionName, keyName)) {
    Line& line = lines_[*index];
    line.text = line.text.substr(0, line.valuePos) + encoded;
    return;
  }
  Line entry = ParseLine(ToSystemCodePage(keyName) + "=" + encoded);
  if (const auto range = FindSection(sectionName)) {
    std::size_t insertAt = range->second;
    while (insertAt > range->first && TrimBlanks(lines_[insertAt - 1].text).empty()) --insertAt;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
    return;
  }
  lines_.push_back(ParseLine("[" + ToSystemCodePage(sectionName) + "]"));
  lines_.push_back(std::move(entry));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  while (const auto index = FindEntry(section, key))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
}

void IniFile::EraseSection(std::string_view section) {
  while (const auto range = FindSection(section))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->first - 1),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range->second));
}

}  // namespace velmora
