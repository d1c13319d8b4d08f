#pragma once

// The dialect readers of DBF table files: header and descriptor reading and
// checking, record location and stepping, field descriptions. TDBFDBase is the
// dBase III reader and the base of the family; each dialect overrides a few
// virtual operations. The null test and the decoder of each field are chosen
// when the table is prepared (field_decoders.h), so reading a value goes
// straight to the function for its dialect and type letter.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_code_page.h"
#include "dbf/dbf_file.h"
#include "dbf/dbf_memos.h"
#include "dbf/dbf_types.h"
#include "dbf/field_decoders.h"

namespace velmora {

class TDBFIndexFile;

// One field as the reader keeps it.
struct DBFFieldInfo {
  std::string name;        // UTF-8
  char type = 0;           // type letter
  uint32_t offset = 0;     // position in the record buffer
  uint32_t length = 0;     // bytes
  uint8_t decimals = 0;
  uint8_t flags = 0;       // FoxPro family field flags (0 elsewhere)
  uint32_t nullBit = 0;    // 1-based bit in the null-flags field, 0 = none
  uint32_t lengthBit = 0;  // 1-based "length" bit of V and Q fields, 0 = none
  bool isKey = false;
  bool required = false;  // dBase VII "required" property
  bool longCharacter = false;  // "C" field whose length's high byte is its decimal count
  bool unknownType = false;    // type letter of no dialect: the stored bytes are the value
  bool hasDefault = false;
  std::string defaultValue;
};

// Where the code page of a table's text came from.
enum class DBFCodePageSource {
  None,            // none named: UTF-8 where the text is UTF-8, else Windows-1252
  Option,          // the "CodePage" option, which overrides the header
  LanguageDriver,  // the header's language driver
  CpgFile,         // the ".cpg" file beside the table
  DefaultOption,   // the "DefaultCodePage" option for tables that name none
};
const char* DBFCodePageSourceName(DBFCodePageSource source);

class TDBFDBase {
 public:
  TDBFDBase(std::string fileName, const DBFReadOptions& options, TDBFFormat format);
  virtual ~TDBFDBase();
  TDBFDBase(const TDBFDBase&) = delete;
  TDBFDBase& operator=(const TDBFDBase&) = delete;

  // Reader of a dialect ("Unknown DBFFormat dfAuto" for dfAuto).
  static std::unique_ptr<TDBFDBase> GetFileClass(TDBFFormat format, const std::string& fileName,
                                                 const DBFReadOptions& options);
  // Dialect detected from the version byte and the field type letters.
  static TDBFFormat DetectFormat(const std::string& fileName);

  TDBFFormat Format() const { return format_; }
  const std::string& FileName() const { return fileName_; }

  // Reads and checks the header and the descriptors with a stream of its own.
  void Prepare();
  // Opens the table (and memo file) read-only and re-reads the header.
  void Open();
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  void ReadHeader();

  // Record stepping.
  void First();
  void Next();
  bool EOF_() const { return recNo_ >= recordCount_; }
  void SetRecno(int64_t recNo) { recNo_ = recNo; }
  int64_t Recno() const { return recNo_; }
  // Reads the current record; false before the first record or when the file
  // ends with its end mark where a record was announced.
  bool ReadRecord();
  bool RecordDeleted() const;
  // Records read: the header's count, or with "ReadBeyondHeaderCount" the whole
  // records the file holds.
  int64_t GetRecordCount() const { return recordCount_; }
  int64_t HeaderRecordCount() const { return headerRecordCount_; }
  // Whole records the file holds (records after the header's count only while
  // they start with a deletion flag).
  int64_t FileRecordCount() const { return fileRecordCount_; }

  int GetFieldCount() const { return static_cast<int>(fields_.size()); }
  int GetFieldNo(std::string_view name) const;
  const DBFFieldInfo& GetField(int fieldNo) const { return fields_.at(static_cast<size_t>(fieldNo)); }
  const std::vector<DBFFieldInfo>& Fields() const { return fields_; }
  char GetFieldType(int fieldNo) const { return GetField(fieldNo).type; }
  int GetFieldLength(int fieldNo) const { return static_cast<int>(GetField(fieldNo).length); }
  int GetFieldNumDecimal(int fieldNo) const { return GetField(fieldNo).decimals; }
  virtual uint8_t GetFieldFlags(int fieldNo) const;
  bool GetFieldNullable(int fieldNo) const;

