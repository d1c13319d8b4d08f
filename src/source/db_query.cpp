#include "source/db_query.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "dbf/dbf_data.h"
#include "dbf/dbf_engine.h"
#include "dbf/dbf_sql_lexer.h"
#include "dbf/dbf_vtab.h"
#include "platform/string_util.h"
#include "source/db_connection.h"

namespace velmora {

namespace {

// What blockErrors_ says of a row.
constexpr uint8_t kRowRead = 0;
constexpr uint8_t kRowWithDataErrors = 1;
constexpr uint8_t kRowUnreadable = 2;

std::string UpperWord(std::string_view declared) {
  std::string word;
  for (char c : declared) {
    if (c == '(' || c == ' ') break;
    word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return word;
}

void AppendDouble(std::string& out, double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  out.append(buf, res.ptr);
}

}  // namespace

TFieldType FieldTypeOfDeclaredType(std::string_view declaredType) {
  const std::string word = UpperWord(declaredType);
  if (word.empty()) return TFieldType::ftUnknown;
  if (word == "VARCHAR" || word == "CHAR" || word == "NVARCHAR" || word == "NCHAR") return TFieldType::ftString;
  if (word == "INTEGER" || word == "INT") return TFieldType::ftInteger;
  if (word == "SMALLINT") return TFieldType::ftSmallint;
  if (word == "BIGINT") return TFieldType::ftLargeint;
  if (word == "NUMERIC" || word == "DECIMAL" || word == "DOUBLE" || word == "FLOAT" || word == "REAL") {
    return TFieldType::ftFloat;
  }
  if (word == "MONEY") return TFieldType::ftCurrency;
  if (word == "DATE") return TFieldType::ftDate;
  if (word == "TIME") return TFieldType::ftTime;
  if (word == "DATETIME" || word == "TIMESTAMP") return TFieldType::ftDateTime;
  if (word == "BOOLEAN") return TFieldType::ftBoolean;
  if (word == "TEXT" || word == "MEMO" || word == "CLOB") return TFieldType::ftMemo;
  if (word == "BLOB" || word == "GENERAL") return TFieldType::ftBlob;
  if (word == "VARBYTES") return TFieldType::ftVarBytes;
  if (word == "BYTES") return TFieldType::ftBytes;
  return TFieldType::ftString;
}

TDBQuery::TDBQuery(TDBConnection& connection) : connection_(connection) {}

TDBQuery::~TDBQuery() { Close(); }

void TDBQuery::Close() {
  readError_.clear();
  trailing_.clear();
  command_.reset();
  direct_.reset();
  active_ = false;
  eof_ = true;
  stepDone_ = false;
  recNo_ = 0;
  blockSize_ = 0;
  blockPos_ = 0;
  fields_.clear();
}

void TDBQuery::Open() {
  Close();
  command_ = connection_.NewCommand();
  command_->Prepare(sql_);
  const int columns = command_->Prepared() ? command_->ColumnCount() : 0;
  fields_.resize(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    fields_[i].name = command_->ColumnName(i);
    fields_[i].declaredType = command_->ColumnDeclaredType(i);
    fields_[i].type = FieldTypeOfDeclaredType(fields_[i].declaredType);
  }
  if (block_.size() < static_cast<size_t>(fetchRows_)) block_.resize(static_cast<size_t>(fetchRows_));
  if (directAllowed_) OpenDirect();
  active_ = true;
  FetchBlock();
  // Expressions have no declared type: the first row's value kind names it.
  const bool firstRowRead = blockSize_ > 0 && blockErrors_[0] != kRowUnreadable;
  for (int i = 0; i < columns; ++i) {
    if (fields_[i].type != TFieldType::ftUnknown) continue;
    CellKind kind = firstRowRead ? block_[0][i].kind : CellKind::Null;
    fields_[i].type = kind == CellKind::Integer ? TFieldType::ftLargeint
                      : kind == CellKind::Float ? TFieldType::ftFloat
                      : kind == CellKind::Blob  ? TFieldType::ftBlob
                                                : TFieldType::ftString;
  }
  eof_ = blockSize_ == 0;
  recNo_ = eof_ ? 0 : 1;
}

void TDBQuery::ReadRow(std::vector<Cell>& row) {
  const size_t columns = fields_.size();
  if (row.size() != columns) row.resize(columns);
  TDBFDirectCommand& command = *command_;
  for (size_t c = 0; c < columns; ++c) {
    Cell& cell = row[c];
    const int col = static_cast<int>(c);
    cell.text.clear();
    switch (command.ValueType(col)) {
      case TDBFSQLValueType::Null:
        cell.kind = CellKind::Null;
        break;
      case TDBFSQLValueType::Integer: {
        cell.kind = CellKind::Integer;
        const int64_t v = command.AsInteger(col);
        if (fields_[c].type == TFieldType::ftBoolean) {
          cell.text = v != 0 ? "True" : "False";
        } else {
          char buf[24];
          auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
          cell.text.assign(buf, res.ptr);
        }
        break;
      }
      case TDBFSQLValueType::Float:
        cell.kind = CellKind::Float;
        AppendDouble(cell.text, command.AsDouble(col));
        break;
      case TDBFSQLValueType::Blob: {
        cell.kind = CellKind::Blob;
        const std::string_view data = command.AsBlob(col);
        cell.text.assign(data.data(), data.size());
        break;
      }
      case TDBFSQLValueType::Text: {
        cell.kind = CellKind::Text;
        const std::string_view data = command.AsText(col);
        cell.text.assign(data.data(), data.size());
        break;
      }
    }
  }
}

namespace {

// The table a statement reads when it only lists columns of one table:
// "select" then "*" or names separated by ",", "from", one name, nothing else.
bool PlainTableSelect(std::string_view sql, std::string& table, bool& allColumns) {
  const std::vector<SqlToken> tokens = SqlTokens(sql);
  size_t i = 0;
  auto isWord = [&](size_t k, std::string_view word) {
    return k < tokens.size() && tokens[k].kind == SqlTokenKind::Word && SqlWordIs(tokens[k].text, word);
  };
  auto isName = [&](size_t k) {
    return k < tokens.size() &&
           (tokens[k].kind == SqlTokenKind::QuotedName ||
            (tokens[k].kind == SqlTokenKind::Word && !SqlWordIs(tokens[k].text, "from")));
  };
  if (!isWord(i++, "select")) return false;
  allColumns = i < tokens.size() && tokens[i].kind == SqlTokenKind::Symbol && tokens[i].text == "*";
  if (allColumns) {
    ++i;
  } else {
    while (true) {
      if (!isName(i++)) return false;
      if (i < tokens.size() && tokens[i].kind == SqlTokenKind::Symbol && tokens[i].text == ",") {
        ++i;
        continue;
      }
      break;
    }
  }
  if (!isWord(i++, "from") || !isName(i)) return false;
  table = std::string(tokens[i++].text);
  return i == tokens.size();
}

}  // namespace

void TDBQuery::OpenDirect() {
  direct_.reset();
  std::string table;
  bool allColumns = false;
  if (!command_ || !command_->Prepared() || !PlainTableSelect(sql_, table, allColumns)) return;
  try {
    TDBFDirectConnector& connector = connection_.Engine().Connector();
    TDBFTable* entry = connector.AcquireTable(table);
    if (entry == nullptr || !entry->data) return;
    auto data = std::make_unique<TDBFData>(connector.Database().Path(), entry->file_name, connector.Options());
    data->Prepare();
    std::vector<int> fields;
    std::vector<int> kinds;
    for (const TQueryField& field : fields_) {
      const int no = data->GetFieldNo(field.name);
      if (no < 0 || data->DescribeField(no).hidden || data->DescribeField(no).name != field.name) return;
      fields.push_back(no);
      kinds.push_back(static_cast<int>(data->DescribeField(no).dataType));
    }
    if (fields.empty()) return;
    if (allColumns) {
      int visible = 0;
      for (const TDBFFieldDescription& d : data->Fields()) visible += d.hidden ? 0 : 1;
      if (visible != static_cast<int>(fields.size())) return;
    }
    data->Open();
    directFields_ = std::move(fields);
    directKinds_ = std::move(kinds);
    if (!value_) value_ = std::make_unique<DBFValue>();
    direct_ = std::move(data);
  } catch (const std::exception&) {
    // Anything unusual is left to the engine, which reports it properly.
    direct_.reset();
  }
}

bool TDBQuery::ReadDirectRow(std::vector<Cell>& row) {
  const size_t columns = fields_.size();
  if (row.size() != columns) row.resize(columns);
  DBFValue& v = *value_;
  char buf[32];
  bool errors = false;
  for (size_t c = 0; c < columns; ++c) {
    Cell& cell = row[c];
    cell.text.clear();
    cell.error.clear();
    const int64_t errorsBefore = direct_->DataErrorCount();
    direct_->GetFieldValue(directFields_[c], v);
    if (direct_->DataErrorCount() != errorsBefore) {
      // The value is null because it could not be read: keep why.
      cell.error = direct_->LastDataError();
      cell.errors = 1;
      errors = true;
    }
    const auto dataType = static_cast<TDBFFieldDataType>(directKinds_[c]);
    switch (v.kind) {
      case DBFValueKind::Null:
        cell.kind = CellKind::Null;
        break;
      case DBFValueKind::Integer:
        cell.kind = CellKind::Integer;
        cell.text.assign(buf, std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v.integer)).ptr);
        break;
      case DBFValueKind::Double:
        // The engine holds no NaN: it reads as null there, and so it does here.
        if (std::isnan(v.number)) {
          cell.kind = CellKind::Null;
          break;
        }
        // The engine receives whole numbers of 64-bit integer fields as integers.
        if (dataType == TDBFFieldDataType::Int64 && std::isfinite(v.number) && std::trunc(v.number) == v.number &&
            std::fabs(v.number) < 9.2e18) {
          cell.kind = CellKind::Integer;
          cell.text.assign(buf, std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v.number)).ptr);
        } else {
          cell.kind = CellKind::Float;
          AppendDouble(cell.text, v.number);
        }
        break;
      case DBFValueKind::Currency:
        cell.kind = CellKind::Float;
        AppendDouble(cell.text, static_cast<double>(v.integer) / 10000.0);
        break;
      case DBFValueKind::Boolean:
        cell.kind = CellKind::Integer;
        cell.text = fields_[c].type == TFieldType::ftBoolean ? (v.boolean ? "True" : "False")
                                                             : (v.boolean ? "1" : "0");
        break;
      case DBFValueKind::Date:
        cell.kind = CellKind::Text;
        cell.text = DBFDateText(v.integer);
        break;
      case DBFValueKind::DateTime:
        cell.kind = CellKind::Text;
        cell.text = DBFDateTimeText(v.integer);
        break;
      case DBFValueKind::Text:
        cell.kind = CellKind::Text;
        cell.text.assign(v.data);
        break;
      case DBFValueKind::Bytes:
        cell.kind = CellKind::Blob;
        cell.text.assign(v.data);
        break;
    }
  }
  return errors;
}

