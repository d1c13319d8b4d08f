#include "engine/data_reader.h"

#include <algorithm>

#include "engine/engine_error.h"

namespace velmora {

int TDataReader::RowIndex() { return rowIndex_; }

std::string TDataReader::PositionText() { return " Row " + std::to_string(RowIndex()); }

bool TDataReader::HeaderFlag() { return headerFlag_; }

std::vector<TDataErrorNote> TDataReader::RowDataErrors() {
  std::vector<TDataErrorNote> errors;
  const int columns = ColumnCount();
  for (int i = 0; i < columns; ++i) {
    const std::string_view reason = DataError(i);
    if (reason.empty()) continue;
    std::string name;
    try {
      name = ColumnName(i);
    } catch (...) {
      name = "column " + std::to_string(i);
    }
    errors.push_back(TDataErrorNote{i, std::move(name), std::string(reason), 1});
  }
  return errors;
}

std::string TDataReader::Info() {
  return "DataReader class " + ClassName() + "\r\n" + " Desc: " + Description();
}

void TDataReader::OpenAll() { Open(); }

void TDataReader::OpenFirst(int /*n*/) { Open(); }

std::string_view TDataReader::FilteredValue(int i) { return Value(i); }

TypedValue TDataReader::GetTypedValue(int i) {
  const std::string_view text = Value(i);
  return text.empty() ? TypedValue::Null() : TypedValue::Text(text);
}

void TDataReader::AppendValueText(int /*i*/, const TypedValue& value, std::string& out) {
  AppendTypedValueText(value, out);
}

bool TDataReader::IsRecordCountUnknown() { return false; }

std::string TFilterDataReader::Info() {
  return "FilterDataReader class " + ClassName() + "\r\n" + " " + inner_->Info();
}

TPartColumnDataReader::TPartColumnDataReader(TDataReader& inner,
                                             const std::vector<std::string>& columnIndexList)
    : TFilterDataReader(inner), texts_(columnIndexList) {
  map_.resize(texts_.size(), -1);
  valid_.resize(texts_.size(), false);
  for (size_t i = 0; i < texts_.size(); ++i) {
    try {
      map_[i] = StrToInt(texts_[i]);
      valid_[i] = true;
    } catch (const EConvertError&) {
      // reported when the column is used
    }
  }
}

int TPartColumnDataReader::SourceColumn(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= map_.size()) {
    throw EConvertError("List index out of bounds (" + std::to_string(i) + ")");
  }
  if (!valid_[static_cast<size_t>(i)]) StrToInt(texts_[static_cast<size_t>(i)]);  // raises
  return map_[static_cast<size_t>(i)];
}

std::string TPartColumnDataReader::ColumnName(int i) {
  const int j = SourceColumn(i);
  return j == -1 ? std::string() : inner_->ColumnName(j);
}

std::string_view TPartColumnDataReader::Value(int i) {
  const int j = SourceColumn(i);
  return j == -1 ? std::string_view() : inner_->Value(j);
}

std::string_view TPartColumnDataReader::FilteredValue(int i) {
  const int j = SourceColumn(i);
  return j == -1 ? std::string_view() : inner_->FilteredValue(j);
}

bool TPartColumnDataReader::IsBinaryValue(int i) {
  const int j = SourceColumn(i);
  return j != -1 && inner_->IsBinaryValue(j);
}

bool TPartColumnDataReader::HasTypedValue(int i) {
  const int j = SourceColumn(i);
  return j != -1 && inner_->HasTypedValue(j);
}

void TPartColumnDataReader::AppendValueText(int i, const TypedValue& value, std::string& out) {
  const int j = SourceColumn(i);
  if (j != -1) inner_->AppendValueText(j, value, out);
}

TypedValue TPartColumnDataReader::GetTypedValue(int i) {
  const int j = SourceColumn(i);
  return j == -1 ? TypedValue::Null() : inner_->GetTypedValue(j);
}

std::string_view TPartColumnDataReader::DataError(int i) {
  const int j = SourceColumn(i);
  return j == -1 ? std::string_view() : inner_->DataError(j);
}

std::vector<TDataErrorNote> TPartColumnDataReader::RowDataErrors() {
  std::vector<TDataErrorNote> errors;
  for (TDataErrorNote& error : inner_->RowDataErrors()) {
    if (error.column < 0) {
      errors.push_back(std::move(error));
      continue;
    }
    for (size_t i = 0; i < map_.size(); ++i) {
      if (!valid_[i] || map_[i] != error.column) continue;
      error.column = static_cast<int>(i);
      errors.push_back(std::move(error));
      break;
    }
  }
  return errors;
}

int TPartRowDataReader::RowIndex() { return inner_->RowIndex() - (firstRow_ - 1); }

void TPartRowDataReader::GotoIndex(int n) { inner_->GotoIndex(n + firstRow_ - 1); }

int TPartRowDataReader::RecordCount() {
  const int inner = inner_->RecordCount();
  if (inner < 0 || inner_->IsRecordCountUnknown()) return std::max(rowLimit_, 0);
  long long n = static_cast<long long>(inner) - (firstRow_ - 1);
  if (n > rowLimit_) n = rowLimit_;
  if (n < 0) n = 0;
  return static_cast<int>(n);
}

TDataReader& TPartColumnDataReaderAdapter::CreateReader(
    TDataReader& inner, const std::vector<std::string>& columnIndexList) {
  reader_.reset();
  reader_ = std::make_unique<TPartColumnDataReader>(inner, columnIndexList);
  return *reader_;
}

}  // namespace velmora
