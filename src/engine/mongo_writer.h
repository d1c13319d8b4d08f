#pragma once

// TMongoWriter: the collection writer. Each record arrives column by column, as typed
// values for the columns whose source declares their type (SetTypedValue) and as text
// for the others (SetValue). The writer is the meeting of two parts:
//  - its field typer (TMongoFieldTyper) decides which BSON type each value becomes and
//    writes it into the document being built;
//  - its batch pipeline (TMongoBatchPipeline) holds that document in the batch that will
//    be sent, sends batches, reads the server's answers and says what became of each row
//    (the WriteOutcome of Write and FlushBatch), gives documents their ids and resumes a
//    stopped run.
// The settings of the load (TMongoWriteSettings: collection, load type, key fields, batch
// size, connections, dry run) are the writer's own fields, which both parts read.
//
// AfterWork logs, per field, the values stored with their own type; for a dry run the
// rows that would be written and the types each field would store, with their counts;
// for a resumed run the rows the server already held; for a keyed load how many
// documents were inserted, replaced or merged, and found unchanged.

#include <map>
#include <string>
#include <vector>

#include "engine/data_writer.h"
#include "engine/mongo_batch_pipeline.h"
#include "engine/mongo_field_typer.h"
#include "engine/mongo_write_settings.h"
#include "mongo/bson_document.h"

namespace velmora {

class TMongoConnection;

class TMongoWriter : public TDataWriter, public TMongoWriteSettings {
 public:
  using TColumnKind = TMongoFieldTyper::TColumnKind;

  explicit TMongoWriter(TMongoConnection* connection = nullptr);
  ~TMongoWriter() override;

  const std::vector<std::string>& Fields() const override { return typer_.Fields(); }
  // Drops the collection for a Replace load, opens the further connections of
  // InsertWorkers, then starts a new document.
  void BeforeWork() override;
  // Sends what is left, waits for every answer and logs what the load did.
  void AfterWork() override;
  void BeginRecord() override;
  void SetValue(int i, std::string_view value) override;
  // Bytes (as hex digits) are stored as binary whatever the column's type.
  void SetBinaryValue(int i, std::string_view hex) override;
  // Columns of a declared type (unless UseSourceTypes is off).
  bool TakesTypedValue(int i) const override;
  void SetTypedValue(int i, const TypedValue& value) override;
  void SetValueText(ValueTextFunction text) override;
  void MarkDeleted(const std::string& field) override;
  WriteOutcome Write() override { return pipeline_.Write(); }
  bool IsBatch() const override { return true; }
  WriteOutcome FlushBatch() override { return pipeline_.Flush(); }
  bool IsBroken() const override { return pipeline_.IsBroken(); }
  bool WritesNothing() const override { return DryRun; }
  // Rows of the batch being filled and of the batches sent and not yet answered.
  int UnsettledRows() const override { return pipeline_.UnsettledRows(); }
  // "<seed as hex>:<records begun>".
  std::string ResumeState() const override { return pipeline_.ResumeState(); }
  // Raises EConvertError for a state this writer did not make.
  void PrepareResume(const std::string& state) override { pipeline_.PrepareResume(state); }
  // Rows of a resumed run that the server already held (sent before the run stopped).
  long long AlreadyStoredCount() const { return pipeline_.AlreadyStoredCount(); }
  std::string Description() const override { return "To Collection: " + Collection; }
  bool NeedInitBySourceTableStruct() const override { return true; }
  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
  std::string ClassName() const override { return "TMongoWriter"; }

  // Field names with every "/" replaced by "_".
  void SetFieldNames(const std::vector<std::string>& names) { typer_.SetFieldNames(names); }
  // Forgets the record being built.
  void NewDocument() { pipeline_.CancelRecord(); }
  void SetConnection(TMongoConnection* connection) { pipeline_.SetConnection(connection); }
  void DropCollectionIfNeed() { pipeline_.DropCollectionIfNeed(); }

  // Typing of column i (Detect unless the source declared it).
  TColumnKind ColumnKind(int i) const { return typer_.ColumnKind(i); }
  void SetColumnKinds(std::vector<TColumnKind> kinds) { typer_.SetColumnKinds(std::move(kinds)); }
  // Per field name: how many values were stored with their own type.
  std::map<std::string, int> OwnTypeCounts() const { return typer_.OwnTypeCounts(); }
  // The record being built, as a document (for inspection; empty outside a record).
  TBSONDocumentRef CurrentDocument() const;
  // Rows of the batch being filled (not sent yet).
  int PendingCount() const { return pipeline_.PendingCount(); }
  // Connections the batches go over (after BeforeWork; with those still being opened).
  int ConnectionCount() const { return pipeline_.ConnectionCount(); }
  // Rows the server confirmed since BeforeWork (for keyed loads: inserted, changed or
  // found unchanged).
  long long InsertedCount() const { return pipeline_.InsertedCount(); }
  // Keyed loads since BeforeWork: documents inserted, replaced or merged, unchanged.
  long long UpsertedCount() const { return pipeline_.UpsertedCount(); }
  long long ModifiedCount() const { return pipeline_.ModifiedCount(); }
  long long UnchangedCount() const { return InsertedCount() - UpsertedCount() - ModifiedCount(); }

  // A dry run: per field name, the type names of the values it would store, with counts.
  const std::map<std::string, std::map<std::string, long long>>& StoredTypes() const { return typer_.StoredTypes(); }

  // "Upsert" or "Merge" (without regard to case).
  static bool IsKeyedLoadType(const std::string& loadType) { return IsKeyedLoad(ParseLoadType(loadType)); }

 private:
  // The column kinds of the source's columns (the selected ones, unless the writer takes
  // every column), and the fields of its primary key.
  void TakeColumnKinds(const TTableStruct& tableStruct, const std::vector<std::string>& names);
  void TakeDefaultKeyFields(const TTableStruct& tableStruct, const std::vector<std::string>& names);

  TMongoFieldTyper typer_;
  TMongoBatchPipeline pipeline_;
  std::vector<std::string> defaultKeyFields_;  // the source's primary key, as fields
  ValueTextFunction valueText_;
};

}  // namespace velmora
