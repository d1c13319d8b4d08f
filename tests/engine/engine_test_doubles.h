/*
 * Supplies in-memory doubles for the conversion engine's interfaces. MemoryReader serves rows and
 * counts its calls. MemorySource hands the engine either that reader or a column-picking wrapper
 * from its adapter, and MemoryDest exposes any writer. MemoryWriter and BatchWriter keep records
 * and refuse configured values. MemorySession binds each item's source and destination into one
 * shared convert item on ConfigOne, and its worker copies share the items' readers and writers.
 * RecordingOutputer and LogCapture collect output and log lines for assertions.
 */
#pragma once

// In-memory readers, writers, source and destination options and sessions
// for tests of the conversion engine (header-only, so benchmarks can use them).

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/convert_item.h"
#include "engine/data_reader.h"
#include "engine/data_writer.h"
#include "engine/outputers.h"
#include "engine/session_executor.h"
#include "log/log.h"
#include "log/log_appender.h"

namespace velmora::testing {

using Rows = std::vector<std::vector<std::string>>;

// Rows held in memory. Cells listed in failingCells raise on Value (row is
// 1-based, column 0-based); failingNextRows raise on Next from that row.
class MemoryReader : public TDataReader {
 public:
  MemoryReader(std::vector<std::string> columns, Rows rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}

  // Each Open restarts at row 1, so a reopened reader reads from the start; openCount lets tests
  // check how often the engine reopened it.
  void Open() override {
    ++openCount;
    opened = true;
    rowIndex_ = 1;
  }
  void Close() override {
    ++closeCount;
    opened = false;
  }
  // Steps forward with Next until row n or the end; it never moves back, and a row listed in
  // failingNextRows raises from here too.
  void GotoIndex(int n) override {
    ++gotoCount;
    while (rowIndex_ < n && NotEof()) Next();
  }
  // False while closed and for any index outside 1..RowCount; with two rows, indexes 1 and 2 read
  // and 3 is the end.
  bool NotEof() override { return opened && rowIndex_ >= 1 && rowIndex_ <= RowCount(); }
  void Next() override {
    // The index advances before the throw by default, so a retry passes the failing row and the
    // message names the row after it: a failure at row 3 reports row 4. With nextFailureAdvances
    // false the reader stays on that row.
    if (failingNextRows.count(rowIndex_) != 0) {
      if (nextFailureAdvances) ++rowIndex_;
      throw std::runtime_error("cannot move past row " + std::to_string(rowIndex_));
    }
    ++rowIndex_;
  }
  std::string ColumnName(int i) override { return columns_.at(static_cast<size_t>(i)); }
  // Failing cells are looked up by (current row, column); otherwise at() throws out_of_range for a
  // position outside the data. The view points into the stored row.
  std::string_view Value(int i) override {
    if (failingCells.count({rowIndex_, i}) != 0) {
      throw std::runtime_error("cannot read column " + std::to_string(i));
    }
    return rows_.at(static_cast<size_t>(rowIndex_ - 1)).at(static_cast<size_t>(i));
  }
  // The closed check comes first, so zeroWhileClosed gives 0 before an open even when countsRows
  // is false; otherwise the count is the row count or -1.
  int RecordCount() override {
    if (!opened && zeroWhileClosed) return 0;
    return countsRows ? RowCount() : -1;
  }
  int ColumnCount() override { return static_cast<int>(columns_.size()); }
  bool IsRecordCountUnknown() override { return countUnknown; }
  std::string Description() override { return "From Table: " + table; }
  std::string BadFileName() override { return badFileName; }
  std::string ClassName() const override { return "MemoryReader"; }

  // The real number of rows, whatever countsRows says; NotEof uses it.
  int RowCount() const { return static_cast<int>(rows_.size()); }

  std::string table = "T";
  std::string badFileName;
  bool countsRows = true;       // false: RecordCount is -1
  bool countUnknown = false;    // IsRecordCountUnknown
  bool zeroWhileClosed = false;  // RecordCount 0 until opened
  bool nextFailureAdvances = true;
  bool opened = false;
  int openCount = 0;
  int closeCount = 0;
  int gotoCount = 0;
  // Pairs of (1-based row, 0-based column).
  std::set<std::pair<int, int>> failingCells;
  std::set<int> failingNextRows;

