#pragma once

// ConvertCheckpoint: where a conversion run got to, kept in a small ini file beside the
// run's log so that a run that stopped (Ctrl-C, a lost server, a killed process) can
// continue where it stopped.
//
// Per item the file holds the last source row up to which every row is settled: stored
// in the destination (the server acknowledged it) or written to the bad-record file.
// It is written only at such points, so a resumed run never skips a row that is not in
// one of the two places. With it are what the resumed run needs to continue the same
// counts and files: the rows refused so far, the sizes of the bad-record and
// unconfirmed-record files at that point (lines written after it are taken back), and
// the writer's own state (for the collection writer: the seed of the document ids it
// gives, so that rows sent again are recognised). An item that ran to its end is marked
// complete and is not run again.
//
// [Checkpoint]
// Items=2
// [Item1]
// Source=CUSTOMER.DBF
// Destination=customer
// Rows=12000
// Errors=3
// DataErrors=0
// BadFileSize=412
// UnconfirmedFileSize=0
// Writer=...
// Complete=0

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

struct ConvertCheckpointItem {
  std::string source;       // the item's source text, as reports name it
  std::string destination;  // the item's destination name
  int rows = 0;             // source rows settled, counted from the item's first row
  int errors = 0;           // refused rows among them
  int dataErrors = 0;       // values that could not be read among them
  std::uint64_t badFileSize = 0;
  std::uint64_t unconfirmedFileSize = 0;
  std::string writerState;
  bool complete = false;
  bool started = false;  // the item has an entry at all
};

class ConvertCheckpoint {
 public:
  // "<log file without its extension>.checkpoint"; empty for an empty log name.
  static std::string PathForLog(const std::string& logFile);

  explicit ConvertCheckpoint(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  bool Exists() const;
  // Reads the file. Raises EConvertError naming the file when it is missing or damaged.
  void Load();
  // Starts a new run of `itemCount` items (nothing is written yet).
  void Begin(int itemCount);
  int ItemCount() const { return static_cast<int>(items_.size()); }
  // The entry of item `index` (0-based); an empty one beyond the items read.
  ConvertCheckpointItem Item(int index) const;
  // Records item `index` and writes the file at once (atomically). Failures to write
  // are raised as EConvertError with the file's name. Items running side by side may
  // save at the same time: each save writes every item's latest entry.
  void Save(int index, const ConvertCheckpointItem& item);
  // Removes the file (a run that completed every item leaves none behind).
  void Remove();

  // Whether a save is due: at most a few times a second while rows stream.
  bool Due() const;
  // Whether a writer that keeps rows in flight should settle them so that a save can
  // be made: every few seconds (settling waits for the server).
  bool SettleDue() const;

 private:
  std::string path_;
  // Guards items_ and lastSave_ (Save, Item and Due may be called from several threads).
  mutable std::mutex mutex_;
  std::vector<ConvertCheckpointItem> items_;
  std::chrono::steady_clock::time_point lastSave_{};
  std::chrono::steady_clock::time_point settledAt_ = std::chrono::steady_clock::now();  // the run began, or saved
};

}  // namespace velmora
