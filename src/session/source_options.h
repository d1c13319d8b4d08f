#pragma once

// TSourceOptions: the options of one source item (a table or the query), with
// its column selection, its reader and the structure and sample read from it.
// The concrete sources (tables, the query) derive from it and supply the
// reader, the structure and the SQL (CreateReader, CreateTableStruct,
// ConfigureReader, ConfigureStructureReader, FillTableStruct, SourceText).
//
// Session keys, in this order: Columns (selected positions, 1-based, joined
// with "|"), SelectedColumnNames (names joined with "|"), MapColumns ("1"/"0").

#include <memory>
#include <string>
#include <vector>

#include "engine/convert_item.h"
#include "engine/data_reader.h"
#include "parsing/table_struct.h"
#include "session/data_convert_model.h"

namespace velmora {

template <typename G>
struct OptionKey;

// "a|b" of a list, and the list of such a text: the whole text is trimmed, the
// parts are not, empty parts are kept; an empty text gives an empty list.
std::string JoinBar(const std::vector<std::string>& parts);
std::vector<std::string> SplitBar(const std::string& text);
// Positions as written under "Columns" (each plus one) and read back (each
// minus one). A part that is not a number raises EConvertError.
std::string ColumnsToText(const std::vector<int>& positions);
std::vector<int> ColumnsFromText(const std::string& text);

// The query text as a session file keeps it (key "Sql"): each CR LF becomes
// "{<br>}"; reading turns every "{<br>}" back into CR LF.
std::string EncodeSqlText(const std::string& sql);
std::string DecodeSqlText(const std::string& text);
// A query text as typed here (lines ended by LF, or by CR alone) with CR LF line
// ends, the form a session file can keep; CR LF pairs stay as they are.
std::string SqlTextWithCrLf(const std::string& sql);
// The statement a query source hands its reader: blanks trimmed and one
// trailing ";" removed.
std::string QueryReaderSql(const std::string& sql);
// A query source's one-line text: the query when shorter than 85 characters,
// otherwise its first 80 characters and " ...".
std::string QuerySourceText(const std::string& sql);

class TSourceOptions : public TDataConvertModel, public ConvertItemSource {
 public:
  TSourceOptions();
  ~TSourceOptions() override;

  // The keys Columns, SelectedColumnNames and MapColumns.
  static const std::vector<OptionKey<TSourceOptions>>& Keys();

  // TDataConvertModel
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  // ReadStructure: the source is opened and its columns and sample are read.
  void AfterLoad() override { ReadStructure(); }
  // Base text + CR LF + "Source:" + SourceText().
  std::string Describe() const override;

  // ConvertItemSource
  void PrepareConvert() override;
  TDataReader& DataReader() override;
  void SelectAllColumns() override;
  void ConfigureReader() override {}
  const std::vector<std::string>& AllColumnNames() const override { return allColumnNames_; }
  const TTableStruct* TableStruct() const override { return tableStruct_.get(); }
  const SampleRowList& SampleRows() const override { return sampleRows_; }
  int SelectedColumnCount() const override { return static_cast<int>(ColumnIndexes.size()); }
  int OriginColumnCount() const override { return static_cast<int>(allColumnNames_.size()); }

  // The structure of the source: a new, empty one (the base gives a plain
  // TTableStruct; database sources give theirs).
  virtual std::unique_ptr<TTableStruct> CreateTableStruct();
  // The source's own reader (created once, owned).
  virtual std::unique_ptr<TDataReader> CreateReader() = 0;
  // Sets the reader up for reading all columns (the structure and sample).
  virtual void ConfigureStructureReader() {}
  // Fills the structure with the names and types of the selected columns.
  virtual void FillTableStruct() {}
  // The names of AllColumnNames at ColumnIndexes, in that order.
  virtual std::vector<std::string> SelectedColumnNames() const;
  // Empties ColumnIndexes when a position is beyond the last column.
  virtual void CheckColumnIndexes();
  virtual bool MatchesColumnsByName() const { return true; }
  virtual void BeforePrepare() {}
  // Case-insensitive position in AllColumnNames; -1 when absent.
  virtual int IndexOfColumn(const std::string& name) const;
  virtual void RefreshTableStruct() {}
  // One line naming the source for reports.
  virtual std::string SourceText() const = 0;
  // The table of a table source (the query source has "Data"); a set of
  // tables points its source options at each table in turn.
  virtual void SetItemName(const std::string& /*name*/) {}
  virtual std::string ItemName() const { return {}; }
  virtual void SetSchemaName(const std::string& /*schema*/) {}

  // Opens the source and reads all column names and up to 10 sample rows.
  void ReadStructure();
  // Takes the column names and sample rows that `other` (a source of the same
  // kind) read, as if this one had read them.
  void TakeStructureOf(TSourceOptions& other);
  void ClearColumnSelection();
  bool AllColumnsSelected() const;
  TDataReader& Reader();
  TTableStruct& Structure();

  std::string SetType = "SetType1To1";  // not saved
  bool MapColumns = false;
  std::vector<int> ColumnIndexes;
  std::vector<std::string> ColumnNames;

 protected:
  std::vector<std::string> allColumnNames_;
  SampleRowList sampleRows_;
  std::unique_ptr<TTableStruct> tableStruct_;
  std::unique_ptr<TDataReader> reader_;
  TPartColumnDataReaderAdapter adapter_;
};

}  // namespace velmora
