#pragma once

// IniFile: an ini text file held in memory, read and written the way session
// files, config.ini and the settings store expect:
//   - lines end with CR LF when written (LF, CR LF and CR are read);
//   - a section starts with "[name]"; a value is "key=value" on one line;
//     section and key names compare without regard to (ASCII) case; the first
//     section of a name counts when a file repeats it;
//   - writing a key that exists replaces its line in place; a new key goes to
//     the end of its section (before the section's trailing blank lines); a new
//     section goes to the end of the file; every other line is kept as it was;
//   - reading drops blanks around a value and one matching pair of enclosing
//     double or single quotes, and cuts a value after 307,200 characters;
//   - integers are decimal, or hexadecimal after "0x"/"0X"; a value that is not
//     a number reads as the default; booleans are written "1"/"0" and any
//     integer other than 0 reads as true;
//   - text is UTF-8; bytes that are not valid UTF-8 are written as '?'.
// A value that would not read back as written (blanks at either end, or
// enclosing quotes of its own) is written inside double quotes, so it does.
// Saving writes a temporary file beside the target and renames it over the
// target, so a crash never leaves a half-written file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/string_util.h"

namespace velmora {

class EIniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses an integer as ini reading does: optional sign, decimal digits, or
// "0x"/"0X" and hexadecimal digits; blanks around it are allowed. Nothing for
// any other text or a number outside the 64-bit range.
std::optional<std::int64_t> ParseIniInteger(std::string_view text);

// Drops blanks (space, TAB) at both ends and then one pair of matching
// enclosing double or single quotes.
std::string_view TrimIniValue(std::string_view raw);

class IniFile {
 public:
  static constexpr std::size_t kMaxValueChars = 307200;

  // An empty file with no name.
  IniFile();
  // Reads the file when it exists; a missing file reads as empty. A file that
  // exists but cannot be read raises EIniFileError("Unable to read " + name),
  // so a later save never overwrites content that was not seen.
  explicit IniFile(std::filesystem::path fileName);
  static IniFile FromText(std::string_view text, std::filesystem::path fileName = {});

  const std::filesystem::path& FileName() const { return fileName_; }
  void SetFileName(std::filesystem::path fileName) { fileName_ = std::move(fileName); }

  // Writes the whole text to FileName() (temporary file + rename). Raises
  // EIniFileError("Unable to write to " + name) on failure.
  void Save() const;
  void SaveAs(const std::filesystem::path& fileName);
  // The text as Save writes it (CR LF line ends).
  std::string Text() const;
  bool Empty() const { return lines_.empty(); }

  std::vector<std::string> Sections() const;
  bool SectionExists(std::string_view section) const;
  // Key names of a section, in file order (first occurrence of each).
  std::vector<std::string> Keys(std::string_view section) const;
  // Keys with their values as read (trimmed, unquoted, capped).
  std::vector<std::pair<std::string, std::string>> ReadSection(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  std::int64_t ReadInt64(std::string_view section, std::string_view key, std::int64_t defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  // Raises EIniFileError for an empty key, a key holding "=", a section or key
  // name holding "]" or a line break, and a value holding a line break (the
  // groups that can hold line breaks encode them themselves).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  void DeleteKey(std::string_view section, std::string_view key);
  // Removes every section of that name with its lines.
  void EraseSection(std::string_view section);

 private:
  enum class LineKind { Other, Section, Entry };
  struct Line {
    LineKind kind = LineKind::Other;
    std::string text;   // the line as read or written, without its line end
    std::string name;   // section or key name, trimmed
    std::size_t valuePos = 0;  // entries: where the value starts in text
  };

  static Line ParseLine(std::string text);
  void Parse(std::string_view text);
  // [begin, end) line range of the first section of that name; nothing when absent.
  std::optional<std::pair<std::size_t, std::size_t>> FindSection(std::string_view section) const;
  std::optional<std::size_t> FindEntry(std::string_view section, std::string_view key) const;

  std::filesystem::path fileName_;
  std::vector<Line> lines_;
  bool bom_ = false;
};

}  // namespace velmora
