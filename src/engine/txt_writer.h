#pragma once

#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_writer.h"

namespace velmora {

// Expands the date macros of a file name template: every "#yyyy#", "#mm#",
// "#dd#", "#hh#", "#mi#" and "#ss#" (any letter case) becomes the local year
// (four digits), month, day, hour, minute or second (two digits) of `now`.
std::string ExpandFileNameMacros(const std::string& nameTemplate, std::time_t now);

// Whether a data-access field type name ("ftInteger", "ftFloat", ...) is numeric.
bool IsNumericFieldTypeName(std::string_view typeName);

// Converts UTF-8 text to UTF-16 code units in the given byte order (malformed
// bytes become U+FFFD).
std::string Utf8ToUtf16(std::string_view text, bool bigEndian);

// A writer of a text file: the table it came from, the field types of its
// columns, an encoding and a file name template with date macros.
class TFileWriter : public TDataWriter {
 public:
  const std::vector<std::string>& Fields() const override { return fields_; }
  std::string ClassName() const override { return "TFileWriter"; }
  // Table name and field types from the structure; fields from its column
  // names when none are set; column keys from the column names.
  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;

  // Keeps the template and expands its date macros into FileName().
  void SetFileName(const std::string& nameTemplate);
  // "ANSI" (this platform's system code page is UTF-8), "UTF-8",
  // "UTF-8 + BOM", "Unicode" (UTF-16LE), "Unicode Big Endian" (UTF-16BE).
  void SetEncoding(const std::string& encoding) { encoding_ = encoding; }
  void SetFields(const std::vector<std::string>& fields) { fields_ = fields; }
  void SetColumnKeys(const std::vector<std::string>& keys) { columnKeys_ = keys; }
  // Column name (key) to data-access field type name ("ftString", "ftInteger").
  void SetFieldTypes(const std::map<std::string, std::string>& types) { fieldTypes_ = types; }
  void SetTableName(const std::string& name) { tableName_ = name; }
  // What a table structure gives the writer: table name and field types;
  // fields from the column names when none are set; column keys from the names.
  void InitByTableColumns(const std::string& tableName, const std::vector<std::string>& columnNames,
                          const std::map<std::string, std::string>& fieldTypes);

  const std::string& FileNameTemplate() const { return fileNameTemplate_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& Encoding() const { return encoding_; }
  const std::string& TableName() const { return tableName_; }

 protected:
  std::string tableName_;
  std::map<std::string, std::string> fieldTypes_;
  std::string encoding_ = "ANSI";
  std::string fileNameTemplate_;
  std::string fileName_;
  std::vector<std::string> fields_;
  std::vector<std::string> columnKeys_;
};

// A file writer that builds one line per record and writes it to a stream.
class TFlatFileWriter : public TFileWriter {
 public:
  ~TFlatFileWriter() override;
  std::string ClassName() const override { return "TFlatFileWriter"; }

  // Creates the file anew (missing folders created; an existing file moved to
  // "<name>.bak" first) and writes the byte-order mark of the encoding. With
  // `append`, an existing file is continued instead (a new one gets the mark).
  void OpenFile(bool append = false);
  // Writes text and a line end (CR LF) in the file's encoding.
  void WriteLine(std::string_view text);
  void CloseFile();
  bool IsOpen() const { return stream_.is_open(); }
  // Pushes what is written so far to the operating system.
  void Flush();

 protected:
  // Writes text in the file's encoding; raises on an output failure.
  void WriteText(std::string_view text);

  std::string line_;
  std::ofstream stream_;
};

// Delimited text: quoted values (inner double quotes doubled), optional header
// line and trailing delimiter, line breaks inside values folded.
class TTxtWriter : public TFlatFileWriter {
 public:
  std::string ClassName() const override { return "TTxtWriter"; }
  std::string Description() const override { return "To File: " + fileName_; }

  void BeforeWork() override;
  void BeginRecord() override { line_.clear(); }
  void SetValue(int i, std::string_view value) override;
  WriteOutcome Write() override;
  void AfterWork() override { CloseFile(); }

  void SetDelimiter(const std::string& delimiter) { delimiter_ = delimiter; }
  void SetQuote(char quote) { quote_ = quote; }
  void SetWriteHeader(bool on) { writeHeader_ = on; }
  void SetTrailingDelimiter(bool on) { trailingDelimiter_ = on; }
  void SetQuoteAll(bool on) { quoteAll_ = on; }
  void SetReplaceLineBreaks(bool on) { replaceLineBreaks_ = on; }

 private:
  void AppendQuoted(std::string_view value);

  std::string delimiter_ = ",";
  char quote_ = '"';
  bool writeHeader_ = false;
  bool trailingDelimiter_ = false;
  bool quoteAll_ = true;
  bool replaceLineBreaks_ = true;
};

}  // namespace velmora
