#pragma once

// TDBFData: one DBF table as the SQL layer and the tools see it. It owns the
// dialect reader of the table, its memo reader and its options.
//
// Calling order for a scan:
//   TDBFData data(folder, "CUSTOMER.DBF", options);
//   data.Prepare();                       // reads and checks the descriptors
//   data.Open();                          // opens table and memo, re-reads the header
//   DBFValue v;
//   while (data.Next()) {                 // next record that is not deleted
//     for (int i = 0; i < data.GetFieldCount(); ++i) data.GetFieldValue(i, v);
//   }
//   data.Close();
// Every failure raises EDBFError with the layer's message.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_expression.h"
#include "dbf/dbf_types.h"

namespace velmora {

class TDBFDBase;
class TDBFIndexFile;

class TDBFData {
 public:
  // `database` is the folder, `tableName` the file name in it (".DBF" is added
  // when the name has no extension). An empty folder takes `tableName` as a path.
  TDBFData(std::string database, std::string tableName, DBFReadOptions options = {});
  ~TDBFData();
  TDBFData(const TDBFData&) = delete;
  TDBFData& operator=(const TDBFData&) = delete;

  // Opens a table file given by its path.
  static std::unique_ptr<TDBFData> FromPath(const std::string& path, DBFReadOptions options = {});

  // Dialect of the table: `requested` when explicit, else detected from the file
  // (or the prepared reader's dialect). dfAuto when the file does not exist.
  TDBFFormat GetDBFFormat(TDBFFormat requested = TDBFFormat::dfAuto);

  // Reads and checks the header and the field descriptors (once).
  void Prepare();
  // Opens the table and its memo file read-only, re-reads the header (records
  // appended since Prepare are seen) and places the cursor before the first record.
  void Open();
  void Close();
  bool IsOpen() const;
  bool IsPrepared() const { return prepared_; }

  // Row step: moves to the next record that is not deleted. False at the end.
  bool Next();
  // Moves to the next record whether deleted or not. False at the end.
  bool NextRecord();
  // The current record carries the deletion mark.
  bool RecordDeleted() const;

  // Current record number + 1 (0 before the first record).
  int64_t GetBookmark() const;
  // Positions on the record of a bookmark and reads it.
  void GotoBookmark(int64_t bookmark);
  // Record count of the header (deleted records included).
  int64_t GetRecordCount() const;

  int GetFieldCount() const;
  // Field number of a name (case-insensitive), -1 when absent.
  int GetFieldNo(std::string_view name) const;
  // Field description (valid after Prepare).
  const TDBFFieldDescription& DescribeField(int fieldNo) const;
  const std::vector<TDBFFieldDescription>& Fields() const;

  // Null test of a field of the current record.
  bool GetFieldNull(int fieldNo);
  // Value of a field of the current record (kind Null for null). With
  // "IgnoreDataErrors" a value that cannot be decoded becomes null and is
  // counted in DataErrorCount(); without it the error is raised.
  void GetFieldValue(int fieldNo, DBFValue& value);

  // Values that could not be decoded and were read as null under "IgnoreDataErrors".
  int64_t DataErrorCount() const;
  // Why the last value that could not be decoded was not (never empty after one).
  const std::string& LastDataError() const;

  // Facts about the file (valid after Prepare).
  const std::string& FileName() const { return fileName_; }
  uint8_t VersionByte() const;
  int CodePage() const;  // Windows code page used for text, 0 = UTF-8 (system code page)
  bool HasMemoFile() const;          // the header announces a memo file
  bool MemoFileFound() const;        // the memo file exists beside the table
  std::string MemoFileName() const;  // path of the memo file of the dialect
  bool IndexFileFound() const;       // production index (.MDX/.CDX) exists
  std::string IndexFileName() const;

  const DBFReadOptions& Options() const { return options_; }
  TDBFDBase& Reader();

  // ---- production index (valid after Prepare)
  // The table's production index; null when it has none or it cannot be read.
  TDBFIndexFile* IndexFile() const;
  // What was noticed about the production index (missing file, tags that
  // cannot be used, tags found unfit for searching).
  std::vector<std::string> IndexWarnings() const;
  // The tag that answers comparisons of a field: its whole expression is the
  // field, it has no FOR filter and keys of the field's own type; -1 when none.
  int SearchTagOf(int fieldNo) const;
  // Indexed search ("IndexOnReading" ikNative): the record numbers (1-based,
  // ascending, each once) of the records whose field may lie between `low`
  // and `high` (both included; null for an open end). Every record whose value
  // does lie there is listed; a few others may be (texts are matched by
  // prefix), so the caller still checks its condition on each record. Texts
  // are UTF-8. False when the index cannot answer (no tag, a value it has no
  // key for, or a tag found out of date or damaged: then with a warning naming
  // the file): the caller then reads every record.
  bool IndexedSearch(int fieldNo, const TDBFExpressionValue* low, const TDBFExpressionValue* high,
                     std::vector<int64_t>& recNos);
  // The current record's field as an index key value (texts as stored, in the
  // table's code page; dates as days since 1970-01-01).
  TDBFExpressionValue GetFieldKeyValue(int fieldNo);
  // A UTF-8 text in the table's code page; false when it has no such form.
  bool EncodeText(const std::string& utf8, int fieldNo, std::string& out) const;

 private:
  std::string database_;
  std::string tableName_;
  std::string fileName_;
  DBFReadOptions options_;
  std::unique_ptr<TDBFDBase> file_;
  std::vector<TDBFFieldDescription> descriptions_;
  int64_t dataErrors_ = 0;
  std::string lastDataError_;
  bool prepared_ = false;
  // Tags checked for searching in this object: tag -> what is wrong ("" = fit).
  std::vector<std::pair<int, std::string>> checkedTags_;
  std::vector<std::string> searchWarnings_;
  std::string CheckTagForSearch(int tag);
  // A value that could not be decoded: counted and null, or raised.
  void CountDataError(int fieldNo, DBFValue& value);
  // A key field is a unique key only when a unique tag has it as its whole
  // expression.
  void MarkUniqueKeys();
};

}  // namespace velmora
