#include "source/db_query.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "dbf/dbf_engine.h"
#include "source/db_connection.h"

namespace velmora {

namespace {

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
  command_.reset();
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
  active_ = true;
  FetchBlock();
  // Expressions have no declared type: the first row's value kind names it.
  for (int i = 0; i < columns; ++i) {
    if (fields_[i].type != TFieldType::ftUnknown) continue;
    CellKind kind = blockSize_ > 0 ? block_[0][i].kind : CellKind::Null;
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

void TDBQuery::FetchBlock() {
  blockSize_ = 0;
  blockPos_ = 0;
  if (!command_ || !command_->Prepared()) {
    stepDone_ = true;
    return;
  }
  while (!stepDone_ && blockSize_ < static_cast<size_t>(fetchRows_)) {
    bool row = false;
    try {
      row = command_->Next();
    } catch (...) {
      stepDone_ = true;
      throw;
    }
    if (!row) {
      stepDone_ = true;
      break;
    }
    ReadRow(block_[blockSize_]);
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
}

bool TDBQuery::IsNull(int i) const {
  CheckColumn(i);
  return block_[blockPos_][static_cast<size_t>(i)].kind == CellKind::Null;
}

std::string_view TDBQuery::Text(int i) const {
  CheckColumn(i);
  return block_[blockPos_][static_cast<size_t>(i)].text;
}

int64_t TDBQuery::CountRows() {
  const std::string sql = "select count(1) from (" + sql_ + "\n) a";
  std::unique_ptr<TDBFDirectCommand> command = connection_.NewCommand();
  command->Prepare(sql);
  if (!command->Prepared() || !command->Next()) return 0;
  return command->AsInteger(0);
}

}  // namespace velmora
