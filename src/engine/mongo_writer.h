#pragma once

// TMongoWriter: the collection writer. Each record arrives column by column, as typed
// values for the columns whose source declares their type (SetTypedValue) and as text
// for the others (SetValue), and is encoded straight into the batch that will be sent
// (BsonBuilder): no document object per row. Documents are sent in unordered insert
// batches.
//
// Typing of a value, in this order:
//  - null, or empty text: the key is left out;
//  - bytes: binary, in every column;
//  - text "{...}" an embedded document, "[...]" an array, NumberInt(n) a 32-bit integer,
//    NumberLong(n) a 64-bit integer, ISODate(...) a date (in every column);
//  - a column whose source declares its type (InitBySourceTableStruct, unless
//    UseSourceTypes is off): character and memo columns stay text, integer columns and
//    numeric columns without decimals are 64-bit integers, other numbers doubles,
//    logical columns booleans, date and date-time columns dates, binary columns binary.
//    A typed value of the column's kind is stored as it is (a double keeps every digit,
//    a date its milliseconds); any other value is stored as its text would be;
//  - any other column: the field's type is learned from its first plain value (date in
//    an ISO-like layout with "T", 64-bit integer, double, boolean, text) and kept for the
//    writer's life.
// A value that does not fit its field's type is stored with the type it has (an integer
// field meeting 12.5 stores the double, anything else the text) and counted per field;
// AfterWork logs the counts. When several columns go to one field, the last one's value
// is stored.
//
// Batches: Write buffers; a full batch (BatchSize, at most the server's maxWriteBatchSize,
// or 32 MiB of documents) is sent at once and the writer goes on with the next rows while
// the server works on it. Up to BatchesInFlight batches per connection are sent and not
// yet answered; InsertWorkers connections (the given one and copies of it) share the
// batches of an insert load (a keyed load keeps to one, so that statements of one key are
// applied in the order of their rows; over several connections, of two rows with the same
// "_id" the server keeps the one that reaches it first). A batch is answered (its refused rows reported) in the order batches were
// sent, by the Write that needs its place, or by FlushBatch, which sends the rest and
// waits for every answer. Documents the server refuses become refused rows: Write and
// FlushBatch then raise with the server's messages, and BatchErrorCount, BatchErrorText
// and BatchBadRowsText describe every row answered by that call. A connection lost during
// an insert marks the writer broken: rows the server answered for count as inserted or
// refused, the others sent as unconfirmed (BatchUnconfirmedCount,
// BatchUnconfirmedRowsText): the server may hold them or not; rows taken and not yet sent
// are refused. InsertedCount is what the server confirmed. Bad-record lines are made only
// for refused rows, from the values kept with the batch (typed values made text by the
// reader's ValueText).
//
// A dry run (DryRun) types every row as a run would and sends nothing: no drop, no
// insert. A document larger than the server takes is refused as the server would refuse
// it; AfterWork logs the rows that would be written and, per field, the types its values
// would be stored with and how many of each.
//
// Ids and resuming: documents of an insert load ("Append", "Replace") get their "_id" from
// the writer (unless a column gives one): an ObjectId made of the run's seed and the
// number of the record in the run. A run continued from a checkpoint (PrepareResume) uses the seed of the
// run it continues, so a document that run sent but never saw acknowledged is refused
// by the server as a duplicate id when sent again: the writer takes it as stored.
//
// Keyed loads ("Upsert", "Merge"): each document is sent as one statement of unordered
// "update" commands that finds the document with the same values of KeyFields and
// replaces it (Upsert) or sets the row's fields on it (Merge), or inserts it when there
// is none. A row without a value for a key field is refused at Write. AfterWork logs how
// many documents were inserted, replaced or merged, and found unchanged.

#include <array>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_writer.h"
#include "mongo/bson_builder.h"
#include "mongo/bson_document.h"

namespace velmora {

class TMongoClient;
class TMongoConnection;
class TDateFormatParser;
struct TMongoInsertResult;

class TMongoWriter : public TDataWriter {
 public:
  // How a column's values are typed.
  enum class TColumnKind { Detect, Text, Int64, Double, Boolean, Date, Binary };
  // What a field learned from its first plain value.
  enum class TNumberKind { Unknown, Int64, Double, Boolean, Text };

  static constexpr int kDefaultBatchSize = 1000;
  static constexpr int kDefaultBatchesInFlight = 4;

  explicit TMongoWriter(TMongoConnection* connection = nullptr);
  ~TMongoWriter() override;

