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

void TDBQuery::ReadDirectRow(std::vector<Cell>& row) {
  const size_t columns = fields_.size();
  if (row.size() != columns) row.resize(columns);
  DBFValue& v = *value_;
  char buf[32];
  for (size_t c = 0; c < columns; ++c) {
    Cell& cell = row[c];
    cell.text.clear();
    direct_->GetFieldValue(directFields_[c], v);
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
}

void TDBQuery::FetchBlock() {
  blockSize_ = 0;
  blockPos_ = 0;
  if (direct_) {
    while (!stepDone_ && blockSize_ < static_cast<size_t>(fetchRows_)) {
      bool row = false;
      try {
        row = direct_->Next();
      } catch (...) {
        stepDone_ = true;
        throw;
      }
      if (!row) {
        stepDone_ = true;
        break;
      }
      ReadDirectRow(block_[blockSize_]);
      ++blockSize_;
    }
    return;
  }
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

bool TDBQuery::IsBytes(int i) const {
  CheckColumn(i);
  return block_[blockPos_][static_cast<size_t>(i)].kind == CellKind::Blob;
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
