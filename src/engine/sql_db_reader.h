#pragma once

// TSqlDBReader: runs one SQL statement on the source connection and delivers
// its rows as text and as typed values, fetching them in blocks of FetchRows()
// rows.

#include <memory>
#include <string>

#include "engine/db_reader.h"

namespace velmora {

class TDBConnection;
class TDBHelper;
class TDBQuery;

class TSqlDBReader : public TDBReader {
 public:
  TSqlDBReader();
  ~TSqlDBReader() override;

  // Opens Sql(): column names (when not yet known), record count, row 1.
  // A statement error is logged ("Script Error: ", and "Run sql error: " on
  // the "cmdline" logger) and raised.
  void Open() override;
  void Close() override;
  // A table source opens only the first n rows' worth: RecordCount() then
  // tells how many of the first n rows exist. A query source opens fully.
  void OpenFirst(int n) override;
  void GotoIndex(int n) override;
  bool NotEof() override;
  void Next() override;
  std::string ColumnName(int i) override;
  // Bytes fields and binary large objects as upper-case hex digits; every
  // other value as its text.
  std::string_view Value(int i) override;
  // Large objects go to files of their own when the large-object settings
  // say so; the value is then the file's path.
  std::string_view FilteredValue(int i) override;
  bool IsBinaryValue(int i) override;
  // Columns the statement's table declares with a type that decides the stored
  // kind (text, integer, floating, currency, logical, date, date-time, binary);
  // not expressions, and not large objects unloaded to files of their own.
  bool HasTypedValue(int i) override;
  // The query's typed value: numbers, logicals, dates as milliseconds and
  // currency as read, binary values as their bytes (Value gives them as hex).
  TypedValue GetTypedValue(int i) override;
  void AppendValueText(int i, const TypedValue& value, std::string& out) override;
  bool RowHasDataErrors() override;
  std::string_view DataError(int i) override;
  std::vector<TDataErrorNote> RowDataErrors() override;
  std::vector<TDataErrorNote> TrailingDataErrors() override;
  // As the connection's DataErrors setting says.
  bool RefusesRowsWithDataErrors() override;
  std::string ClassName() const override { return "TSqlDBReader"; }

  // The statement's last column tells whether a row is deleted (1) and is not one of the
  // reader's columns; such rows are marked in the field `name`. Empty: no such column.
  void SetDeletedField(std::string name) { deletedField_ = std::move(name); }
  std::string DeletedField() override { return deletedField_; }
  bool RowDeleted() override;
  void SetFetchRows(int n) { fetchRows_ = n; }
  int FetchRows() const { return fetchRows_; }
  void ComputeRecordCount();
  // The connection is shared and never closed by the reader.
  void SetConnection(TDBConnection& connection);

  TDBQuery* Query() { return query_.get(); }

 protected:
  // Sets what a new query runs: the statement `sql`.
  virtual void PrepareQuery(TDBQuery& query, const std::string& sql);

 private:
  void OpenQuery(const std::string& sql);
  void FillColumnNames();
  std::string_view ValueText(int i);
  std::string SaveLargeObject(int i);

  TDBConnection* connection_ = nullptr;
  std::unique_ptr<TDBQuery> query_;
  std::unique_ptr<TDBHelper> dbHelper_;
  int fetchRows_ = 50;
  bool countRecords_ = true;
  std::string scratch_;
  std::string deletedField_;
};

}  // namespace velmora
