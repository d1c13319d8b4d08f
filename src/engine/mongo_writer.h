#pragma once

// TMongoWriter: the collection writer. Each record arrives column by column as text and
// becomes one BSON document; documents are sent in unordered insert batches.
//
// Typing of a value, in this order:
//  - empty text: the key is left out;
//  - "{...}" an embedded document, "[...]" an array, NumberInt(n) a 32-bit integer,
//    NumberLong(n) a 64-bit integer, ISODate(...) a date (in every column);
//  - a column whose source declares its type (InitBySourceTableStruct, unless
//    UseSourceTypes is off): character and memo columns stay text, integer columns and
//    numeric columns without decimals are 64-bit integers, other numbers doubles,
//    logical columns booleans, date and date-time columns dates, binary columns binary;
//  - any other column: the field's type is learned from its first plain value (date in
//    an ISO-like layout with "T", 64-bit integer, double, boolean, text) and kept for the
//    writer's life.
// A value that does not fit its field's type is stored with the type it has (an integer
// field meeting 12.5 stores the double, anything else the text) and counted per field;
// AfterWork logs the counts.
//
// Batches: Write buffers; a full batch (BatchSize, at most the server's maxWriteBatchSize,
// or 32 MiB of values) is inserted at once, FlushBatch sends the rest. Documents the
// server refuses become refused rows: Write/FlushBatch then raise with the server's
// messages, and BatchErrorCount, BatchErrorText and BatchBadRowsText describe them. A
// connection lost during an insert marks the writer broken: the documents the server
// answered for count as inserted or refused, the others of the batch as unconfirmed
// (BatchUnconfirmedCount, BatchUnconfirmedRowsText): the server may hold them or not.
// InsertedCount is what the server confirmed.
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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_writer.h"
#include "mongo/bson_document.h"

namespace velmora {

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

  explicit TMongoWriter(TMongoConnection* connection = nullptr);
  ~TMongoWriter() override;

  const std::vector<std::string>& Fields() const override { return fields_; }
  // Drops the collection for a Replace load, then starts a new document.
  void BeforeWork() override;
  // Sends what is left and logs the per-field counts of values stored with their own type.
  void AfterWork() override;
  void BeginRecord() override;
  void SetValue(int i, std::string_view value) override;
  // Bytes (as hex digits) are stored as binary whatever the column's type.
  void SetBinaryValue(int i, std::string_view hex) override;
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
  int UnsettledRows() const override { return static_cast<int>(batch_.size()); }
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
  void NewDocument();
  void SetConnection(TMongoConnection* connection) { connection_ = connection; }
  // The commands the writer sends, built as documents.
  void DropCollectionIfNeed();

  // Typing of column i (Detect unless the source declared it).
  TColumnKind ColumnKind(int i) const;
  void SetColumnKinds(std::vector<TColumnKind> kinds) { columnKinds_ = std::move(kinds); }
  // Per field name: how many values were stored with their own type.
  std::map<std::string, int> OwnTypeCounts() const;
  const TBSONDocumentRef& CurrentDocument() const { return document_; }
  int PendingCount() const { return static_cast<int>(batch_.size()); }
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
  bool UseSourceTypes = true;
  bool DryRun = false;

 private:
  // Keeps the text of a value for the bad-record file; the name of its field.
  const std::string& KeepValue(int i, std::string_view value);
  struct FieldState;
  FieldState& StateOf(int i);
  void StoreDetected(int i, const std::string& name, std::string_view text);
  bool StoreWrapped(const std::string& name, std::string_view text);
  void StoreDeclared(int i, const std::string& name, std::string_view text, TColumnKind kind);
  void StoreOwnType(int i, const std::string& name, std::string_view text);
  void SendBatch();
  int EffectiveBatchSize() const;
  // Keyed loads: the writer's field name of each key field (checked at BeforeWork), the
  // key of the current document (false and the reason when a key field has no value),
  // and the update statement of a batched document.
  void ResolveKeyFields();
  bool CurrentKeyComplete(std::string& reason) const;
  TBSONDocumentRef UpdateStatement(const TBSONDocumentRef& doc) const;
  TMongoInsertResult SendDocuments(const std::vector<TBSONDocumentRef>& docs);
  // The 12 bytes of the id the writer gives the n-th record of this run.
  std::string DerivedId(long long n) const;
  bool DerivesIds() const { return !IsKeyed() && !DryRun; }
  // Drops from `result` the duplicate-id refusals of documents that carry the id this
  // writer gave them (a resumed run sending again what the stopped run sent).
  void TakeStoredResends(TMongoInsertResult& result, const std::vector<TBSONDocumentRef>& docs);
  std::array<uint8_t, 9> idSeed_{};  // seconds (4 bytes) and random bytes (5)
  bool resuming_ = false;    // this work continues a stopped run
  bool resumeNext_ = false;  // PrepareResume was called for the next BeforeWork
  long long resumeIdCounter_ = 0;
  // Records begun since BeforeWork (over every table of a set into one collection): the
  // number in the id of the next document.
  long long idCounter_ = 0;
  long long alreadyStored_ = 0;
  std::vector<std::string> keyNames_;
  std::vector<std::string> defaultKeyFields_;
  TMongoInsertResult CheckDocuments(const std::vector<TBSONDocumentRef>& docs);
  std::map<std::string, std::map<std::string, long long>> storedTypes_;
  std::vector<std::string> storedTypeOrder_;  // field names as first met  // the source's primary key, as fields

  TMongoConnection* connection_ = nullptr;
  std::vector<std::string> fields_;
  std::vector<TColumnKind> columnKinds_;
  std::vector<FieldState*> columnStates_;
  std::map<std::string, std::unique_ptr<FieldState>> states_;  // by lower-case name
  TBSONDocumentRef document_;
  std::unique_ptr<TDateFormatParser> parser_;

  // The batch, and the source texts of its rows kept in one buffer: value j of batched
  // row k is batchText_ at span k * width + j. Bad-file lines are made from them only
  // for refused rows.
  std::string RowLine(size_t row) const;
  std::vector<TBSONDocumentRef> batch_;
  std::string batchText_;
  std::vector<std::pair<uint32_t, uint32_t>> batchSpans_;  // offset, length
  size_t rowWidth_ = 0;
  size_t rowTextStart_ = 0;
  std::vector<long long> batchRecordNo_;   // record number of each batched document
  size_t batchBytes_ = 0;
  long long recordNo_ = 0;
  long long inserted_ = 0;
  long long upserted_ = 0;
  long long modified_ = 0;
  bool broken_ = false;

  int batchErrorCount_ = 0;
  std::string batchErrorText_;
  std::string batchBadRows_;
  int batchUnconfirmedCount_ = 0;
  std::string batchUnconfirmedRows_;
  void ClearBatchReport();
};

}  // namespace velmora