  const std::vector<std::string>& Fields() const override { return fields_; }
  // Drops the collection for a Replace load, opens the further connections of
  // InsertWorkers, then starts a new document.
  void BeforeWork() override;
  // Sends what is left, waits for every answer and logs the per-field counts of values
  // stored with their own type.
  void AfterWork() override;
  void BeginRecord() override;
  void SetValue(int i, std::string_view value) override;
  // Bytes (as hex digits) are stored as binary whatever the column's type.
  void SetBinaryValue(int i, std::string_view hex) override;
  // Columns of a declared type (unless UseSourceTypes is off).
  bool TakesTypedValue(int i) const override;
  void SetTypedValue(int i, const TypedValue& value) override;
  void SetValueText(ValueTextFunction text) override { valueText_ = std::move(text); }
  void MarkDeleted(const std::string& field) override;
  void Write() override;
  bool IsBatch() const override { return true; }
  std::string BatchBadRowsText() const override { return batchBadRows_; }
  std::string BatchErrorText() const override { return batchErrorText_; }
  int BatchErrorCount() const override { return batchErrorCount_; }
  int BatchUnconfirmedCount() const override { return batchUnconfirmedCount_; }
  std::string BatchUnconfirmedRowsText() const override { return batchUnconfirmedRows_; }
  void FlushBatch() override;
  bool IsBroken() const override { return broken_; }
  bool WritesNothing() const override { return DryRun; }
  // Rows of the batch being filled and of the batches sent and not yet answered.
  int UnsettledRows() const override;
  // "<seed as hex>:<records begun>".
  std::string ResumeState() const override;
  // Raises EConvertError for a state this writer did not make.
  void PrepareResume(const std::string& state) override;
  // Rows of a resumed run that the server already held (sent before the run stopped).
  long long AlreadyStoredCount() const { return alreadyStored_; }
  std::string Description() const override { return "To Collection: " + Collection; }
  bool NeedInitBySourceTableStruct() const override { return true; }
  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
  std::string ClassName() const override { return "TMongoWriter"; }

  // Field names with every "/" replaced by "_".
  void SetFieldNames(const std::vector<std::string>& names);
  // Forgets the record being built.
  void NewDocument();
  void SetConnection(TMongoConnection* connection) { connection_ = connection; }
  // The commands the writer sends, built as documents.
  void DropCollectionIfNeed();

  // Typing of column i (Detect unless the source declared it).
  TColumnKind ColumnKind(int i) const;
  void SetColumnKinds(std::vector<TColumnKind> kinds) { columnKinds_ = std::move(kinds); }
  // Per field name: how many values were stored with their own type.
  std::map<std::string, int> OwnTypeCounts() const;
  // The record being built, as a document (for inspection; empty outside a record).
  TBSONDocumentRef CurrentDocument() const;
  // Rows of the batch being filled (not sent yet).
  int PendingCount() const;
  // Connections the batches go over (after BeforeWork; with those still being opened).
  int ConnectionCount() const { return static_cast<int>(connections_.size() + opening_.size()); }
  // Rows the server confirmed since BeforeWork (for keyed loads: inserted, changed or
  // found unchanged).
  long long InsertedCount() const { return inserted_; }
  // Keyed loads since BeforeWork: documents inserted, replaced or merged, unchanged.
  long long UpsertedCount() const { return upserted_; }
  long long ModifiedCount() const { return modified_; }
  long long UnchangedCount() const { return inserted_ - upserted_ - modified_; }

  // A dry run: per field name, the type names of the values it would store, with counts.
  const std::map<std::string, std::map<std::string, long long>>& StoredTypes() const { return storedTypes_; }

  // "Upsert" or "Merge" (without regard to case).
  static bool IsKeyedLoadType(const std::string& loadType);
  bool IsKeyed() const { return IsKeyedLoadType(LoadType); }

  std::string Collection;
  std::string LoadType;
  // The fields that identify a document for a keyed load (destination names); empty: the
  // fields of the source table's primary key.
  std::vector<std::string> KeyFields;
  int BatchSize = kDefaultBatchSize;
  // Connections batches are sent over: the given one and InsertWorkers - 1 copies of it.
  int InsertWorkers = 1;
  // Batches sent and not yet answered, per connection; 0 answers each batch before Write
  // returns.
  int BatchesInFlight = kDefaultBatchesInFlight;
  bool UseSourceTypes = true;
  bool DryRun = false;

 private:
  struct FieldState;
  struct KeptValue;
  struct Batch;