 private:
  std::vector<std::string> columns_;
  Rows rows_;
};

// Keeps written records. A value listed in refusedValues is refused by
// SetValue; a record whose first value is in refusedRecords is refused by Write.
class MemoryWriter : public TDataWriter {
 public:
  explicit MemoryWriter(std::vector<std::string> fields = {}) : fields_(std::move(fields)) {}

  const std::vector<std::string>& Fields() const override { return fields_; }
  void SetFields(std::vector<std::string> fields) { fields_ = std::move(fields); }
  void BeforeWork() override {
    ++beforeWork;
    if (failBeforeWork) throw std::runtime_error("destination cannot be prepared");
  }
  void AfterWork() override {
    ++afterWork;
    if (failAfterWork) throw std::runtime_error("destination cannot be finished");
  }
  // Clears the previous record so its values cannot carry into this one.
  void BeginRecord() override { current.clear(); }
  // Refusal is checked before storing. The record grows to fit the index, so skipped positions
  // stay empty: SetValue(2, "x") on a new record gives {"", "", "x"}.
  void SetValue(int i, std::string_view value) override {
    if (refusedValues.count(std::string(value)) != 0) {
      throw std::runtime_error("value refused: " + std::string(value));
    }
    if (current.size() <= static_cast<size_t>(i)) current.resize(static_cast<size_t>(i) + 1);
    current[static_cast<size_t>(i)] = std::string(value);
  }
  // Only the first value decides refusal, and a refused record is not kept; an accepted one is
  // copied into records.
  WriteOutcome Write() override {
    if (!current.empty() && refusedRecords.count(current[0]) != 0) {
      throw std::runtime_error("record refused: " + current[0]);
    }
    records.push_back(current);
    return {};
  }
  std::string Description() const override { return "To Memory: " + name; }
  std::string ClassName() const override { return "MemoryWriter"; }
  bool NeedReadSourceSample() const override { return wantsSample; }
  // Keeps the sample handed over so tests can inspect it.
  void ReadSourceSample(const SampleRowList& sample) override { this->sample = sample; }

  std::string name = "C";
  std::vector<std::string> current;
  Rows records;
  std::set<std::string> refusedValues;
  std::set<std::string> refusedRecords;
  bool failBeforeWork = false;
  bool failAfterWork = false;
  bool wantsSample = false;
  SampleRowList sample;
  int beforeWork = 0;
  int afterWork = 0;

 private:
  std::vector<std::string> fields_;
};

// Takes values and drops them.
class NullWriter : public TDataWriter {
 public:
  explicit NullWriter(std::vector<std::string> fields) : fields_(std::move(fields)) {}
  const std::vector<std::string>& Fields() const override { return fields_; }
  // Only the size of each value is added; the value itself is not kept.
  void SetValue(int, std::string_view value) override { bytes_ += value.size(); }
  size_t Bytes() const { return bytes_; }

 private:
  std::vector<std::string> fields_;
  size_t bytes_ = 0;
};

// Source options over a MemoryReader with a column selection (0-based
// positions; empty selects all).
class MemorySource : public ConvertItemSource {
 public:
  explicit MemorySource(MemoryReader& reader) : reader_(reader) {}

  // Counts the call and may fail before changing anything, then rebuilds the column names from the
  // reader. If any selected position is past the last column, the whole selection is dropped and
  // every column is selected: three columns with selection {0, 5} become {0, 1, 2}.
  void PrepareConvert() override {
    ++prepared;
    if (failPrepare) throw std::runtime_error(failPrepareMessage);
    all_.clear();
    for (int i = 0; i < reader_.ColumnCount(); ++i) all_.push_back(reader_.ColumnName(i));
    for (int p : selection) {
      if (p >= static_cast<int>(all_.size())) selection.clear();
    }
    if (selection.empty()) SelectAllColumns();
  }
  // Returns the reader itself only when the selection is exactly 0..n-1 in order. Otherwise the
  // positions are passed as text to a new wrapper, so {2, 0} becomes {"2", "0"}, and each call
  // replaces the adapter's previous wrapper.
  TDataReader& DataReader() override {
    bool natural = static_cast<int>(selection.size()) == reader_.ColumnCount();
    for (size_t i = 0; natural && i < selection.size(); ++i) natural = selection[i] == static_cast<int>(i);
    if (natural) return reader_;
    std::vector<std::string> list;
    for (int p : selection) list.push_back(std::to_string(p));
    return adapter_.CreateReader(reader_, list);
  }
  void SelectAllColumns() override {
    selection.clear();
    for (int i = 0; i < reader_.ColumnCount(); ++i) selection.push_back(i);
  }
  void ConfigureReader() override {}
  const std::vector<std::string>& AllColumnNames() const override { return all_; }
  // There is no table structure and no sample rows.
  const TTableStruct* TableStruct() const override { return nullptr; }
  const SampleRowList& SampleRows() const override { return sample_; }
  int SelectedColumnCount() const override { return static_cast<int>(selection.size()); }
  int OriginColumnCount() const override { return static_cast<int>(all_.size()); }
  std::string Describe() const override { return "Source: " + reader_.table; }