void TDBQuery::FetchBlock() {
  blockSize_ = 0;
  blockPos_ = 0;
  if (!direct_ && (!command_ || !command_->Prepared())) {
    stepDone_ = true;
    return;
  }
  while (!stepDone_ && blockSize_ < static_cast<size_t>(fetchRows_)) {
    if (blockErrors_.size() <= blockSize_) blockErrors_.resize(blockSize_ + 1);
    if (blockUnshown_.size() <= blockSize_) blockUnshown_.resize(blockSize_ + 1);
    blockUnshown_[blockSize_].clear();
    try {
      const bool row = direct_ ? direct_->Next() : command_->Next();
      if (!row) {
        stepDone_ = true;
        if (!direct_) {
          for (TDBFDataErrorNote& note : command_->TakeDataErrors()) {
            trailing_.push_back(TQueryDataError{-1, std::move(note.field), std::move(note.reason), note.count});
          }
        }
        break;
      }
      if (direct_) {
        blockErrors_[blockSize_] = ReadDirectRow(block_[blockSize_]) ? kRowWithDataErrors : kRowRead;
      } else {
        ReadRow(block_[blockSize_]);
        blockErrors_[blockSize_] =
            TakeEngineDataErrors(block_[blockSize_], blockUnshown_[blockSize_]) ? kRowWithDataErrors : kRowRead;
      }
    } catch (const std::exception& e) {
      // The record cannot be read: it stays in the result as a row whose values
      // raise the error, so that the reader reports it at its own row, in the
      // first block as in any other. Reading ends with it.
      stepDone_ = true;
      readError_ = e.what();
      blockErrors_[blockSize_] = kRowUnreadable;
    }
    ++blockSize_;
  }
}