  // Where the values of the record being built go: the batch (insert loads, dry runs)
  // or the row's own document (keyed loads, which wrap it in a statement at Write).
  BsonBuilder& Out() { return *out_; }
  // Keeps a value of column i for the bad-record file; the name of its field.
  const std::string& KeepText(int i, std::string_view value);
  const std::string& KeepTyped(int i, const TypedValue& value);
  KeptValue& KeptSlot(int i);
  bool Skips(int i) const { return static_cast<size_t>(i) < skip_.size() && skip_[static_cast<size_t>(i)]; }
  FieldState& StateOf(int i);
  void StoreNull(const std::string& name);
  void StoreText(int i, const std::string& name, std::string_view text);
  void StoreDetected(int i, const std::string& name, std::string_view text);
  bool StoreWrapped(const std::string& name, std::string_view text);
  void StoreDeclared(int i, const std::string& name, std::string_view text, TColumnKind kind);
  void StoreOwnType(int i, const std::string& name, std::string_view text);
  int EffectiveBatchSize() const;
  // Keyed loads: the writer's field name of each key field (checked at BeforeWork), the
  // key of a document (false and the reason when a key field has no value), and the
  // update statement of a row's document, added to the batch.
  void ResolveKeyFields();
  bool KeyComplete(const TBSONDocument& doc, std::string& reason) const;
  void AddStatement(BsonBuilder& batch, const TBSONDocument& doc, const uint8_t* bytes, size_t size) const;
  // The 12 bytes of the id the writer gives the n-th record of this run.
  void DerivedId(long long n, uint8_t id[12]) const;
  bool DerivesIds() const { return !IsKeyed() && !DryRun && !idFromColumn_; }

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
  // writer gave them (a resumed run sending again what the stopped run sent).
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
  void AddLine(std::string& lines, const std::string& line);
  void ClearBatchReport();
  // Raises when the call answered rows that were refused or are unconfirmed.
  void RaiseBatchReport();

  std::array<uint8_t, 9> idSeed_{};  // seconds (4 bytes) and random bytes (5)
  bool resuming_ = false;    // this work continues a stopped run
  bool resumeNext_ = false;  // PrepareResume was called for the next BeforeWork
  long long resumeIdCounter_ = 0;
  // Records begun since BeforeWork (over every table of a set into one collection): the
  // number in the id of the next document.
  long long idCounter_ = 0;
  long long alreadyStored_ = 0;
  std::vector<std::string> keyNames_;
  std::vector<std::string> defaultKeyFields_;  // the source's primary key, as fields
  std::map<std::string, std::map<std::string, long long>> storedTypes_;
  std::vector<std::string> storedTypeOrder_;  // field names as first met

  TMongoConnection* connection_ = nullptr;
  std::vector<TMongoConnection*> connections_;  // connection_ and the copies
  std::vector<std::unique_ptr<TMongoConnection>> copies_;
  // Copies being opened in the background: batches go over the connections already open
  // meanwhile, so that opening them costs the run no time.
  std::vector<std::future<std::unique_ptr<TMongoConnection>>> opening_;
  void AdoptOpenedCopies(bool wait);
  size_t nextConnection_ = 0;
  std::vector<std::string> fields_;
  std::vector<bool> skip_;    // a later column goes to the same field
  bool idFromColumn_ = false;  // a column gives "_id"
  std::vector<TColumnKind> columnKinds_;
  std::vector<FieldState*> columnStates_;
  std::map<std::string, std::unique_ptr<FieldState>> states_;  // by lower-case name
  std::unique_ptr<TDateFormatParser> parser_;
  ValueTextFunction valueText_;

  std::unique_ptr<Batch> current_;          // being filled
  std::deque<std::unique_ptr<Batch>> inFlight_;  // sent, oldest first
  std::vector<std::unique_ptr<Batch>> spare_;
  BsonBuilder* out_ = nullptr;
  bool recordOpen_ = false;  // BeginRecord opened a document that Write has not closed
  BsonBuilder rowDoc_;       // keyed loads: the record's document
  TBSONDocument keyedDoc_;   // keyed loads: the same, to read its key
  TBSONDocument checked_;    // dry runs: a document being checked
  long long recordNo_ = 0;
  long long inserted_ = 0;
  long long upserted_ = 0;
  long long modified_ = 0;
  bool broken_ = false;

  int batchErrorCount_ = 0;
  int batchErrorCode_ = 0;
  bool batchFailed_ = false;  // a batch was not answered at all
  std::string batchErrorText_;
  std::string batchBadRows_;
  int batchUnconfirmedCount_ = 0;
  std::string batchUnconfirmedRows_;
};

}  // namespace velmora