  std::vector<int> selection;
  bool failPrepare = false;
  std::string failPrepareMessage = "source cannot be opened";
  int prepared = 0;

 private:
  MemoryReader& reader_;
  TPartColumnDataReaderAdapter adapter_;
  std::vector<std::string> all_;
  SampleRowList sample_;
};

// Destination options over a MemoryWriter (or any writer).
class MemoryDest : public ConvertItemDest {
 public:
  explicit MemoryDest(TDataWriter& writer) : writer_(writer) {}

  void PrepareConvert() override { ++prepared; }
  TDataWriter& DataWriter() override { return writer_; }
  bool IsNTo1() const override { return nTo1; }
  bool IsFirstItem() const override { return first; }
  bool IsLastItem() const override { return last; }
  bool NeedRefreshAfterNTo1First() const override { return true; }
  // Records the names and, when the writer is a MemoryWriter, makes them its fields, so Fields()
  // afterwards shows the first item's columns.
  void RefreshAfterNTo1First(const std::vector<std::string>& names) override {
    refreshedWith = names;
    if (auto* memory = dynamic_cast<MemoryWriter*>(&writer_)) memory->SetFields(names);
  }
  bool CanConvert() override { return canConvert; }
  std::string Description() const override { return "To Collection: " + destName; }
  std::string DestName() const override { return destName; }

  bool nTo1 = false;
  bool first = false;
  bool last = false;
  bool canConvert = true;
  int prepared = 0;
  std::string destName = "C";
  std::vector<std::string> refreshedWith;

 private:
  TDataWriter& writer_;
};

// A session of several in-memory items.
class MemorySession : public ExecutableSession {
 public:
  // The pointers do not own; the reader, source and destination must outlive the session and every
  // worker copy made from it.
  struct Item {
    std::string name;
    MemoryReader* reader;
    MemorySource* source;
    MemoryDest* dest;
    bool failConfig = false;
  };

  int ItemCount() override { return static_cast<int>(items.size()); }
  // current is set before the failConfig check, so SourceText and the item names describe the item
  // that failed. Session-level load, skip and error settings go into every binding, and MultiItem
  // is true only with two or more items. The same convertItem is rebound each time.
  void ConfigOne(int index) override {
    current = index;
    Item& item = items.at(static_cast<size_t>(index));
    if (item.failConfig) throw std::runtime_error("table " + item.name + " cannot be opened");
    ConvertItemBinding binding;
    binding.Source = item.source;
    binding.Dest = item.dest;
    binding.DestType = "MongoCollection";
    binding.LoadRowsType = loadRowsType;
    binding.LoadRows = loadRows;
    binding.SkipRows = skipRows;
    binding.ErrorsToAllow = errorsToAllow;
    binding.MultiItem = items.size() > 1;
    convertItem.Bind(binding);
  }
  // Before any ConfigOne, current is -1, which converts to a huge index, so at() throws.
  std::string SourceText() override { return "Table: " + items.at(static_cast<size_t>(current)).name; }
  TConvertItem& ConvertItem() override { return convertItem; }
  void AfterConvertOne(int index) override { afterItems.push_back(index); }
  std::string ItemNoun() override { return "tables"; }
  std::string ItemTableName() override { return items.at(static_cast<size_t>(current)).name; }
  std::string ItemDestName() override { return items.at(static_cast<size_t>(current)).dest->destName; }
  void DumpRecent() override { ++dumps; }
  bool ItemsRunApart() override { return runApart; }
  int ItemWorkers() override { return itemWorkers; }
  // A copy with the same items (their readers and writers are the items' own).
  std::unique_ptr<ItemWorkerSession> NewItemWorker() override;

