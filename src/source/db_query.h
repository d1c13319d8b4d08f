#pragma once

// TDBQuery: one statement on the source connection, read forward only. Rows
// are fetched in blocks of FetchRows() rows into buffers that keep their
// capacity, so reading a table of any size uses the same memory and allocates
// nothing per value once the first block is read.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_types.h"
#include "parsing/typed_value.h"

namespace velmora {

class TDBConnection;
class TDBFDirectCommand;

struct TQueryField {
  std::string name;
  // What the column holds: as the table declares it; for an expression
  // (`declared` false) the kind of its first value (Int64, Double, Blob, else
  // VarText), Unknown until that is read.
  TColumnType type = TColumnType::Unknown;
  bool declared = false;
};

class TDBQuery {
 public:
  explicit TDBQuery(TDBConnection& connection);
  ~TDBQuery();
  TDBQuery(const TDBQuery&) = delete;
  TDBQuery& operator=(const TDBQuery&) = delete;

  const std::string& Sql() const { return sql_; }
  void SetSql(std::string sql) { sql_ = std::move(sql); }
  // Reads one table straight from its file instead of running Sql(): the columns
  // named (every visible one with `allColumns`), then with `withDeleted` the
  // deletion column, the deleted records being rows too (TDBFDirectCommand::PrepareTable).
  void SetTable(std::string table, std::vector<std::string> columns, bool allColumns, bool withDeleted);
  int FetchRows() const { return fetchRows_; }
  void SetFetchRows(int rows) { fetchRows_ = rows > 0 ? rows : 1; }

  // Prepares the statement and reads the first block. Raises the engine's
  // error for a statement it cannot run.
  void Open();
  void Close();
  bool Active() const { return active_; }
  // Past the last row (or an empty result).
  bool Eof() const { return eof_; }
  // A record that cannot be read stays a row of the result whose values raise the
  // error (in the first block as in any other); it is the last row.
  void Next();
  // 1-based number of the current row; 0 when closed.
  int64_t RecNo() const { return recNo_; }

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const TQueryField& Field(int i) const;
  const std::vector<TQueryField>& Fields() const { return fields_; }

  // Current row. Text() is the value's text: numbers in decimal (doubles with
  // up to 15 significant digits, as users expect to see them), booleans as
  // "True"/"False", dates as the SQL layer writes them, text as UTF-8, bytes
  // as they are. A null value gives empty text. The text of a number, logical or
  // date is made when it is first asked for; until then the row holds only the
  // typed value.
  bool IsNull(int i) const;
  // The value is bytes (a binary field, or a memo whose contents the table
  // reader found to be bytes), whatever the column's type.
  bool IsBytes(int i) const;
  std::string_view Text(int i) const;
  // The value with its type: integers, doubles, logicals, dates and date-times
  // (milliseconds since 1970 UTC), currency (its exact decimal text), text and
  // bytes as the table holds them; a statement the SQL engine runs gives its
  // values by the engine's type, those of columns declared BOOLEAN, MONEY, DATE
  // or DATETIME as such. `data` stays valid until the query moves.
  TypedValue Typed(int i) const;
  // Appends the text Text(i) gives for `value`, a value Typed(i) gave (also after the
  // query moved on).
  void AppendText(int i, const TypedValue& value, std::string& out) const;
  // Values of the current row that the table holds but that could not be read
  // (a memo past its file, an undecodable date ...): they are null, and
  // DataError(i) says why (empty for a value read well). RowDataErrors lists
  // them by field, also those the SQL engine read into an expression or a
  // condition, which no column of the row shows.
  bool RowHasDataErrors() const;
  std::string_view DataError(int i) const;
  std::vector<TDataErrorNote> RowDataErrors() const;
  // What the engine could not read after the last row it gave (in records a
  // condition then rejected): known once Eof() is true.
  const std::vector<TDataErrorNote>& TrailingDataErrors() const { return trailing_; }

  // The query reads a table straight from its file (SetTable).
  bool ReadsTableDirectly() const;

  // Rows held in the current block (the first FetchRows() rows after Open).
  int64_t BufferedRows() const { return static_cast<int64_t>(blockSize_); }

  // Rows of the result, counted with "select count(1) from (<sql>) a"; those of a
  // table read straight from its file by a pass over the table.
  int64_t CountRows();

 private:
  // What goes with one value of a row of the block. The value itself is held
  // typed in blockValues_ (as the table layer decoded it; from the engine by the
  // engine's type, with logicals, currency and dates of declared columns put back
  // in their kinds); `text` is made on demand.
  struct Cell {
    mutable std::string text;
    mutable bool textReady = false;
    std::string error;   // why a value of the table could not be read; empty when read
    int64_t errors = 0;  // how many values of the field that were (1 but for expressions)
  };
  // What a declared column type restores of an engine value.
  enum class Restore : uint8_t { None, Boolean, Currency, Date };

  // A new command, prepared to run Sql() or to read the table.
  std::unique_ptr<TDBFDirectCommand> PreparedCommand() const;
  void FetchBlock();
  void ReadEngineRow(std::vector<DBFValue>& values, std::vector<Cell>& row);
  void ReadEngineValue(int column, DBFValue& value, Cell& cell);
  // Takes what the table layer could not read for the row just stepped to (whose
  // cells start without errors): onto the column that shows the field, else into
  // `unshown`. True when anything was.
  bool TakeEngineDataErrors(std::vector<Cell>& row, std::vector<TDataErrorNote>& unshown);
  void CheckColumn(int i) const;
  // The current row's value of column i (checked as CheckColumn does).
  const DBFValue& ValueAt(int i) const;

  TDBConnection& connection_;
  std::string sql_;
  struct TableRead {
    std::string table;
    std::vector<std::string> columns;
    bool allColumns = false;
    bool withDeleted = false;
  };
  std::unique_ptr<TableRead> table_;  // set when the query reads a table straight
  int fetchRows_ = 50;
  std::unique_ptr<TDBFDirectCommand> command_;
  std::vector<Restore> restore_;
  bool active_ = false;
  bool eof_ = true;
  bool stepDone_ = false;
  int64_t recNo_ = 0;
  std::vector<TQueryField> fields_;
  std::vector<std::vector<Cell>> block_;
  // The values of the rows of the block; rows read straight from the table are
  // decoded into them by the command.
  std::vector<std::vector<DBFValue>> blockValues_;
  // Per row of the block: read, read with values that could not be read, or a record
  // that could not be read at all (its values raise readError_).
  std::vector<uint8_t> blockErrors_;
  // Per row of the block: values no column shows.
  std::vector<std::vector<TDataErrorNote>> blockUnshown_;
  std::vector<TDataErrorNote> trailing_;
  std::string readError_;
  size_t blockSize_ = 0;
  size_t blockPos_ = 0;
};

}  // namespace velmora
