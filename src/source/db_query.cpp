/*
 * Reads a statement, or one table straight from its file, forward only through a
 * TDBFDirectCommand, one block of rows at a time. Open resets the state, prepares a command, takes
 * the column names and types and a restore rule per column, then reads the first block. FetchBlock
 * fills the parallel per-row buffers (cells, typed values, row status, unshown errors) up to
 * fetchRows_ rows, and Next walks blockPos_ and refetches when the block is spent. Every value
 * accessor goes through CheckColumn, which raises the stored read error on an unreadable row.
 * Engine data errors go onto the column that shows the field, or are kept with the row as unshown.
 */
#include "source/db_query.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "dbf/dbf_engine.h"
#include "dbf/dbf_vtab.h"
#include "platform/string_util.h"
#include "source/db_connection.h"

namespace velmora {

namespace {

// What blockErrors_ says of a row.
constexpr uint8_t kRowRead = 0;
// The step succeeded, but the table layer reported values it could not read.
constexpr uint8_t kRowWithDataErrors = 1;
// The step threw; this is the last row, and CheckColumn raises readError_ for each of its values.
constexpr uint8_t kRowUnreadable = 2;

}  // namespace

TDBQuery::TDBQuery(TDBConnection& connection) : connection_(connection) {}

TDBQuery::~TDBQuery() { Close(); }

// Only reading state is reset: block_, blockValues_, blockErrors_ and blockUnshown_ keep their
// size for reuse, and sql_, table_ and fetchRows_ stay so that Open can run again.
void TDBQuery::Close() {
  readError_.clear();
  trailing_.clear();
  command_.reset();
  restore_.clear();
  active_ = false;
  eof_ = true;
  stepDone_ = false;
  recNo_ = 0;
  blockSize_ = 0;
  blockPos_ = 0;
  fields_.clear();
}

void TDBQuery::SetTable(std::string table, std::vector<std::string> columns, bool allColumns, bool withDeleted) {
  // Close leaves table_ in place, so once this is called, Open and CountRows read the table
  // instead of Sql().
  table_ = std::make_unique<TableRead>(TableRead{std::move(table), std::move(columns), allColumns, withDeleted});
}

// Each call makes a fresh command, so CountRows can use it without disturbing command_.
std::unique_ptr<TDBFDirectCommand> TDBQuery::PreparedCommand() const {
  std::unique_ptr<TDBFDirectCommand> command = connection_.NewCommand();
  if (table_) {
    command->PrepareTable(table_->table, table_->columns, table_->allColumns, table_->withDeleted);
  } else {
    command->Prepare(sql_);
  }
  return command;
}

void TDBQuery::Open() {
  Close();
  command_ = PreparedCommand();
  // An unprepared command gives zero columns, and FetchBlock then reads nothing, so Open leaves an
  // active, empty result with Eof true and RecNo 0.
  const int columns = command_->Prepared() ? command_->ColumnCount() : 0;
  fields_.resize(static_cast<size_t>(columns));
  restore_.assign(static_cast<size_t>(columns), Restore::None);
  for (int i = 0; i < columns; ++i) {
    TQueryField& field = fields_[static_cast<size_t>(i)];
    field.name = command_->ColumnName(i);
    field.type = command_->ColumnType(i);
    field.declared = field.type != TColumnType::Unknown;
    // Boolean turns engine integers back into logicals, Currency turns doubles into amounts, and
    // Date (for DATE and DATETIME) turns parsable text into milliseconds.
    restore_[static_cast<size_t>(i)] = field.type == TColumnType::Boolean    ? Restore::Boolean
                                       : field.type == TColumnType::Currency ? Restore::Currency
                                       : field.type == TColumnType::Date || field.type == TColumnType::DateTime
                                           ? Restore::Date
                                           : Restore::None;
  }
  // The buffers only grow, so lowering FetchRows leaves spare rows unused rather than freeing
  // them.
  if (block_.size() < static_cast<size_t>(fetchRows_)) block_.resize(static_cast<size_t>(fetchRows_));
  if (blockValues_.size() < static_cast<size_t>(fetchRows_)) blockValues_.resize(static_cast<size_t>(fetchRows_));
  active_ = true;
  // The first block is read before typing undeclared columns, because their type comes from the
  // first row's values.
  FetchBlock();
  // Expressions have no declared type: the first row's value kind names it.
  const bool firstRowRead = blockSize_ > 0 && blockErrors_[0] != kRowUnreadable;
  for (int i = 0; i < columns; ++i) {
    if (fields_[i].declared) continue;
    const DBFValueKind kind = firstRowRead ? blockValues_[0][i].kind : DBFValueKind::Null;
    fields_[i].type = kind == DBFValueKind::Integer ? TColumnType::Int64
                      : kind == DBFValueKind::Double ? TColumnType::Double
                      : kind == DBFValueKind::Bytes  ? TColumnType::Blob
                                                     : TColumnType::VarText;
  }
  // recNo_ counts from 1 for the first row; an empty result stays at 0.
  eof_ = blockSize_ == 0;
  recNo_ = eof_ ? 0 : 1;
}

bool TDBQuery::ReadsTableDirectly() const { return command_ && command_->ReadsStraight(); }

// `row` must already be sized to the column count; FetchBlock sizes it before the step.
void TDBQuery::ReadEngineRow(std::vector<DBFValue>& values, std::vector<Cell>& row) {
  const size_t columns = fields_.size();
  if (values.size() != columns) values.resize(columns);
  for (size_t c = 0; c < columns; ++c) ReadEngineValue(static_cast<int>(c), values[c], row[c]);
}

void TDBQuery::ReadEngineValue(int column, DBFValue& value, Cell& cell) {
  TDBFDirectCommand& command = *command_;
  const Restore restore = restore_[static_cast<size_t>(column)];
  switch (command.ValueType(column)) {
    case TDBFSQLValueType::Null:
      value.kind = DBFValueKind::Null;
      return;
    case TDBFSQLValueType::Integer:
      value.integer = command.AsInteger(column);
      // A declared BOOLEAN column comes back from the engine as an integer; any nonzero value is
      // true.
      if (restore == Restore::Boolean) {
        value.kind = DBFValueKind::Boolean;
        value.boolean = value.integer != 0;
      } else {
        value.kind = DBFValueKind::Integer;
      }
      return;
    case TDBFSQLValueType::Float:
      value.number = command.AsDouble(column);
      value.kind = DBFValueKind::Double;
      // The engine holds an amount as a double: whole ten-thousandths within the
      // range a double keeps exactly are the amount the table holds.
      if (restore == Restore::Currency && std::fabs(value.number) < 9e11) {
        value.kind = DBFValueKind::Currency;
        value.integer = std::llround(value.number * 10000.0);
        value.data = CurrencyToText(value.integer);
      }
      return;
    case TDBFSQLValueType::Blob: {
      value.kind = DBFValueKind::Bytes;
      const std::string_view data = command.AsBlob(column);
      value.data.assign(data.data(), data.size());
      return;
    }
    case TDBFSQLValueType::Text: {
      const std::string_view data = command.AsText(column);
      if (restore == Restore::Date) {
        // A parsed text of ten characters or fewer is a bare date and gives Date, and a longer one
        // gives DateTime. The cell's text is filled here so that Text() shows the engine's own
        // text. Text that does not parse falls through to plain Text.
        if (const auto millis = DBFMillisOfText(data)) {
          // The engine's text stays the value's text.
          value.kind = data.size() > 10 ? DBFValueKind::DateTime : DBFValueKind::Date;
          value.integer = *millis;
          cell.text.assign(data.data(), data.size());
          cell.textReady = true;
          return;
        }
      }
      value.kind = DBFValueKind::Text;
      value.data.assign(data.data(), data.size());
      return;
    }
  }
}

// blockErrors_ and blockUnshown_ grow one slot at a time, so they can be shorter than block_; the
// readers check blockPos_ against their size.
void TDBQuery::FetchBlock() {
  blockSize_ = 0;
  blockPos_ = 0;
  if (!command_ || !command_->Prepared()) {
    stepDone_ = true;
    return;
  }
  while (!stepDone_ && blockSize_ < static_cast<size_t>(fetchRows_)) {
    if (blockErrors_.size() <= blockSize_) blockErrors_.resize(blockSize_ + 1);
    if (blockUnshown_.size() <= blockSize_) blockUnshown_.resize(blockSize_ + 1);
    blockUnshown_[blockSize_].clear();
    try {
      std::vector<Cell>& row = block_[blockSize_];
      if (row.size() != fields_.size()) row.resize(fields_.size());
      for (Cell& cell : row) {
        cell.textReady = false;
        cell.error.clear();
        cell.errors = 0;
      }
      std::vector<DBFValue>& values = blockValues_[blockSize_];
      // This is asked before Next: when it is true, the command decodes the record into `values`
      // itself and ReadEngineRow is skipped.
      const bool straight = command_->DecodeStraightInto(&values);
      // The data errors of the final, rowless step belong to records that no row shows, so they go
      // to trailing_. The break skips ++blockSize_, so this slot is not counted.
      if (!command_->Next()) {
        stepDone_ = true;
        for (TDataErrorNote& note : command_->TakeDataErrors()) trailing_.push_back(std::move(note));
        break;
      }
      if (!straight) ReadEngineRow(values, row);
      // The errors are taken right after the step, so they belong to this row and not to the next
      // one.
      blockErrors_[blockSize_] = TakeEngineDataErrors(row, blockUnshown_[blockSize_]) ? kRowWithDataErrors : kRowRead;
    } catch (const std::exception& e) {
      // The record cannot be read: it stays in the result as a row whose values
      // raise the error, so that the reader reports it at its own row, in the
      // first block as in any other. Reading ends with it.
      stepDone_ = true;
      readError_ = e.what();
      // The slot is still counted by the ++blockSize_ below, so the unreadable record appears as a
      // row. stepDone_ makes the next FetchBlock return empty.
      blockErrors_[blockSize_] = kRowUnreadable;
    }
    ++blockSize_;
  }
}

// Once stepDone_ is set, FetchBlock yields no rows, so Eof becomes true. recNo_ keeps the number
// of the last row.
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
  // A row past blockErrors_ has no status, so it is treated as readable here.
  if (blockPos_ < blockErrors_.size() && blockErrors_[blockPos_] == kRowUnreadable) throw EDBAccessError(readError_);
}

