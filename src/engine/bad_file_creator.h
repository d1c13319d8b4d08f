#pragma once

#include <cstdint>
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

// "<table>_unconfirmed.csv" beside "<table>_bad.csv" (any other name gets
// ".unconfirmed.csv" appended).
std::string UnconfirmedFileNameFor(const std::string& badFileName);

// The bad-record file of a dry run, beside the run's own so that a dry run
// never replaces or removes what a real run left: "<table>_dryrun_bad.csv"
// for "<table>_bad.csv" (any other name gets ".dryrun.csv" appended).
std::string DryRunBadFileNameFor(const std::string& badFileName);

// Writes the rows the destination refused, with the source's own values, to
// a comma-separated file (UTF-8 with BOM, every value quoted, CR LF, no header
// line). The file opens with the first refused row of a run; a previous file
// of the same name is moved to "<name>.bak" then. A run that refuses no row
// removes the file. Failures of the file never stop the conversion: they are
// logged, and a refused row that cannot be written is named in the log.
//
// Rows whose fate is unknown (sent to a server that was lost before it
// answered: it may hold them or not) go, in the same form, to a second file,
// the unconfirmed-record file, so that the bad-record file only holds rows
// that are certainly not in the destination.
class TBadFileCreator {
 public:
  TBadFileCreator();
  ~TBadFileCreator();
  TBadFileCreator(const TBadFileCreator&) = delete;
  TBadFileCreator& operator=(const TBadFileCreator&) = delete;

  // Takes the item's reader (not owned), its bad-file path and its columns. A
  // reader without a table of its own (a query) gets the file of the item's
  // destination name instead of "_bad.csv".
  // `dryRun`: the rows go to the dry run's file (DryRunBadFileNameFor).
  void Setup(TDataReader& reader, const std::string& destName = std::string(), bool dryRun = false);
  void StartCreate() {
    bad_.hasRows = false;
    unconfirmed_.hasRows = false;
  }
  // Continues the files of a run that stopped (call after StartCreate): each file is
  // cut back to the size it had at the checkpoint (its later lines are of rows the
  // resumed run reads again) and continued; a size of 0 removes it.
  void Resume(std::uint64_t badFileSize, std::uint64_t unconfirmedFileSize);
  // The sizes of the two files as they stand (0 for a file not written).
  std::uint64_t BadFileSize() const { return SizeOf(bad_); }
  std::uint64_t UnconfirmedFileSize() const { return SizeOf(unconfirmed_); }
  // Appends the reader's current row (unfiltered values). Returns false when
  // the row could not be written (it is then named in the log).
  bool WriteCurrentRow();
  // Appends a text block (the refused records of a batch writer).
  bool AppendText(const std::string& text);
  // Appends a text block of rows whose fate is unknown to the unconfirmed-record file.
  bool AppendUnconfirmedText(const std::string& text);
  // Closes the files and removes each one that this run wrote no row to.
  void Finish();

  const std::string& Path() const { return bad_.path; }
  bool HasRows() const { return bad_.hasRows; }
  bool IsOpened() const { return bad_.opened; }
  const std::string& UnconfirmedPath() const { return unconfirmed_.path; }
  bool HasUnconfirmedRows() const { return unconfirmed_.hasRows; }
  // Folder used when the reader's path cannot be written; BadFileFolder() by default.
  void SetFallbackFolder(const std::string& folder) { fallbackFolder_ = folder; }

 private:
  // One of the two files.
  struct Target {
    std::string path;
    bool hasRows = false;
    bool opened = false;
    std::unique_ptr<TTxtWriter> writer;
  };
  void OpenOnDemand(Target& target);
  static std::uint64_t SizeOf(const Target& target);
  void ResumeTarget(Target& target, std::uint64_t size);
  bool AppendTextTo(Target& target, const std::string& text, const char* what);
  void FinishTarget(Target& target);
  void NewWriter(Target& target);
  std::string FallbackFolder() const;
  void LogLostRow(const std::string& why);

  Target bad_;
  Target unconfirmed_;
  TDataReader* reader_ = nullptr;
  int columnCount_ = 0;
  std::string fallbackFolder_;
};

}  // namespace velmora
