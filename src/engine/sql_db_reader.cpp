/*
 * Reads the rows of one SQL statement from a shared source connection and hands each value on as
 * text, as hex for binary data, as a typed value, or as the path of a file holding a large object.
 * SetConnection must come first. It stores the connection, builds a first query and picks a helper
 * by provider name. Each Open or OpenFirst replaces the query with a new one on that connection,
 * caches the column names once and sets the row counter to 1. Next and GotoIndex only move
 * forward. Close clears the cached names and count, so the next open fills them again.
 */
#include "engine/sql_db_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/engine_log.h"
#include "platform/string_util.h"
#include "source/db_connection.h"
#include "source/db_helper.h"
#include "source/db_object_factory.h"
#include "source/db_query.h"
#include "source/source_log.h"

namespace velmora {

namespace {

// Pads with zeros to at least eight digits, so that 42 becomes "00000042"; folder and file names
// of large objects use it.
std::string EightDigits(long long value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08lld", value);
  return buf;
}

// A field name as part of a file name: path separators and NUL made harmless.
std::string FileNamePart(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  // A field name of only dots would otherwise stand as a path element of its own, so it becomes
  // "_" as well.
  if (out == "." || out == "..") out = "_";
  return out;
}

}  // namespace

TSqlDBReader::TSqlDBReader() = default;
TSqlDBReader::~TSqlDBReader() = default;

// The helper may be null, and OpenFirst then uses the statement unchanged.
void TSqlDBReader::SetConnection(TDBConnection& connection) {
  connection_ = &connection;
  query_ = std::make_unique<TDBQuery>(connection);
  query_->SetFetchRows(fetchRows_);
  dbHelper_ = TDBObjectFactory::CreateDBHelper(connection.ProviderName());
}

// A fresh query per open drops the previous query's rows. The fetch size is applied before
// PrepareQuery, which a subclass may override to run something else. A failure is logged on both
// loggers and raised again.
void TSqlDBReader::OpenQuery(const std::string& sql) {
  if (connection_ == nullptr) throw std::runtime_error("Query is nil");
  query_ = std::make_unique<TDBQuery>(*connection_);
  query_->SetFetchRows(fetchRows_);
  PrepareQuery(*query_, sql);
  try {
    query_->Open();
  } catch (const std::exception& e) {
    engine_log::Debug("Script Error: " + sql + "\r\n" + e.what());
    source_log::CmdlineError("Run sql error: " + sql + "\r\n" + e.what());
    throw;
  }
}

void TSqlDBReader::PrepareQuery(TDBQuery& query, const std::string& sql) { query.SetSql(sql); }

// Names are filled only once per open cycle. With a deleted field set, the statement's last column
// is the deleted flag and is dropped from the names.
void TSqlDBReader::FillColumnNames() {
  if (!columnNames_.empty()) return;
  for (const TQueryField& field : query_->Fields()) columnNames_.push_back(field.name);
  if (!deletedField_.empty() && !columnNames_.empty()) columnNames_.pop_back();
}

void TSqlDBReader::Open() {
  engine_log::Debug("TSqlDBReader.Open");
  engine_log::Debug(sql_);
  const std::string lower = ToLowerAscii(sql_);
  // A statement whose lower-cased text holds " pivot" or " unpivot" is not counted. For "select *
  // from t pivot (...)", ComputeRecordCount leaves the count at -1.
  countRecords_ = lower.find(" pivot") == std::string::npos && lower.find(" unpivot") == std::string::npos;
  OpenQuery(sql_);
  FillColumnNames();
  ComputeRecordCount();
  // Rows are numbered from 1; row 1 is current right after opening.
  rowIndex_ = 1;
}

void TSqlDBReader::OpenFirst(int n) {
  // Only table sources are cut down to the first n rows; other sources open in full.
  if (sourceStoreType_ != "Table") {
    Open();
    return;
  }
  const std::string sql = dbHelper_ ? dbHelper_->FirstRowsSql(sql_, n) : sql_;
  engine_log::Debug("TSqlDBReader.OpenFirst");
  engine_log::Debug(sql);
  // The fetch size is raised to n (at least 1) while opening, so that the first block holds the
  // first n rows. It is restored on success and on every failure.
  const int saved = fetchRows_;
  fetchRows_ = std::max(1, n);
  try {
    try {
      OpenQuery(sql);
    } catch (const std::exception& e) {
      const std::string message = TrimText(e.what());
      // Only an error whose trimmed message is exactly "Invalid expression" gets one more try; any
      // other error, or a second failure, is raised.
      if (message != "Invalid expression") throw;
      OpenQuery(sql);
    }
  } catch (...) {
    fetchRows_ = saved;
    throw;
  }
  fetchRows_ = saved;
  FillColumnNames();
  // The first block holds the first n rows: their number is all a sample needs.
  readerRecordCount_ = static_cast<int>(std::min<int64_t>(query_->BufferedRows(), n));
  rowIndex_ = 1;
}

// The count comes from the query's CountRows; the built text only goes into the log. A count above
// INT32_MAX is capped, and a failure leaves -1 (unknown) rather than raising.
void TSqlDBReader::ComputeRecordCount() {
  if (!countRecords_) {
    readerRecordCount_ = -1;
    return;
  }
  const std::string countSql = "select count(1) from (" + sql_ + ") a";
  try {
    const int64_t count = query_->CountRows();
    readerRecordCount_ = count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
  } catch (const std::exception& e) {
    engine_log::Debug("count query error: " + countSql + "\r\n" + e.what());
    readerRecordCount_ = -1;
  }
}

// Moves forward only: Next runs until the counter reaches n or the rows end, and a target behind
// the current row leaves it in place. Asking for row 1 from another row does not rewind; it only
// raises when the query is missing, inactive or at its end.
void TSqlDBReader::GotoIndex(int n) {
  engine_log::Debug("TSqlDBReader.GotoIndex, param index: " + std::to_string(n) +
                    ", self index: " + std::to_string(rowIndex_) +
                    ", RecNo: " + std::to_string(query_ ? query_->RecNo() : 0));
  if (n == 1 && n != rowIndex_) {
    if (!query_) throw std::runtime_error("Query is nil");
    if (!query_->Active()) throw std::runtime_error("Query is not active");
    if (query_->Eof()) throw std::runtime_error("Query is end");
  }
  while (rowIndex_ < n && NotEof()) Next();
}

bool TSqlDBReader::NotEof() { return query_ && query_->Active() && !query_->Eof(); }

void TSqlDBReader::Next() {
  // The counter advances even without a query, and it is what names large-object files.
  ++rowIndex_;
  if (query_) query_->Next();
}

void TSqlDBReader::Close() {
  columnNames_.clear();
  if (query_) query_->Close();
  readerRecordCount_ = 0;
}

std::string TSqlDBReader::ColumnName(int i) {
  // While the query is active, names come from its fields, including the deleted-flag column.
  // Otherwise they come from the cached list, checked against its bounds.
  if (query_ && query_->Active()) return query_->Field(i).name;
  if (i < 0 || i >= static_cast<int>(columnNames_.size())) {
    throw std::out_of_range("Column index out of range: " + std::to_string(i));
  }
  return columnNames_[static_cast<size_t>(i)];
}

std::string_view TSqlDBReader::ValueText(int i) {
  if (!query_) throw std::runtime_error("Query is nil");
  const std::string_view text = query_->Text(i);
  const TColumnType type = query_->Fields()[static_cast<size_t>(i)].type;
  // Binary values as hex digits: as text they would not survive (they are
  // seldom valid UTF-8), as hex nothing of them is lost. A column of bytes gives
  // bytes whatever each value holds; beside those, a value the query found to be
  // bytes is bytes too.
  if (!IsBinaryColumn(type) && !query_->IsBytes(i)) return text;
  // The returned view points into scratch_ and stays valid only until the next ValueText or
  // FilteredValue call.
  scratch_.clear();
  AppendHex(scratch_, text);
  return scratch_;
}

std::string_view TSqlDBReader::Value(int i) { return ValueText(i); }

void TSqlDBReader::AppendValueText(int i, const TypedValue& value, std::string& out) {
  if (!query_) throw std::runtime_error("Query is nil");
  if (!IsBinaryColumn(query_->Field(i).type) && value.kind != TypedValue::Kind::Bytes) {
    query_->AppendText(i, value, out);
    return;
  }
  // Binary text goes through a temporary so that only its hex digits reach `out`.
  std::string text;
  query_->AppendText(i, value, text);
  AppendHex(out, text);
}

bool TSqlDBReader::IsBinaryValue(int i) {
  if (!query_) return false;
  const TColumnType type = query_->Field(i).type;
  // A large object unloaded to a file of its own is handed on as the file's path.
  if (lobOptions_ != nullptr && lobOptions_->ToSeparateFile && IsLargeObjectColumn(type)) return false;
  return IsBinaryColumn(type) || query_->IsBytes(i);
}

bool TSqlDBReader::HasTypedValue(int i) {
  if (!query_ || !query_->Active()) return false;
  const TQueryField& field = query_->Field(i);
  if (!field.declared || ColumnValueKind(field.type) == TypedValue::Kind::Null) return false;
  // A large object unloaded to a file of its own is handed on as the file's path.
  return lobOptions_ == nullptr || !lobOptions_->ToSeparateFile || !IsLargeObjectColumn(field.type);
}

TypedValue TSqlDBReader::GetTypedValue(int i) {
  if (!query_) throw std::runtime_error("Query is nil");
  return query_->Typed(i);
}

std::string_view TSqlDBReader::FilteredValue(int i) {
  if (lobOptions_ == nullptr || !lobOptions_->ToSeparateFile || !query_ ||
      !IsLargeObjectColumn(query_->Field(i).type)) {
    return ValueText(i);
  }
  scratch_ = SaveLargeObject(i);
  return scratch_;
}

bool TSqlDBReader::RowDeleted() {
  if (deletedField_.empty() || !query_ || !query_->Active() || query_->Eof()) return false;
  // A row counts as deleted only when the last field's text is exactly "1".
  return query_->Text(static_cast<int>(query_->Fields().size()) - 1) == "1";
}

bool TSqlDBReader::RowHasDataErrors() { return query_ && query_->RowHasDataErrors(); }

std::string_view TSqlDBReader::DataError(int i) { return query_ ? query_->DataError(i) : std::string_view(); }

std::vector<TDataErrorNote> TSqlDBReader::RowDataErrors() {
  return query_ ? query_->RowDataErrors() : std::vector<TDataErrorNote>();
}

std::vector<TDataErrorNote> TSqlDBReader::TrailingDataErrors() {
  return query_ ? query_->TrailingDataErrors() : std::vector<TDataErrorNote>();
}

bool TSqlDBReader::RefusesRowsWithDataErrors() {
  return connection_ != nullptr && connection_->DataErrors() == TDataErrorMode::Refuse;
}

std::string TSqlDBReader::SaveLargeObject(int i) {
  namespace fs = std::filesystem;
  // Files are grouped into folders of FolderFileCount rows (1000 when not positive). With 1000,
  // row 2500 goes to folder 00000002 as 00002500.<field>.blob, and rows 1 to 999 fall in folder
  // 00000000. An existing file is overwritten, and a failed write raises with the path.
  const int perFolder = lobOptions_->FolderFileCount > 0 ? lobOptions_->FolderFileCount : 1000;
  const fs::path folder = fs::path(lobOptions_->FolderRoot) / EightDigits(rowIndex_ / perFolder);
  fs::create_directories(folder);
  const fs::path file =
      folder / (EightDigits(rowIndex_) + "." + FileNamePart(query_->Field(i).name) + ".blob");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const std::string_view data = query_->Text(i);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) throw std::runtime_error("Can not write " + file.string());
  return file.string();
}

}  // namespace velmora