const DBFValue& TDBQuery::ValueAt(int i) const {
  CheckColumn(i);
  return blockValues_[blockPos_][static_cast<size_t>(i)];
}

bool TDBQuery::IsNull(int i) const { return ValueAt(i).kind == DBFValueKind::Null; }

bool TDBQuery::IsBytes(int i) const { return ValueAt(i).kind == DBFValueKind::Bytes; }

// Text and bytes point straight at the value's data without a copy. Other kinds are formatted once
// into the mutable cell and reused until the block is refilled.
std::string_view TDBQuery::Text(int i) const {
  const DBFValue& value = ValueAt(i);
  const Cell& cell = block_[blockPos_][static_cast<size_t>(i)];
  switch (value.kind) {
    case DBFValueKind::Null:
      return {};
    case DBFValueKind::Text:
    case DBFValueKind::Bytes:
      return value.data;
    default:
      break;
  }
  if (cell.textReady) return cell.text;
  cell.text.clear();
  AppendText(i, Typed(i), cell.text);
  cell.textReady = true;
  return cell.text;
}

void TDBQuery::AppendText(int i, const TypedValue& value, std::string& out) const {
  switch (value.kind) {
    case TypedValue::Kind::Boolean:
      // A logical shows as a word in a column declared BOOLEAN, else as the engine's 1 or 0.
      if (Field(i).type == TColumnType::Boolean) break;
      out += value.boolean ? "1" : "0";
      return;
    case TypedValue::Kind::DateTime: {
      // The column's declared type says whether its values carry a time.
      DBFValue date;
      // A DATE column shows no time even when the engine gave a DateTime value, and any other
      // column type keeps the time.
      date.kind = Field(i).type == TColumnType::Date ? DBFValueKind::Date : DBFValueKind::DateTime;
      date.integer = value.integer;
      char buf[32];
      out.append(DBFSQLText(date, buf));
      return;
    }
    default:
      break;
  }
  AppendTypedValueText(value, out);
}

