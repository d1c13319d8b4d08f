#pragma once

// TMongoBatchPipeline: the rows of a load on their way to the server. Each record is
// encoded straight into the batch that will be sent (Out): no document object per row.
//
// Batches: Write takes the record; a full batch (BatchSize, at most the server's
// maxWriteBatchSize, or 32 MiB of documents) is sent at once and the pipeline goes on
// with the next rows while the server works on it. Up to BatchesInFlight batches per
// connection are sent and not yet answered; InsertWorkers connections (the given one and
// copies of it) share the batches of an insert load (a keyed load keeps to one, so that
// statements of one key are applied in the order of their rows; over several
// connections, of two rows with the same "_id" the server keeps the one that reaches it
// first). A batch is answered in the order batches were sent, by the Write that needs
// its place, or by Flush, which sends the rest and waits for every answer. Each call
// returns a WriteOutcome for the rows it answered for: documents the server refuses
// become refused rows, with the server's messages. A connection lost during an insert
// marks the pipeline broken: rows the server answered for count as inserted or refused,
// the others sent as unconfirmed (the server may hold them or not); rows taken and not
// yet sent are refused. InsertedCount is what the server confirmed. Bad-record lines are
// made only for refused and unconfirmed rows, from the values kept with the batch (typed
// values made text by the reader's ValueText).
//
// A dry run sends nothing: no drop, no insert. A document larger than the server takes
// is refused as the server would refuse it; the others are handed to the stored-type
// counter.
//
// Ids and resuming: documents of an insert load ("Append", "Replace") get their "_id"
// here (unless a column gives one): an ObjectId made of the run's seed and the number of
// the record in the run. A run continued from a checkpoint (PrepareResume) uses the seed
// of the run it continues, so a document that run sent but never saw acknowledged is
// refused by the server as a duplicate id when sent again: it is taken as stored.
//
// Keyed loads ("Upsert", "Merge"): each document is sent as one statement of unordered
// "update" commands that finds the document with the same values of the key fields
// (copied from the row's encoded document) and replaces it (Upsert) or sets the row's
// fields on it (Merge), or inserts it when there is none. A row without a value for a key
// field is refused at Write.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_writer.h"
#include "engine/mongo_write_settings.h"
#include "mongo/bson_builder.h"
#include "mongo/bson_document.h"

namespace velmora {

class TMongoClient;
class TMongoConnection;
struct TMongoInsertResult;

class TMongoBatchPipeline {
 public:
  // Reads the settings as they stand at each call.
  TMongoBatchPipeline(const TMongoWriteSettings& settings, TMongoConnection* connection);
  ~TMongoBatchPipeline();
  TMongoBatchPipeline(const TMongoBatchPipeline&) = delete;
  TMongoBatchPipeline& operator=(const TMongoBatchPipeline&) = delete;

  void SetConnection(TMongoConnection* connection) { connection_ = connection; }
  void SetValueText(TDataWriter::ValueTextFunction text) { valueText_ = std::move(text); }
  // A dry run hands each document that would be stored to `counter`.
  void SetStoredTypeCounter(std::function<void(const TBSONDocument&)> counter) { countStored_ = std::move(counter); }

  // Starts a load into the fields `fields` (whose names the key fields are looked up in;
  // defaultKeyFields: the source's primary key): drops the collection for a Replace
  // load, opens the further connections of InsertWorkers, forgets what earlier work left.
  void BeforeWork(const std::vector<std::string>& fields, const std::vector<std::string>& defaultKeyFields);
  // The commands the pipeline sends, built as documents.
  void DropCollectionIfNeed();
  // Waits for the further connections and closes them.
  void CloseCopies();
  // "<seed as hex>:<records begun>", and taking it back before BeforeWork (raises
  // EConvertError for a state this pipeline did not make).
  std::string ResumeState() const;
  void PrepareResume(const std::string& state);

  // One record of `width` columns: its document (with the id the pipeline gives it) is
  // open in Out until Write or CancelRecord.
  void BeginRecord(size_t width, bool idFromColumn);
  BsonBuilder& Out() { return *out_; }
  bool RecordOpen() const { return recordOpen_; }
  // The open record's document as it would be if closed now (empty without one).
  std::string OpenDocumentBytes() const;
  void CancelRecord();
  // Keeps column i's value of the open record for its bad-record line.
  void KeepText(int i, std::string_view value);
  void KeepTyped(int i, const TypedValue& value);
  WriteOutcome Write();
  WriteOutcome Flush();

