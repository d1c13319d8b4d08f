#include "engine/txt_writer.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "parsing/table_struct.h"
#include "platform/logon_option.h"

namespace velmora {

namespace fs = std::filesystem;

std::string ExpandFileNameMacros(const std::string& nameTemplate, std::time_t now) {
  if (nameTemplate.find('#') == std::string::npos) return nameTemplate;
  std::tm local{};
  localtime_r(&now, &local);
  auto two = [](int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return std::string(buf);
  };
  const std::array<std::pair<const char*, std::string>, 6> macros = {{
      {"#yyyy#", std::to_string(local.tm_year + 1900)},
      {"#mm#", two(local.tm_mon + 1)},
      {"#dd#", two(local.tm_mday)},
      {"#hh#", two(local.tm_hour)},
      {"#mi#", two(local.tm_min)},
      {"#ss#", two(local.tm_sec)},
  }};
  std::string result = nameTemplate;
  for (const auto& [macro, value] : macros) {
    const std::string_view m(macro);
    std::string out;
    size_t pos = 0;
    while (pos < result.size()) {
      bool hit = result.size() - pos >= m.size();
      for (size_t k = 0; hit && k < m.size(); ++k) {
        hit = std::tolower(static_cast<unsigned char>(result[pos + k])) == m[k];
      }
      if (hit) {
        out += value;
        pos += m.size();
      } else {
        out += result[pos++];
      }
    }
    result = std::move(out);
  }
  return result;
}

bool IsNumericFieldTypeName(std::string_view typeName) {
  static constexpr std::array<std::string_view, 14> kNumeric = {
      "ftSmallint", "ftInteger", "ftWord",     "ftFloat",   "ftCurrency", "ftBCD",  "ftAutoInc",
      "ftLargeint", "ftFMTBcd",  "ftShortint", "ftByte",    "ftLongWord", "ftExtended", "ftSingle"};
  for (auto n : kNumeric) {
    if (n == typeName) return true;
  }
  return false;
}

std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  auto unit = [&](unsigned u) {
    const char hi = static_cast<char>((u >> 8) & 0xFF);
    const char lo = static_cast<char>(u & 0xFF);
    if (bigEndian) {
      out += hi;
      out += lo;
    } else {
      out += lo;
      out += hi;
    }
  };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 || (c >> 4) == 0xE || (c >> 3) == 0x1E) {
      len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
      unsigned v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      bool ok = i + len <= n;
      for (size_t k = 1; ok && k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(text[i + k]);
        ok = (cc >> 6) == 0x2;
        v = (v << 6) | (cc & 0x3F);
      }
      const unsigned minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (ok && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
      } else {
        len = 1;
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
    i += len;
  }
  return out;
}

void TFileWriter::SetFileName(const std::string& nameTemplate) {
  fileNameTemplate_ = nameTemplate;
  fileName_ = ExpandFileNameMacros(nameTemplate, std::time(nullptr));
}

void TFileWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  std::map<std::string, std::string> types;
  for (const auto& [name, type] : tableStruct.FieldTypes()) types[name] = FieldTypeName(type);
  InitByTableColumns(tableStruct.TableName(), tableStruct.ColumnNames(), types);
}

void TFileWriter::InitByTableColumns(const std::string& tableName,
                                     const std::vector<std::string>& columnNames,
                                     const std::map<std::string, std::string>& fieldTypes) {
  tableName_ = tableName;
  fieldTypes_ = fieldTypes;
  if (fields_.empty()) fields_ = columnNames;
  columnKeys_ = columnNames;
}

TFlatFileWriter::~TFlatFileWriter() {
  if (stream_.is_open()) stream_.close();
}

void TFlatFileWriter::OpenFile(bool append) {
  CloseFile();
  const fs::path path(fileName_);
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::error_code ec;
  if (append && fs::exists(path, ec) && fs::file_size(path, ec) > 0) {
    stream_.open(path, std::ios::binary | std::ios::out | std::ios::app);
    if (!stream_.is_open()) throw std::runtime_error("Cannot open file \"" + fileName_ + "\"");
    return;
  }
  if (fs::exists(path, ec)) {
    fs::path backup = path;
    backup += ".bak";
    fs::remove(backup, ec);
    fs::rename(path, backup);
  }
  // The file holds row data: it is the owner's only, like the session files.
  RestrictFileToOwner(fileName_);
  stream_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!stream_.is_open()) throw std::runtime_error("Cannot create file \"" + fileName_ + "\"");
  if (encoding_ == "UTF-8 + BOM") {
    stream_.write("\xEF\xBB\xBF", 3);
  } else if (encoding_ == "Unicode") {
    stream_.write("\xFF\xFE", 2);
  } else if (encoding_ == "Unicode Big Endian") {
    stream_.write("\xFE\xFF", 2);
  }
  if (!stream_) throw std::runtime_error("Cannot write file \"" + fileName_ + "\"");
}

void TFlatFileWriter::CloseFile() {
  if (!stream_.is_open()) return;
  stream_.close();
  if (stream_.fail()) {
    stream_.clear();
    throw std::runtime_error("Cannot write file \"" + fileName_ + "\"");
  }
}

void TFlatFileWriter::Flush() {
  if (stream_.is_open()) stream_.flush();
}

void TFlatFileWriter::WriteText(std::string_view text) {
  if (!stream_.is_open()) throw std::runtime_error("File is not open: \"" + fileName_ + "\"");
  if (encoding_ == "Unicode" || encoding_ == "Unicode Big Endian") {
    const std::string wide = Utf8ToUtf16(text, encoding_ == "Unicode Big Endian");
    stream_.write(wide.data(), static_cast<std::streamsize>(wide.size()));
  } else {
    // "ANSI" is the system code page, which is UTF-8 here; text is UTF-8 already.
    stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  if (!stream_) throw std::runtime_error("Cannot write file \"" + fileName_ + "\"");
}

void TFlatFileWriter::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  WriteText(line);
}

void TTxtWriter::BeforeWork() {
  OpenFile();
  if (!writeHeader_) return;
  line_.clear();
  for (size_t i = 0; i < fields_.size(); ++i) {
    AppendQuoted(fields_[i]);
    if (i + 1 < fields_.size() || trailingDelimiter_) line_ += delimiter_;
  }
  line_ += "\r\n";
  WriteText(line_);
  line_.clear();
}

void TTxtWriter::AppendQuoted(std::string_view value) {
  line_ += quote_;
  for (const char c : value) {
    if (c == '"' && quote_ == '"') {
      line_ += "\"\"";
    } else if (replaceLineBreaks_ && c == '\r') {
      line_ += ' ';
    } else if (replaceLineBreaks_ && c == '\n') {
      // dropped
    } else {
      line_ += c;
    }
  }
  line_ += quote_;
}

void TTxtWriter::SetValue(int i, std::string_view value) {
  const size_t index = static_cast<size_t>(i);
  bool plain = false;
  if (!quoteAll_ && index < columnKeys_.size()) {
    const auto it = fieldTypes_.find(columnKeys_[index]);
    plain = it != fieldTypes_.end() && IsNumericFieldTypeName(it->second);
  }
  if (plain) {
    line_ += value;
  } else {
    AppendQuoted(value);
  }
  if (i + 1 < static_cast<int>(fields_.size()) || trailingDelimiter_) line_ += delimiter_;
}

WriteOutcome TTxtWriter::Write() {
  line_ += "\r\n";
  WriteText(line_);
  return {};
}

}  // namespace velmora
