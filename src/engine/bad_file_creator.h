#pragma once

#include <memory>
#include <string>

#include "engine/txt_writer.h"

namespace velmora {

class TDataReader;

// The folder that holds bad-record files: "Velmora" in the user's documents
// folder, created when missing.
std::string BadFileFolder();
// "<BadFileFolder>/<table name in lower case>_bad.csv"; a source without a
// table name (a query) gives "_bad.csv".
std::string BadFileNameForTable(const std::string& tableName);

// Writes the rows the destination refused, with the source's own values, to
// a comma-separated file (UTF-8 with BOM, every value quoted, CR LF, no header
// line). The file opens with the first refused row of a run; a previous file
// of the same name is moved to "<name>.bak" then. A run that refuses no row
// removes the file. Failures of the file never stop the conversion: they are
// logged, and a refused row that cannot be written is named in the log.
class TBadFileCreator {
 public:
  TBadFileCreator();
  ~TBadFileCreator();
  TBadFileCreator(const TBadFileCreator&) = delete;
  TBadFileCreator& operator=(const TBadFileCreator&) = delete;

  // Takes the item's reader (not owned), its bad-file path and its columns.
  void Setup(TDataReader& reader);
  void StartCreate() { hasRows_ = false; }
  // Appends the reader's current row (unfiltered values). Returns false when
  // the row could not be written (it is then named in the log).
  bool WriteCurrentRow();
  // Appends a text block (the refused records of a batch writer).
  bool AppendText(const std::string& text);
  // Closes the file and removes it when this run wrote no row.
  void Finish();

  const std::string& Path() const { return path_; }
  bool HasRows() const { return hasRows_; }
  bool IsOpened() const { return opened_; }
  // Folder used when the reader's path cannot be written; BadFileFolder() by default.
  void SetFallbackFolder(const std::string& folder) { fallbackFolder_ = folder; }

 private:
  void OpenOnDemand();
  void NewWriter();
  std::string FallbackFolder() const;
  void LogLostRow(const std::string& why);

  std::string path_;
  bool hasRows_ = false;
  bool opened_ = false;
  TDataReader* reader_ = nullptr;
  std::unique_ptr<TTxtWriter> writer_;
  int columnCount_ = 0;
  std::string fallbackFolder_;
};

}  // namespace velmora
