/*
 * Binds a table name to a file path, then lazily creates the dialect reader through TDBFDBase and
 * caches its field descriptions. Cursor movement, bookmarks and field reads delegate to that
 * reader. Open calls Prepare, so either one may come first, but field values need a current record
 * read by Next, NextRecord or GotoBookmark.
 */
#include "dbf/dbf_data.h"

#include <cctype>

#include "dbf/dbf_dbase.h"
#include "dbf/dbf_file.h"

namespace velmora {
namespace {

// A dot counts only when it lies after the last slash and is not the final character. Example:
// "dir.v1/CUST" has no extension, so ".DBF" is appended.
bool HasExtension(const std::string& name) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < name.size();
}

}  // namespace

TDBFData::TDBFData(std::string database, std::string tableName, DBFReadOptions options)
    : database_(std::move(database)), tableName_(std::move(tableName)), options_(options) {
  std::string path = tableName_;
  if (!database_.empty()) {
    path = database_;
    if (path.back() != '/') path += '/';
    path += tableName_;
  }
  if (!HasExtension(path)) {
    // Folders copied from other systems hold either case.
    if (!PathExists(path + ".DBF") && PathExists(path + ".dbf")) path += ".dbf";
    else path += ".DBF";
  }
  fileName_ = path;
}

TDBFData::~TDBFData() = default;

std::unique_ptr<TDBFData> TDBFData::FromPath(const std::string& path, DBFReadOptions options) {
  return std::make_unique<TDBFData>(std::string(), path, options);
}

TDBFFormat TDBFData::GetDBFFormat(TDBFFormat requested) {
  if (requested != TDBFFormat::dfAuto) return requested;
  if (file_) return file_->Format();
  return TDBFDBase::DetectFormat(fileName_);
}

void TDBFData::Prepare() {
  if (prepared_) return;
  // An existing reader is reused, so a Prepare that failed after creating the reader rebuilds only
  // the descriptions.
  if (!file_) {
    if (!FileExists(fileName_)) {
      DBFFile probe;
      probe.Open(fileName_);  // raises the system's reason
    }
    TDBFFormat format = GetDBFFormat(options_.dbfFormat);
    auto file = TDBFDBase::GetFileClass(format, fileName_, options_);
    file->Prepare();
    file_ = std::move(file);
  }
  descriptions_.resize(static_cast<size_t>(file_->GetFieldCount()));
  // The counter is shared by reference across all fields in order, so DescribeField must be called
  // from field 0 upward.
  int bitCounter = 1;
  for (int i = 0; i < file_->GetFieldCount(); ++i) {
    file_->DescribeField(i, bitCounter, descriptions_[static_cast<size_t>(i)]);
  }
  MarkUniqueKeys();
  // prepared_ is set last, so any exception above leaves a later call free to retry.
  prepared_ = true;
}

void TDBFData::Open() {
  Prepare();
  file_->Open();
  // Record -1 makes the first Next land on record 0, whose bookmark is 1.
  file_->SetRecno(-1);
}

void TDBFData::Close() {
  if (file_) file_->Close();
}

bool TDBFData::IsOpen() const { return file_ && file_->IsOpen(); }

bool TDBFData::NextRecord() {
  if (!IsOpen()) Open();
  file_->Next();
  if (file_->EOF_()) return false;
  return file_->ReadRecord();
}

bool TDBFData::Next() {
  while (NextRecord()) {
    if (!file_->RecordDeleted()) return true;
  }
  return false;
}

bool TDBFData::RecordDeleted() const { return file_ && file_->RecordDeleted(); }

int64_t TDBFData::GetBookmark() const { return file_ ? file_->Recno() + 1 : 0; }

void TDBFData::GotoBookmark(int64_t bookmark) {
  if (!IsOpen()) Open();
  // The recno is set before the range check, so a bad bookmark still moves the cursor before
  // raising. Example: bookmark 1 goes to record 0.
  file_->SetRecno(bookmark - 1);
  if (bookmark < 1 || file_->EOF_()) throw EDBFError("Bookmark " + std::to_string(bookmark) + " is out of range");
  file_->ReadRecord();
}

int64_t TDBFData::GetRecordCount() const { return file_ ? file_->GetRecordCount() : 0; }

int TDBFData::GetFieldCount() const { return static_cast<int>(descriptions_.size()); }

int TDBFData::GetFieldNo(std::string_view name) const { return file_ ? file_->GetFieldNo(name) : -1; }

const TDBFFieldDescription& TDBFData::DescribeField(int fieldNo) const {
  if (fieldNo < 0 || static_cast<size_t>(fieldNo) >= descriptions_.size()) {
    throw EDBFError("Field index " + std::to_string(fieldNo) + " out of range");
  }
  return descriptions_[static_cast<size_t>(fieldNo)];
}

const std::vector<TDBFFieldDescription>& TDBFData::Fields() const { return descriptions_; }

bool TDBFData::GetFieldNull(int fieldNo) {
  // With no reader, descriptions_ is empty, so the size test short-circuits before file_ is
  // dereferenced. A negative number becomes a huge size_t, so DescribeField raises the range
  // error; only a valid field number reaches "No current record".
  if (static_cast<size_t>(fieldNo) >= descriptions_.size() || file_->RecordBuffer() == nullptr) {
    DescribeField(fieldNo);
    throw EDBFError("No current record");
  }
  return file_->GetFieldNull(fieldNo);
}

void TDBFData::GetFieldValue(int fieldNo, DBFValue& value) {
  if (GetFieldNull(fieldNo)) {
    value.SetNull();
    return;
  }
  if (file_->GetFieldValue(fieldNo, value)) return;
  CountDataError(fieldNo, value);
}

void TDBFData::CountDataError(int fieldNo, DBFValue& value) {
  // Either option turns an undecodable value into a counted null. The reader's own message is kept
  // when it has one.
  if (options_.ignoreDataErrors || options_.allFieldsAsNullable) {
    ++dataErrors_;
    lastDataError_ = file_->LastDataError();
    if (lastDataError_.empty()) lastDataError_ = "Invalid data for the field \"" + DescribeField(fieldNo).name + "\"";
    value.SetNull();
    return;
  }
  file_->RaiseDataError(fieldNo);
}

int64_t TDBFData::DataErrorCount() const { return dataErrors_; }

const std::string& TDBFData::LastDataError() const { return lastDataError_; }

uint8_t TDBFData::VersionByte() const { return file_ ? file_->VersionByte() : 0; }
int TDBFData::CodePage() const { return file_ ? file_->CodePage() : 0; }
bool TDBFData::HasMemoFile() const { return file_ && file_->HasDbtMemoFiles(); }
std::string TDBFData::MemoFileName() const { return file_ ? file_->MemoFileName() : std::string(); }
bool TDBFData::MemoFileFound() const { return file_ && FileExists(file_->MemoFileName()); }
std::string TDBFData::IndexFileName() const { return file_ ? file_->IndexFileName() : std::string(); }
bool TDBFData::IndexFileFound() const {
  if (!file_) return false;
  std::string name = file_->IndexFileName();
  return !name.empty() && FileExists(name);
}

TDBFDBase& TDBFData::Reader() {
  // file_ exists once Prepare has created it, even if preparation did not finish.
  if (!file_) throw EDBFError("Table is not prepared: " + fileName_);
  return *file_;
}

}  // namespace velmora
