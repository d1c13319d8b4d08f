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

#include "dbf/dbf_types.h"

namespace velmora {

class TDBFDBase;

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
  // What the last value that could not be decoded was.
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

 private:
  std::string database_;
  std::string tableName_;
  std::string fileName_;
  DBFReadOptions options_;
  std::unique_ptr<TDBFDBase> file_;
  std::vector<TDBFFieldDescription> descriptions_;
  int64_t dataErrors_ = 0;
  bool prepared_ = false;
};

}  // namespace velmora