void TDBQuery::Next() {
  if (!active_ || eof_) return;
  ++blockPos_;
  if (blockPos_ >= blockSize_) {
    FetchBlock();
    if (blockSize_ == 0) {
      eof_ = true;
      return;
    }
  }
  ++recNo_;
}

const TQueryField& TDBQuery::Field(int i) const {
  if (i < 0 || i >= FieldCount()) throw std::out_of_range("Field index out of range: " + std::to_string(i));
  return fields_[static_cast<size_t>(i)];
}

void TDBQuery::CheckColumn(int i) const {
  if (!active_) throw EDBAccessError("Query is not active");
  if (eof_) throw EDBAccessError("Query is end");
  if (i < 0 || i >= FieldCount()) throw std::out_of_range("Field index out of range: " + std::to_string(i));
  if (blockPos_ < blockErrors_.size() && blockErrors_[blockPos_] == kRowUnreadable) throw EDBAccessError(readError_);
}

bool TDBQuery::IsNull(int i) const {
  CheckColumn(i);
  return block_[blockPos_][static_cast<size_t>(i)].kind == CellKind::Null;
}

bool TDBQuery::IsBytes(int i) const {
  CheckColumn(i);
  return block_[blockPos_][static_cast<size_t>(i)].kind == CellKind::Blob;
}