  // Dialect operations.
  virtual bool IsNullFlagsField(int fieldNo) const;
  virtual bool IsFieldTypeAllowed(char type) const;
  virtual bool IsFieldTypeNullable(char type, uint8_t flags) const;
  virtual bool GetFieldTypeIsMemo(char type) const;
  virtual const char* GetMemoExt() const;
  virtual const char* GetIndexExt() const;
  virtual std::unique_ptr<TDBFMemoFile> GetMemoClass();
  virtual bool HasDeletedFlag() const { return true; }

  // Null test of a field of the current record.
  bool GetFieldNull(int fieldNo) {
    DBFFieldDecoder& field = decoders_[static_cast<size_t>(fieldNo)];
    return field.isNull(*this, field, record_);
  }
  // Decodes a field of the current record into `value`. Returns false on a data
  // error (the value is then null and LastDataError() names it); never raises
  // for bad stored values, so the caller decides between raising and counting.
  bool GetFieldValue(int fieldNo, DBFValue& value) {
    const DBFFieldDecoder& field = decoders_[static_cast<size_t>(fieldNo)];
    value.kind = DBFValueKind::Null;
    return field.decode(*this, field, record_, value);
  }
  // Text of the value of a "C" field.
  void GetFieldAsString(int fieldNo, std::string& out);

  // For the field decoders.
  void GetFieldAsString(const DBFFieldDecoder& field, const uint8_t* record, std::string& out);
  // Appends text of a field in its code page (the system's for binary fields).
  void AppendFieldText(const DBFFieldDecoder& field, const uint8_t* data, size_t size, std::string& out);
  // Reads the memo of a block (none below 1: the value stays null).
  bool MemoRead(int fieldNo, int64_t block, uint32_t length, bool text, DBFValue& value);
  // Makes the value null and records why; returns false.
  bool DataError(int fieldNo, DBFValue& value, const char* what);
  // Fills the description of a field; `bitCounter` numbers the null-flag bits.
  virtual void DescribeField(int fieldNo, int& bitCounter, TDBFFieldDescription& description);

  [[noreturn]] void RaiseDataError(int fieldNo) const;

  // Facts.
  uint8_t VersionByte() const { return header_[0]; }
  uint8_t TableFlags() const { return header_[28]; }
  uint8_t LanguageDriver() const { return header_[29]; }
  std::string LanguageDriverName() const;
  int CodePage() const { return codePage_; }
  DBFCodePageSource CodePageSource() const { return codePageSource_; }
  // Warnings of this reader so far (each also written to the log once).
  const std::vector<std::string>& Warnings() const { return warnings_; }
  bool HasDbtMemoFiles() const { return hasDbtMemoFiles_; }
  // The memo file beside the table: the dialect's extension, in the case that exists.
  std::string MemoFileName() const;
  // Some field keeps its values in the memo file.
  bool HasMemoTypeFields() const;
  // The table's path with another extension, in the case that exists.
  std::string CompanionFileName(const std::string& ext) const;
  std::string IndexFileName() const;
  uint32_t DataOffset() const { return dataOffset_; }
  uint32_t RecordLength() const { return recLen_; }
  const uint8_t* RecordBuffer() const { return record_; }
  // Description of the last data error of GetFieldValue.
  const std::string& LastDataError() const { return lastError_; }

  // Production index (.MDX for the dBase IV family, .CDX for the FoxPro family),
  // opened with the table when the header's flags announce it. A missing or
  // unreadable index leaves the table readable without it, with a warning.
  void OpenIndexFile();
  TDBFIndexFile* IndexFile() const { return index_.get(); }
  const std::vector<std::string>& IndexWarnings() const { return indexWarnings_; }
  // Reader of the dialect's index format for `fileName` (null: none).
  std::unique_ptr<TDBFIndexFile> GetIndexClass(const std::string& fileName);

 protected:
  virtual void AssignNullBits();
  virtual void ReadProperties(DBFFile& file);
  void ReadDescriptors();
  void CheckDescriptor(size_t fieldIndex);
  void CheckHeaderLength(int64_t pos, bool terminated);
  void ChooseRecordLayout();
  void CountFileRecords();
  void WarnRecordCount();
  int CpgCodePage();
  void WarnNotUtf8();
  void Warn(const std::string& text);
  void ChooseDecoders();
  void ConvertText(const uint8_t* data, size_t size, std::string& out);
  bool IsVisualFoxPro() const { return format_ == TDBFFormat::dfVisualFoxPro; }
  bool IsDBase7() const { return format_ == TDBFFormat::dfdBaseVII; }
  bool IsFoxProFamily() const {
    return format_ == TDBFFormat::dfFoxPro2 || format_ == TDBFFormat::dfVisualFoxPro ||
           format_ == TDBFFormat::dfCodebase;
  }
  bool IsDBaseIVFamily() const {
    return format_ == TDBFFormat::dfdBaseIV || format_ == TDBFFormat::dfdBaseV ||
           format_ == TDBFFormat::dfdBaseVII;
  }