  // Record number (since the table's start) of the next record begun, from 1.
  void RestartRecordNumbers() { recordNo_ = 0; }
  int PendingCount() const;
  int UnsettledRows() const;
  int ConnectionCount() const { return static_cast<int>(connections_.size() + opening_.size()); }
  bool IsBroken() const { return broken_; }
  long long InsertedCount() const { return inserted_; }
  long long UpsertedCount() const { return upserted_; }
  long long ModifiedCount() const { return modified_; }
  long long AlreadyStoredCount() const { return alreadyStored_; }

 private:
  struct KeptValue;
  struct Batch;

  int EffectiveBatchSize() const;
  KeptValue& KeptSlot(int i);
  // Keyed loads: the field name of each key field (checked at BeforeWork), and the
  // update statement of a row's document, added to the batch (false and the reason
  // when a key field has no value).
  void ResolveKeyFields(const std::vector<std::string>& fields, const std::vector<std::string>& defaultKeyFields);
  bool AddStatement(BsonBuilder& batch, const uint8_t* bytes, size_t size, std::string& reason) const;
  // The 12 bytes of the id the pipeline gives the n-th record of this run.
  void DerivedId(long long n, uint8_t id[12]) const;
  bool DerivesIds() const { return !settings_.IsKeyed() && !settings_.DryRun && !idFromColumn_; }
  void NewSeed();
  void DropBatches();
  void OpenCopies();
  void AdoptOpenedCopies(bool wait);

  // Batches: sending the one being filled, answering the oldest one in flight, and what
  // becomes of each batch's rows.
  std::unique_ptr<Batch> TakeBatch();
  void SendCurrent();
  void FinishOldest();
  void FinishAll();
  void Recycle(std::unique_ptr<Batch> batch);
  TMongoInsertResult CheckDocuments(const Batch& batch);
  TMongoInsertResult RetryDuplicateKeys(TMongoInsertResult result, const Batch& batch);
  // Drops from `result` the duplicate-id refusals of documents that carry the id this
  // pipeline gave them (a resumed run sending again what the stopped run sent).
  void TakeStoredResends(TMongoInsertResult& result, const Batch& batch);
  void Settle(const Batch& batch, TMongoInsertResult result);
  void SettleLost(const Batch& batch, size_t firstUnconfirmed, TMongoInsertResult answered, const std::string& message);
  void SettleFailed(const Batch& batch, const std::string& message);
  // Inside a handler of the failure of `batch` (its send or its answer): its rows are
  // settled as unconfirmed or refused; when the destination is gone, so are the other
  // batches (before this one when othersFirst, as they were sent before it).
  void SettleFailure(std::unique_ptr<Batch> batch, TMongoClient& client, bool othersFirst);
  // The destination is gone: every batch in flight is answered as far as it can be, and
  // the rows taken and not sent are refused.
  void SettleBroken();
  std::string RowLine(const Batch& batch, size_t row) const;
  void AddReport(std::string text);
  // What the call answered for, handed back (and forgotten here).
  WriteOutcome TakeOutcome();
  void ClearOutcome();

  const TMongoWriteSettings& settings_;
  std::array<uint8_t, 9> idSeed_{};  // seconds (4 bytes) and random bytes (5)
  bool resuming_ = false;    // this work continues a stopped run
  bool resumeNext_ = false;  // PrepareResume was called for the next BeforeWork
  long long resumeIdCounter_ = 0;
  // Records begun since BeforeWork (over every table of a set into one collection): the
  // number in the id of the next document.
  long long idCounter_ = 0;
  long long alreadyStored_ = 0;
  std::vector<std::string> keyNames_;

  TMongoConnection* connection_ = nullptr;
  std::vector<TMongoConnection*> connections_;  // connection_ and the copies
  std::vector<std::unique_ptr<TMongoConnection>> copies_;
  // Copies being opened in the background: batches go over the connections already open
  // meanwhile, so that opening them costs the run no time.
  std::vector<std::future<std::unique_ptr<TMongoConnection>>> opening_;
  size_t nextConnection_ = 0;
  TDataWriter::ValueTextFunction valueText_;
  std::function<void(const TBSONDocument&)> countStored_;

  std::unique_ptr<Batch> current_;               // being filled
  std::deque<std::unique_ptr<Batch>> inFlight_;  // sent, oldest first
  std::vector<std::unique_ptr<Batch>> spare_;
  BsonBuilder* out_ = nullptr;
  bool recordOpen_ = false;  // BeginRecord opened a document that Write has not closed
  bool idFromColumn_ = false;
  BsonBuilder rowDoc_;      // keyed loads: the record's document
  TBSONDocument checked_;   // dry runs: a document being checked
  long long recordNo_ = 0;
  long long inserted_ = 0;
  long long upserted_ = 0;
  long long modified_ = 0;
  bool broken_ = false;
  WriteOutcome outcome_;  // of the call being made
};

}  // namespace velmora
