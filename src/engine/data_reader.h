#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_types.h"
#include "parsing/typed_value.h"

namespace velmora {

// A forward cursor over source rows. Values are delivered as text and, for
// columns whose type the source declares, also typed (GetTypedValue); they are
// addressed by a 0-based column index; rows are numbered from 1.
//
// A value returned by Value or FilteredValue stays valid until the cursor
// moves (Next, GotoIndex, Close) or the same column is asked for again, so a
// reader can hand out views of its own buffers without copying them.
//
// What the engine relies on from a concrete reader:
//  - Open leaves RowIndex at 1 with the cursor on the first row and makes
//    RecordCount valid (-1 when the reader cannot count); NotEof is false at
//    once for an empty result.
//  - Next adds exactly 1 to RowIndex per call, also when it steps past the
//    last row; GotoIndex(n) only steps forward and stops at the end.
//  - ColumnName, Value and FilteredValue accept 0..ColumnCount()-1 and raise an
//    exception with a message when a value cannot be read.
//  - Close may be called on a reader that was never opened.
class TDataReader {
 public:
  TDataReader() = default;
  virtual ~TDataReader() = default;
  TDataReader(const TDataReader&) = delete;
  TDataReader& operator=(const TDataReader&) = delete;

  virtual int RowIndex();
  // " Row <n>" (with the leading blank); used in messages.
  virtual std::string PositionText();
  // Whether a bad-record file made from this reader's columns starts with a
  // header line of column names.
  virtual bool HeaderFlag();
  virtual std::string Info();
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void OpenAll();
  virtual void OpenFirst(int n);
  virtual void GotoIndex(int n) = 0;
  virtual bool NotEof() = 0;
  virtual void Next() = 0;
  virtual std::string ColumnName(int i) = 0;
  virtual std::string_view Value(int i) = 0;
  // The value as the conversion takes it; a reader may put something in
  // place of the value itself (the path of an unloaded large field).
  virtual std::string_view FilteredValue(int i);
  // The value of column i in the current row is bytes, which Value gives as
  // upper-case hex digits.
  virtual bool IsBinaryValue(int /*i*/) { return false; }
  // Whether column i hands on typed values: true for columns whose type the
  // source declares (a table's columns), false for columns whose kind is to be
  // detected from their text (query expressions, text sources). By default false.
  virtual bool HasTypedValue(int /*i*/) { return false; }
  // The value of column i in the current row with its type (null, 64-bit
  // integer, double, boolean, date-time in milliseconds since 1970 UTC, text,
  // bytes, currency as its exact decimal text), without making text of it. Its
  // `data` stays valid as long as Value(i) would. By default the text of
  // Value(i) (null when empty).
  virtual TypedValue GetTypedValue(int i);
  // Appends to `out` the text Value(i) gives for `value`, a value GetTypedValue(i) gave
  // (kept by a writer after the cursor moved on: the bad-record line of a row refused
  // later is made from it). By default the plain text of the value.
  virtual void AppendValueText(int i, const TypedValue& value, std::string& out);
  virtual int RecordCount() = 0;
  virtual int ColumnCount() = 0;
  // Values of the current row that the source holds but could not read: they
  // are given as empty text, and DataError(i) says why (empty for a value read
  // well). RowHasDataErrors is the cheap test made for every row.
  virtual bool RowHasDataErrors() { return false; }
  virtual std::string_view DataError(int /*i*/) { return {}; }
  // Every field of the current row with such values, also those a query read
  // into an expression that no column shows. By default the columns whose
  // DataError is not empty.
  virtual std::vector<TDataErrorNote> RowDataErrors();
  // Such values met after the last row (a query's condition read them in
  // records it then rejected); asked once the reader is at its end.
  virtual std::vector<TDataErrorNote> TrailingDataErrors() { return {}; }
  // Whether a row with such a value is refused whole (else the value is null).
  virtual bool RefusesRowsWithDataErrors() { return false; }
  // The field that marks a row the source holds as deleted; empty when the reader gives
  // live rows only. RowDeleted tells whether the current row is such a row.
  virtual std::string DeletedField() { return {}; }
  virtual bool RowDeleted() { return false; }
  // True when RecordCount is not to be trusted: the record loop then neither
  // positions on row 1 nor stops at the count.
  virtual bool IsRecordCountUnknown();
  virtual std::string Description() = 0;
  // Full path of the bad-record file for this source.
  virtual std::string BadFileName() = 0;

  // Name used in Info lines; concrete readers return their class name.
  virtual std::string ClassName() const { return "TDataReader"; }

 protected:
  bool headerFlag_ = false;
  int rowIndex_ = 0;
};

// Forwards every operation to an inner reader, which it never owns.
class TFilterDataReader : public TDataReader {
 public:
  explicit TFilterDataReader(TDataReader& inner) : inner_(&inner) {}