  std::string fileName_;
  DBFReadOptions options_;
  TDBFFormat format_;
  uint32_t headerSize_ = 32;
  uint32_t fieldSize_ = 32;
  uint8_t header_[68] = {};
  uint32_t dataOffset_ = 0;
  uint32_t recLen_ = 0;
  int64_t recordCount_ = 0;
  int64_t headerRecordCount_ = 0;
  int64_t fileRecordCount_ = 0;
  // Record length used instead of the header's (0 = the header's).
  uint32_t layoutLength_ = 0;
  int64_t recNo_ = -1;
  std::vector<DBFFieldInfo> fields_;
  // Null test and decoder of each field, chosen when the table is prepared.
  std::vector<DBFFieldDecoder> decoders_;
  int nullMaskFieldIndex_ = -1;
  int64_t savedPosition_ = 0;
  bool prepared_ = false;
  bool hasDbtMemoFiles_ = false;
  int codePage_ = 0;
  DBFCodePageSource codePageSource_ = DBFCodePageSource::None;
  bool cpgRead_ = false;
  int cpgCodePage_ = 0;
  bool notUtf8Warned_ = false;
  std::vector<std::string> warnings_;
  std::unique_ptr<CodePageConverter> converter_;
  DBFFile file_;
  std::unique_ptr<TDBFMemoFile> memo_;
  bool memoOpenFailed_ = false;
  std::string memoError_;
  // Record window: a run of whole records read with one call.
  std::vector<uint8_t> window_;
  int64_t windowFirst_ = 0;
  int64_t windowCount_ = 0;
  const uint8_t* record_ = nullptr;
  std::string lastError_;
  std::string scratch_;

 private:
  void OpenProductionIndex();
  std::unique_ptr<TDBFIndexFile> index_;
  bool indexOpened_ = false;
  std::vector<std::string> indexWarnings_;
};

class TDBFDBaseIV : public TDBFDBase {
 public:
  using TDBFDBase::TDBFDBase;
  bool IsFieldTypeAllowed(char type) const override;
  const char* GetIndexExt() const override { return ".MDX"; }
  std::unique_ptr<TDBFMemoFile> GetMemoClass() override;
};

class TDBFDBaseV : public TDBFDBaseIV {
 public:
  using TDBFDBaseIV::TDBFDBaseIV;
};

class TDBFDBaseVII : public TDBFDBaseIV {
 public:
  TDBFDBaseVII(std::string fileName, const DBFReadOptions& options, TDBFFormat format);
  bool IsFieldTypeAllowed(char type) const override;
  bool IsFieldTypeNullable(char type, uint8_t flags) const override;
  bool GetFieldTypeIsMemo(char type) const override;
  void DescribeField(int fieldNo, int& bitCounter, TDBFFieldDescription& description) override;

 protected:
  void ReadProperties(DBFFile& file) override;
};

class TDBFFoxPro : public TDBFDBase {
 public:
  using TDBFDBase::TDBFDBase;
  bool IsFieldTypeAllowed(char type) const override;
  uint8_t GetFieldFlags(int fieldNo) const override;
  const char* GetMemoExt() const override { return ".FPT"; }
  const char* GetIndexExt() const override { return ".CDX"; }
  std::unique_ptr<TDBFMemoFile> GetMemoClass() override;
};

class TDBFVisualFoxPro : public TDBFFoxPro {
 public:
  using TDBFFoxPro::TDBFFoxPro;
  bool IsNullFlagsField(int fieldNo) const override;
  bool IsFieldTypeAllowed(char type) const override;
  bool IsFieldTypeNullable(char type, uint8_t flags) const override;
  bool GetFieldTypeIsMemo(char type) const override;
  void DescribeField(int fieldNo, int& bitCounter, TDBFFieldDescription& description) override;

 protected:
  void AssignNullBits() override;
};

class TDBFCodebase : public TDBFFoxPro {
 public:
  using TDBFFoxPro::TDBFFoxPro;
  bool HasDeletedFlag() const override { return false; }
};

class TDBFHiPerSix : public TDBFDBase {
 public:
  using TDBFDBase::TDBFDBase;
  const char* GetMemoExt() const override { return ".SMT"; }
  std::unique_ptr<TDBFMemoFile> GetMemoClass() override;
};

class TDBFClipper : public TDBFDBase {
 public:
  using TDBFDBase::TDBFDBase;
  std::unique_ptr<TDBFMemoFile> GetMemoClass() override;
};

}  // namespace velmora
