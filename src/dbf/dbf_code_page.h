#pragma once

// Conversion of 8-bit and East Asian multi-byte table text to UTF-8.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

// Windows code page of a language driver byte (0 when the byte is not known).
int LanguageDriverToCodePage(uint8_t languageDriver);
// Code page named by a dBase VII language driver name ("DB437US0" gives 437,
// "DBWIN1251" gives 1251, "DBWINUS0" gives 0).
int LanguageDriverNameToCodePage(const std::string& name);

// Converts text of one Windows code page to UTF-8. Single-byte code pages use a
// 256-entry table built once; multi-byte ones go through iconv. Code page 0 is
// the system code page of this platform (UTF-8): valid UTF-8 passes unchanged,
// any other byte is read as Windows-1252.
class CodePageConverter {
 public:
  // Raises EDBFError "Code page %d is not supported" when neither iconv nor the
  // built-in tables know the code page.
  explicit CodePageConverter(int codePage);
  ~CodePageConverter();
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;

  int CodePage() const { return codePage_; }
  // Appends the UTF-8 form of `size` bytes to `out`. False when code page 0
  // met text that is not UTF-8 (and read it as Windows-1252).
  bool Append(const uint8_t* data, size_t size, std::string& out) const;
  // True when the code page is available on this system.
  static bool IsSupported(int codePage);

 private:
  bool AppendUtf8OrLatin(const uint8_t* data, size_t size, std::string& out) const;
  void AppendMultiByte(const uint8_t* data, size_t size, std::string& out) const;

  int codePage_;
  bool singleByte_ = true;
  // UTF-8 of each byte value: up to 3 bytes, length in [3].
  uint8_t table_[256][4] = {};
  void* iconv_ = nullptr;  // iconv_t of multi-byte code pages
};

}  // namespace velmora