TypedValue TDBQuery::Typed(int i) const {
  const DBFValue& value = ValueAt(i);
  switch (value.kind) {
    case DBFValueKind::Null:
      return TypedValue::Null();
    case DBFValueKind::Integer:
      return TypedValue::Int64(value.integer);
    case DBFValueKind::Double:
      return TypedValue::Double(value.number);
    case DBFValueKind::Currency:
      // The exact decimal text is passed together with the double.
      return TypedValue::Currency(value.data, value.number);
    case DBFValueKind::Boolean:
      return TypedValue::Boolean(value.boolean);
    case DBFValueKind::Date:
    case DBFValueKind::DateTime:
      return TypedValue::DateTime(value.integer);
    case DBFValueKind::Text:
      return TypedValue::Text(value.data);
    case DBFValueKind::Bytes:
      return TypedValue::Bytes(value.data);
  }
  // This is reached only for a kind the switch does not list.
  return TypedValue::Null();
}

bool TDBQuery::RowHasDataErrors() const {
  return active_ && !eof_ && blockPos_ < blockErrors_.size() && blockErrors_[blockPos_] == kRowWithDataErrors;
}

std::string_view TDBQuery::DataError(int i) const {
  CheckColumn(i);
  // Only a row flagged kRowWithDataErrors carries cell errors; otherwise the cells' text is
  // ignored.
  if (blockPos_ >= blockErrors_.size() || blockErrors_[blockPos_] != kRowWithDataErrors) return {};
  return block_[blockPos_][static_cast<size_t>(i)].error;
}

