/*
 * Loads source rows into one collection by pairing a field typer, which writes each value into the
 * open document, with a batch pipeline that holds and sends documents; both read the writer's own
 * settings. InitBySourceTableStruct picks the column names and derives default key fields and
 * column kinds from them. BeforeWork hands fields and keys to the pipeline and zeroes the typer's
 * counts. Each record opens with BeginRecord and takes values through the Set*Value methods, and
 * AfterWork settles any leftover rows and logs the run's totals.
 */
#include "engine/mongo_writer.h"

#include <algorithm>

#include "engine/engine_error.h"
#include "engine/engine_log.h"
#include "mongo/mongo_client.h"
#include "parsing/table_struct.h"
#include "platform/string_util.h"

namespace velmora {

TMongoWriter::TMongoWriter(TMongoConnection* connection) : typer_(*this), pipeline_(*this, connection) {
  // The pipeline passes documents to the typer's per-field type counting, which LogStoredTypes
  // reports after a dry run.
  pipeline_.SetStoredTypeCounter([this](const TBSONDocument& doc) { typer_.CountStoredTypes(doc); });
}

TMongoWriter::~TMongoWriter() = default;

void TMongoWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  pipeline_.RestartRecordNumbers();
  // The selected columns, unless the writer takes every column (later tables of a set
  // are read whole).
  const size_t fields = Fields().size();
  // Example: with 5 fields, 2 selected columns and 5 column names, whole is true and all names are
  // used; with 2 fields the selected ones are used. An empty selection always uses all names.
  const bool whole =
      tableStruct.SelectedColumns().size() != fields && tableStruct.ColumnNames().size() == fields;
  const std::vector<std::string>& names = tableStruct.SelectedColumns().empty() || whole
                                              ? tableStruct.ColumnNames()
                                              : tableStruct.SelectedColumns();
  TakeDefaultKeyFields(tableStruct, names);
  TakeColumnKinds(tableStruct, names);
}

void TMongoWriter::TakeDefaultKeyFields(const TTableStruct& tableStruct, const std::vector<std::string>& names) {
  // A keyed load without KeyFields uses the table's primary key: the fields of its columns.
  defaultKeyFields_.clear();
  for (const std::string& key : tableStruct.KeyColumns()) {
    const auto at =
        std::find_if(names.begin(), names.end(), [&](const std::string& n) { return EqualsIgnoreCase(n, key); });
    const size_t index = static_cast<size_t>(at - names.begin());
    // A key column that is missing from the names, or lies past the field list, drops the whole
    // default key, so a partial key never identifies documents.
    if (at == names.end() || index >= Fields().size()) {
      defaultKeyFields_.clear();
      break;
    }
    defaultKeyFields_.push_back(Fields()[index]);
  }
}

void TMongoWriter::TakeColumnKinds(const TTableStruct& tableStruct, const std::vector<std::string>& names) {
  std::vector<TColumnKind> kinds;
  for (const std::string& name : names) {
    const auto it = tableStruct.FieldTypes().find(name);
    kinds.push_back(it == tableStruct.FieldTypes().end()
                        ? TColumnKind::Detect
                        : TMongoFieldTyper::KindOfDeclaredType(it->second));
  }
  typer_.SetColumnKinds(std::move(kinds));
}

// Only columns with a declared kind report that they take typed values.
bool TMongoWriter::TakesTypedValue(int i) const { return ColumnKind(i) != TColumnKind::Detect; }

void TMongoWriter::SetValueText(ValueTextFunction text) {
  valueText_ = text;
  pipeline_.SetValueText(std::move(text));
}

void TMongoWriter::BeforeWork() {
  pipeline_.BeforeWork(Fields(), defaultKeyFields_);
  typer_.ClearStoredTypes();
  typer_.ResetOwnTypes();
}

void TMongoWriter::AfterWork() {
  if (UnsettledRows() > 0) {
    // Rows left unsettled (the record loop settles its rows before): refused ones fail
    // the work, as they would have failed the call that settled them.
    const WriteOutcome outcome = FlushBatch();
    if (outcome.Failed()) throw EMongoException(outcome.errorText);
  }
  pipeline_.CloseCopies();
  typer_.LogOwnTypes();
  if (DryRun) {
    engine_log::Notice("Dry run into collection " + Collection + ": " + std::to_string(InsertedCount()) +
                       " row(s) would be written; nothing was sent");
    typer_.LogStoredTypes();
  } else if (AlreadyStoredCount() > 0) {
    engine_log::Notice("Collection " + Collection + ": " + std::to_string(AlreadyStoredCount()) +
                       " row(s) sent before the run stopped were already stored and were not stored again");
  }
  if (!DryRun && IsKeyed()) {
    const bool merge = LoadType() == TLoadType::Merge;
    engine_log::Notice("Collection " + Collection + ": " + std::to_string(UpsertedCount()) + " document(s) inserted, " +
                       std::to_string(ModifiedCount()) + (merge ? " merged, " : " replaced, ") +
                       std::to_string(UnchangedCount()) + " unchanged");
  }
}

void TMongoWriter::BeginRecord() { pipeline_.BeginRecord(Fields().size(), typer_.IdFromColumn()); }

TBSONDocumentRef TMongoWriter::CurrentDocument() const {
  auto doc = TBSONDocument::Create();
  const std::string bytes = pipeline_.OpenDocumentBytes();
  // An empty byte string loads nothing, so the result is then an empty document.
  if (!bytes.empty()) doc->LoadFromBytes(bytes.data(), bytes.size());
  return doc;
}

void TMongoWriter::SetValue(int i, std::string_view value) {
  // The raw value is kept before the skip check, so the pipeline still gets the text of a column
  // that a later column overrides.
  pipeline_.KeepText(i, value);
  if (typer_.Skips(i)) return;
  typer_.StoreText(pipeline_.Out(), i, value);
}

void TMongoWriter::SetBinaryValue(int i, std::string_view hex) {
  pipeline_.KeepText(i, hex);
  if (typer_.Skips(i)) return;
  typer_.StoreBinary(pipeline_.Out(), i, hex);
}

void TMongoWriter::SetTypedValue(int i, const TypedValue& value) {
  pipeline_.KeepTyped(i, value);
  if (typer_.Skips(i)) return;
  typer_.StoreTyped(pipeline_.Out(), i, value, valueText_);
}

void TMongoWriter::MarkDeleted(const std::string& field) {
  // An empty mark name or a closed record adds nothing; the mark must not share a name with a
  // collection field, since both would be appended under the same key.
  if (field.empty() || !pipeline_.RecordOpen()) return;
  if (std::find(Fields().begin(), Fields().end(), field) != Fields().end()) {
    throw EConvertError("The field \"" + field + "\" that marks deleted rows is also a field of collection " +
                        Collection + ": choose another name for the mark");
  }
  pipeline_.Out().AppendBool(field, true);
}

}  // namespace velmora