  std::vector<Item> items;
  int workersMade = 0;
  bool runApart = false;
  int itemWorkers = 1;
  std::string loadRowsType;
  int loadRows = 0;
  int skipRows = 0;
  int errorsToAllow = 50;
  int current = -1;
  int dumps = 0;
  std::vector<int> afterItems;
  TConvertItem convertItem;
};

class MemoryItemWorker : public ItemWorkerSession {
 public:
  // Copies the items, which share the same readers and writers, and the load and skip settings;
  // counters, runApart and itemWorkers start fresh, and the copy has its own convert item.
  explicit MemoryItemWorker(const MemorySession& original) {
    copy_.items = original.items;
    copy_.loadRowsType = original.loadRowsType;
    copy_.loadRows = original.loadRows;
    copy_.skipRows = original.skipRows;
    copy_.errorsToAllow = original.errorsToAllow;
  }
  ExecutableSession& Session() override { return copy_; }
  void Enter() override {}
  void Leave() override {}

 private:
  MemorySession copy_;
};

// Defined after MemoryItemWorker because it needs that type complete; counts the workers made.
inline std::unique_ptr<ItemWorkerSession> MemorySession::NewItemWorker() {
  ++workersMade;
  return std::make_unique<MemoryItemWorker>(*this);
}

// A batch writer: Write buffers, FlushBatch stores every `batchSize` records
// and refuses a whole batch when it holds a refused first value.
class BatchWriter : public MemoryWriter {
 public:
  using MemoryWriter::MemoryWriter;
  bool IsBatch() const override { return true; }
  // Buffers a copy of the record and flushes once the buffer reaches batchSize; with the default
  // of 3 the third Write returns the flush outcome.
  WriteOutcome Write() override {
    buffer_.push_back(current);
    if (static_cast<int>(buffer_.size()) >= batchSize) return FlushBatch();
    return {};
  }
  // The buffer is moved out and then cleared, so it is empty whatever the outcome. One refused
  // first value drops the whole batch. For a batch {"a"}, {"b"} with "b" refused, the outcome
  // gives refused 2, the text "Batch of 2 refused", and "a" and "b" quoted and joined by CRLF.
  WriteOutcome FlushBatch() override {
    auto batch = std::move(buffer_);
    buffer_.clear();
    bool refused = false;
    for (const auto& r : batch) refused = refused || (!r.empty() && refusedRecords.count(r[0]) != 0);
    if (!refused) {
      records.insert(records.end(), batch.begin(), batch.end());
      return {};
    }
    WriteOutcome outcome;
    outcome.refused = static_cast<int>(batch.size());
    outcome.errorText = "Batch of " + std::to_string(outcome.refused) + " refused";
    for (const auto& r : batch) {
      outcome.badRowsText += (outcome.badRowsText.empty() ? "" : "\r\n") + std::string("\"") + r[0] + "\"";
    }
    return outcome;
  }
  // Records written but not yet flushed.
  int UnsettledRows() const override { return static_cast<int>(buffer_.size()); }

  int batchSize = 3;

 private:
  Rows buffer_;
};

// Keeps every line output instead of writing a log file.
class RecordingOutputer : public TLogConvertOutputer {
 public:
  void Output(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// Keeps the lines logged to a logger while it lives (level tag + message).
class LogCapture : public TLogAppender {
 public:
  // The appender is attached to the named logger for exactly the capture's lifetime; the
  // destructor detaches it.
  explicit LogCapture(const std::string& logger = "Global") : logger_(TLog::GetLogger(logger)) {
    logger_.AddAppender(*this);
  }
  ~LogCapture() override { logger_.RemoveAppender(*this); }
  void Append(std::string_view line) override { lines.emplace_back(line); }
  // rfind at position 0 tests for a prefix, so "E" counts "E x" but not "xE".
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // Only whole lines count, compared exactly.
  bool Has(const std::string& line) const {
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }

  std::vector<std::string> lines;

 private:
  TLogger& logger_;
};

}  // namespace velmora::testing