  int RowIndex() override { return inner_->RowIndex(); }
  std::string PositionText() override { return inner_->PositionText(); }
  bool HeaderFlag() override { return inner_->HeaderFlag(); }
  std::string Info() override;
  void Open() override { inner_->Open(); }
  void Close() override { inner_->Close(); }
  void GotoIndex(int n) override { inner_->GotoIndex(n); }
  bool NotEof() override { return inner_->NotEof(); }
  void Next() override { inner_->Next(); }
  std::string ColumnName(int i) override { return inner_->ColumnName(i); }
  std::string_view Value(int i) override { return inner_->Value(i); }
  std::string_view FilteredValue(int i) override { return inner_->FilteredValue(i); }
  bool IsBinaryValue(int i) override { return inner_->IsBinaryValue(i); }
  bool HasTypedValue(int i) override { return inner_->HasTypedValue(i); }
  TypedValue GetTypedValue(int i) override { return inner_->GetTypedValue(i); }
  void AppendValueText(int i, const TypedValue& value, std::string& out) override {
    inner_->AppendValueText(i, value, out);
  }
  int RecordCount() override { return inner_->RecordCount(); }
  int ColumnCount() override { return inner_->ColumnCount(); }
  bool RowHasDataErrors() override { return inner_->RowHasDataErrors(); }
  std::string_view DataError(int i) override { return inner_->DataError(i); }
  std::vector<TDataErrorNote> RowDataErrors() override { return inner_->RowDataErrors(); }
  std::vector<TDataErrorNote> TrailingDataErrors() override { return inner_->TrailingDataErrors(); }
  bool RefusesRowsWithDataErrors() override { return inner_->RefusesRowsWithDataErrors(); }
  std::string DeletedField() override { return inner_->DeletedField(); }
  bool RowDeleted() override { return inner_->RowDeleted(); }
  // Forwarded: a filter does not make an untrusted count trustworthy.
  bool IsRecordCountUnknown() override { return inner_->IsRecordCountUnknown(); }
  std::string Description() override { return inner_->Description(); }
  std::string BadFileName() override { return inner_->BadFileName(); }
  std::string ClassName() const override { return "TFilterDataReader"; }

  TDataReader& Inner() { return *inner_; }

 protected:
  TDataReader* inner_;
};

// Exposes a chosen subset and order of the inner reader's columns. Entry i of
// the list is the decimal text of the inner column that supplies output
// column i; "-1" marks an output column without a source column (empty name
// and value). The list is parsed once; an entry that is not a decimal integer
// raises the integer parser's error whenever its column is used.
class TPartColumnDataReader : public TFilterDataReader {
 public:
  TPartColumnDataReader(TDataReader& inner, const std::vector<std::string>& columnIndexList);

  std::string ColumnName(int i) override;
  std::string_view Value(int i) override;
  std::string_view FilteredValue(int i) override;
  bool IsBinaryValue(int i) override;
  // A column without a source column has no typed value (its text is empty).
  bool HasTypedValue(int i) override;
  TypedValue GetTypedValue(int i) override;
  void AppendValueText(int i, const TypedValue& value, std::string& out) override;
  std::string_view DataError(int i) override;
  // The inner reader's, on the columns shown here; a value of an inner column
  // that is not shown is not converted and not reported.
  std::vector<TDataErrorNote> RowDataErrors() override;
  int ColumnCount() override { return static_cast<int>(map_.size()); }
  std::string ClassName() const override { return "TPartColumnDataReader"; }

 private:
  int SourceColumn(int i) const;

  std::vector<std::string> texts_;
  std::vector<int> map_;
  std::vector<bool> valid_;
};

// Exposes a window of the inner reader's rows: inner row firstRow becomes row
// 1, and at most rowLimit rows are reported. NotEof, Next and PositionText
// are forwarded, so messages name the absolute source row; the record loop
// stops when RowIndex passes RecordCount.
class TPartRowDataReader : public TFilterDataReader {
 public:
  TPartRowDataReader(TDataReader& inner, int firstRow, int rowLimit)
      : TFilterDataReader(inner), firstRow_(firstRow), rowLimit_(rowLimit) {}

  int RowIndex() override;
  void GotoIndex(int n) override;
  // Inner count minus the skipped rows, at most the limit, at least 0. An
  // inner reader that cannot count (-1 or IsRecordCountUnknown) gives the
  // limit, so the window is still applied and the rows still read.
  int RecordCount() override;
  // The window always has a count the loop can stop at.
  bool IsRecordCountUnknown() override { return false; }
  std::string ClassName() const override { return "TPartRowDataReader"; }

  int FirstRow() const { return firstRow_; }
  int RowLimit() const { return rowLimit_; }

 private:
  int firstRow_;
  int rowLimit_;
};

// Creates and owns the current column wrapper of a source.
class TPartColumnDataReaderAdapter {
 public:
  TDataReader& CreateReader(TDataReader& inner, const std::vector<std::string>& columnIndexList);
  TPartColumnDataReader* Current() { return reader_.get(); }

 private:
  std::unique_ptr<TPartColumnDataReader> reader_;
};

}  // namespace velmora