std::string_view TDBQuery::Text(int i) const {
  CheckColumn(i);
  return block_[blockPos_][static_cast<size_t>(i)].text;
}

bool TDBQuery::RowHasDataErrors() const {
  return active_ && !eof_ && blockPos_ < blockErrors_.size() && blockErrors_[blockPos_] == kRowWithDataErrors;
}

std::string_view TDBQuery::DataError(int i) const {
  CheckColumn(i);
  if (blockPos_ >= blockErrors_.size() || blockErrors_[blockPos_] != kRowWithDataErrors) return {};
  return block_[blockPos_][static_cast<size_t>(i)].error;
}

bool TDBQuery::TakeEngineDataErrors(std::vector<Cell>& row, std::vector<TQueryDataError>& unshown) {
  for (Cell& cell : row) {
    cell.error.clear();
    cell.errors = 0;
  }
  std::vector<TDBFDataErrorNote> notes = command_->TakeDataErrors();
  for (TDBFDataErrorNote& note : notes) {
    // "<table>.<field>": a column of the row declared by a table and named as
    // the field shows it.
    const size_t dot = note.field.rfind('.');
    const std::string_view name =
        dot == std::string::npos ? std::string_view(note.field) : std::string_view(note.field).substr(dot + 1);
    int shownAt = -1;
    for (size_t c = 0; c < fields_.size() && shownAt < 0; ++c) {
      if (!fields_[c].declaredType.empty() && row[c].errors == 0 && EqualsIgnoreCase(fields_[c].name, name)) {
        shownAt = static_cast<int>(c);
      }
    }
    if (shownAt >= 0) {
      row[static_cast<size_t>(shownAt)].error = std::move(note.reason);
      row[static_cast<size_t>(shownAt)].errors = note.count;
    } else {
      unshown.push_back(TQueryDataError{-1, std::move(note.field), std::move(note.reason), note.count});
    }
  }
  return !notes.empty();
}

std::vector<TQueryDataError> TDBQuery::RowDataErrors() const {
  std::vector<TQueryDataError> errors;
  if (!RowHasDataErrors()) return errors;
  const std::vector<Cell>& row = block_[blockPos_];
  for (size_t c = 0; c < fields_.size(); ++c) {
    if (row[c].error.empty()) continue;
    errors.push_back(TQueryDataError{static_cast<int>(c), fields_[c].name, row[c].error, std::max<int64_t>(1, row[c].errors)});
  }
  if (blockPos_ < blockUnshown_.size()) {
    const auto& unshown = blockUnshown_[blockPos_];
    errors.insert(errors.end(), unshown.begin(), unshown.end());
  }
  return errors;
}

int64_t TDBQuery::CountRows() {
  const std::string sql = "select count(1) from (" + sql_ + "\n) a";
  std::unique_ptr<TDBFDirectCommand> command = connection_.NewCommand();
  command->Prepare(sql);
  if (!command->Prepared() || !command->Next()) return 0;
  return command->AsInteger(0);
}

}  // namespace velmora