bool TDBQuery::TakeEngineDataErrors(std::vector<Cell>& row, std::vector<TDataErrorNote>& unshown) {
  if (!command_->HasDataErrors()) return false;
  std::vector<TDataErrorNote> notes = command_->TakeDataErrors();
  for (TDataErrorNote& note : notes) {
    // "<table>.<field>": a column of the row declared by a table and named as
    // the field shows it.
    const size_t dot = note.field.rfind('.');
    const std::string_view name =
        dot == std::string::npos ? std::string_view(note.field) : std::string_view(note.field).substr(dot + 1);
    int shownAt = -1;
    for (size_t c = 0; c < fields_.size() && shownAt < 0; ++c) {
      // The match ignores case, skips expressions and skips cells that already hold an error, so
      // two notes with the same name land on two such columns in order.
      if (fields_[c].declared && row[c].errors == 0 && EqualsIgnoreCase(fields_[c].name, name)) {
        shownAt = static_cast<int>(c);
      }
    }
    if (shownAt >= 0) {
      row[static_cast<size_t>(shownAt)].error = std::move(note.reason);
      row[static_cast<size_t>(shownAt)].errors = note.count;
    } else {
      unshown.push_back(std::move(note));
    }
  }
  // This is true even when every note went to `unshown`, so the row is still flagged.
  return !notes.empty();
}

std::vector<TDataErrorNote> TDBQuery::RowDataErrors() const {
  std::vector<TDataErrorNote> errors;
  if (!RowHasDataErrors()) return errors;
  const std::vector<Cell>& row = block_[blockPos_];
  for (size_t c = 0; c < fields_.size(); ++c) {
    if (row[c].error.empty()) continue;
    // A count of 0 is reported as 1.
    errors.push_back(TDataErrorNote{static_cast<int>(c), fields_[c].name, row[c].error, std::max<int64_t>(1, row[c].errors)});
  }
  if (blockPos_ < blockUnshown_.size()) {
    const auto& unshown = blockUnshown_[blockPos_];
    errors.insert(errors.end(), unshown.begin(), unshown.end());
  }
  return errors;
}

int64_t TDBQuery::CountRows() {
  // For a direct table read, a fresh command counts the table's rows in its own pass.
  if (table_) return PreparedCommand()->CountTableRows();
  // The newline before ")" keeps a trailing "--" comment in sql_ from swallowing the closing
  // parenthesis.
  const std::string sql = "select count(1) from (" + sql_ + "\n) a";
  std::unique_ptr<TDBFDirectCommand> command = connection_.NewCommand();
  command->Prepare(sql);
  // An unprepared count statement or a rowless count gives 0.
  if (!command->Prepared() || !command->Next()) return 0;
  return command->AsInteger(0);
}

}  // namespace velmora
