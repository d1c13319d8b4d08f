#include "engine/mongo_batch_pipeline.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>

#include "engine/engine_error.h"
#include "engine/engine_log.h"
#include "mongo/bson_json.h"
#include "mongo/mongo_client.h"
#include "mongo/mongo_connection.h"
#include "parsing/typed_value.h"
#include "platform/byte_order.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

constexpr size_t kMaxBatchBytes = 32u * 1024u * 1024u;

void AddLine(std::string& lines, const std::string& line) {
  if (!lines.empty()) lines += "\r\n";
  lines += line;
}

// Bytes of the value of an element of type `type` at p (at most `left` bytes there); 0
// for a type this writer never encodes.
size_t ValueSize(uint8_t type, const uint8_t* p, size_t left) {
  switch (type) {
    case 0x06: case 0x0A: case 0x7F: case 0xFF: return 0;
    case 0x08: return 1;
    case 0x10: return 4;
    case 0x01: case 0x09: case 0x11: case 0x12: return 8;
    case 0x07: return 12;
    case 0x13: return 16;
    default: break;
  }
  if (left < 4) return 0;
  const size_t n = Le32(p);
  switch (type) {
    case 0x02: case 0x0D: case 0x0E: return 4 + n;
    case 0x03: case 0x04: case 0x0F: return n;
    case 0x05: return 5 + n;
    case 0x0C: return 4 + n + 12;
    case 0x0B: {
      // Pattern and options, each ended by a zero byte.
      const auto* pattern = static_cast<const uint8_t*>(std::memchr(p, 0, left));
      if (pattern == nullptr) return 0;
      const size_t rest = left - static_cast<size_t>(pattern + 1 - p);
      const auto* options = static_cast<const uint8_t*>(std::memchr(pattern + 1, 0, rest));
      return options == nullptr ? 0 : static_cast<size_t>(options + 1 - p);
    }
    default: return 0;
  }
}

// The element `key` of the encoded document [doc, doc + size) (the last of that name):
// its offset and size, type and key included; false when there is none.
bool FindElement(const uint8_t* doc, size_t size, std::string_view key, size_t& at, size_t& length) {
  bool found = false;
  size_t p = 4;
  while (p < size && doc[p] != 0) {
    const uint8_t type = doc[p];
    const auto* nameEnd = static_cast<const uint8_t*>(std::memchr(doc + p + 1, 0, size - p - 1));
    if (nameEnd == nullptr) break;
    const size_t value = static_cast<size_t>(nameEnd + 1 - doc);
    const size_t n = ValueSize(type, doc + value, size - value);
    if (value + n > size || (n == 0 && type != 0x06 && type != 0x0A && type != 0x7F && type != 0xFF)) break;
    if (std::string_view(reinterpret_cast<const char*>(doc + p + 1), value - p - 2) == key) {
      found = true;
      at = p;
      length = value + n - p;
    }
    p = value + n;
  }
  return found;
}

}  // namespace

// One value of a batched row, kept for its bad-record line: its text (`typed` false), or
// the typed value the reader gave; text and bytes live in the batch's `data`.
struct TMongoBatchPipeline::KeptValue {
  bool typed = false;
  TypedValue::Kind kind = TypedValue::Kind::Null;
  bool boolean = false;
  uint32_t offset = 0;
  uint32_t size = 0;
  int64_t integer = 0;
  double number = 0.0;
};

// Rows encoded one after another, with what is kept of them until the server answered.
struct TMongoBatchPipeline::Batch {
  BsonDocumentBatch docs;               // documents, or update statements of a keyed load
  std::vector<long long> recordNo;      // record number of each row
  std::vector<long long> idNo;          // number in the id the writer gave each row
  std::vector<KeptValue> values;        // `width` per row (one row more while a record is built)
  std::string data;                     // text and bytes of the kept values
  size_t width = 0;
  size_t dataEnd = 0;                   // end of the data of the complete rows
  MongoWriteTicket ticket;
  size_t connection = 0;

  size_t Rows() const { return recordNo.size(); }
  void Clear() {
    docs.Clear();
    recordNo.clear();
    idNo.clear();
    values.clear();
    data.clear();
    dataEnd = 0;
    ticket = MongoWriteTicket();
    connection = 0;
  }
};

TMongoBatchPipeline::TMongoBatchPipeline(const TMongoWriteSettings& settings, TMongoConnection* connection)
    : settings_(settings), connection_(connection) {}

TMongoBatchPipeline::~TMongoBatchPipeline() = default;

void TMongoBatchPipeline::DropCollectionIfNeed() {
  if (settings_.LoadType() != TLoadType::Replace) return;
  auto command = TBSONDocument::Create();
  command->Set_Item("drop", settings_.Collection);
  std::string text;
  try {
    text = BsonToJson(*command);
  } catch (...) {
    text = "{drop: " + settings_.Collection + "}";
  }
  try {
    if (connection_ == nullptr) throw EConvertError("TMongoWriter has no connection");
    connection_->RunCommand(command);
  } catch (const std::exception& e) {
    engine_log::Debug("TMongoWriter.DropCollectionIfNeed: " + text + " " + e.what());
  }
}

void TMongoBatchPipeline::ResolveKeyFields(const std::vector<std::string>& fields,
                                           const std::vector<std::string>& defaultKeyFields) {
  keyNames_.clear();
  if (!settings_.IsKeyed()) return;
  const std::vector<std::string>& keyFields = settings_.KeyFields.empty() ? defaultKeyFields : settings_.KeyFields;
  if (keyFields.empty()) {
    throw EConvertError("The " + settings_.LoadTypeText() + " load into collection " + settings_.Collection +
                        " needs the fields that identify a document: give KeyFields (key_fields=A,B); the "
                        "source table has no unique key to take them from");
  }
  for (const std::string& key : keyFields) {
    std::string wanted = key;
    std::replace(wanted.begin(), wanted.end(), '/', '_');
    auto it = std::find(fields.begin(), fields.end(), wanted);
    if (it == fields.end()) {
      it = std::find_if(fields.begin(), fields.end(),
                        [&](const std::string& field) { return EqualsIgnoreCase(field, wanted); });
    }
    if (it == fields.end()) {
      throw EConvertError("Key field \"" + key + "\" is not a field of collection " + settings_.Collection +
                          " (its fields: " + Join(fields, ", ") + ")");
    }
    if (std::find(keyNames_.begin(), keyNames_.end(), *it) == keyNames_.end()) keyNames_.push_back(*it);
  }
}

bool TMongoBatchPipeline::AddStatement(BsonBuilder& batch, const uint8_t* bytes, size_t size,
                                       std::string& reason) const {
  // The key's elements are copied as the row's document holds them.
  std::vector<std::pair<size_t, size_t>> elements;
  for (const std::string& key : keyNames_) {
    size_t at = 0;
    size_t length = 0;
    if (!FindElement(bytes, size, key, at, length) || bytes[at] == 0x0A) {
      reason = "key field \"" + key + "\" has no value";
      return false;
    }
    elements.emplace_back(at, length);
  }
  if (settings_.DryRun) {
    batch.AppendTopLevelBytes(bytes, size);
    return true;
  }
  batch.BeginDocument();
  batch.BeginDocument("q");
  for (const auto& [at, length] : elements) batch.AppendElementBytes(bytes + at, length);
  batch.EndDocument();
  if (settings_.LoadType() == TLoadType::Merge) {
    batch.BeginDocument("u");
    batch.AppendDocumentBytes("$set", bytes, size);
    batch.EndDocument();
  } else {
    batch.AppendDocumentBytes("u", bytes, size);
  }
  batch.AppendBool("upsert", true);
  batch.EndDocument();
  return true;
}

void TMongoBatchPipeline::NewSeed() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (int k = 0; k < 4; ++k) idSeed_[static_cast<size_t>(k)] = static_cast<uint8_t>(seconds >> (24 - 8 * k));
  std::random_device random;
  for (size_t k = 4; k < idSeed_.size(); ++k) idSeed_[k] = static_cast<uint8_t>(random());
}

void TMongoBatchPipeline::DropBatches() {
  // Batches left by earlier work are dropped (their answers are read and thrown away).
  CancelRecord();
  while (!inFlight_.empty()) {
    Recycle(std::move(inFlight_.front()));
    inFlight_.pop_front();
  }
  if (current_) Recycle(std::move(current_));
}

void TMongoBatchPipeline::OpenCopies() {
  AdoptOpenedCopies(true);
  connections_.clear();
  copies_.clear();
  nextConnection_ = 0;
  if (connection_ != nullptr) connections_.push_back(connection_);
  // A keyed load keeps to one connection: statements of one key must reach the server in
  // the order of their rows (the later row's values win), which only one connection
  // keeps.
  if (!settings_.DryRun && !settings_.IsKeyed() && connection_ != nullptr && connection_->IsOpen()) {
    const TMongoConnection& source = *connection_;
    for (int k = 1; k < settings_.InsertWorkers; ++k) {
      opening_.push_back(std::async(std::launch::async, [&source] { return source.Clone(); }));
    }
  }
}

void TMongoBatchPipeline::BeforeWork(const std::vector<std::string>& fields,
                                     const std::vector<std::string>& defaultKeyFields) {
  ResolveKeyFields(fields, defaultKeyFields);
  // A resumed run continues the collection as the stopped run left it; the next work
  // is a new run again unless it is told otherwise.
  resuming_ = resumeNext_;
  resumeNext_ = false;
  if (!settings_.DryRun && !resuming_) DropCollectionIfNeed();
  if (!resuming_) NewSeed();
  DropBatches();
  OpenCopies();
  alreadyStored_ = 0;
  recordNo_ = 0;
  idCounter_ = resuming_ ? resumeIdCounter_ : 0;
  inserted_ = 0;
  upserted_ = 0;
  modified_ = 0;
  broken_ = false;
}

void TMongoBatchPipeline::CloseCopies() {
  AdoptOpenedCopies(true);
  copies_.clear();
  connections_.clear();
  if (connection_ != nullptr) connections_.push_back(connection_);
}

// ---------------------------------------------------------------------------
// One record

void TMongoBatchPipeline::BeginRecord(size_t width, bool idFromColumn) {
  ++recordNo_;
  ++idCounter_;
  idFromColumn_ = idFromColumn;
  // A record refused before Write leaves nothing behind.
  CancelRecord();
  if (!current_) current_ = TakeBatch();
  Batch& batch = *current_;
  batch.width = width;
  batch.data.resize(batch.dataEnd);
  batch.values.resize(batch.Rows() * batch.width);
  batch.values.resize((batch.Rows() + 1) * batch.width);
  if (settings_.IsKeyed()) {
    rowDoc_.Clear();
    out_ = &rowDoc_;
  } else {
    out_ = &batch.docs;
  }
  out_->BeginDocument();
  recordOpen_ = true;
  if (DerivesIds()) {
    uint8_t id[12];
    DerivedId(idCounter_, id);
    out_->AppendObjectId("_id", id);
  }
}

void TMongoBatchPipeline::CancelRecord() {
  if (recordOpen_ && out_ != nullptr) out_->CancelDocument();
  recordOpen_ = false;
}

std::string TMongoBatchPipeline::OpenDocumentBytes() const {
  if (!recordOpen_ || out_ == nullptr) return {};
  return out_->OpenDocumentBytes();
}

void TMongoBatchPipeline::KeepText(int i, std::string_view value) {
  KeptValue& kept = KeptSlot(i);
  std::string& data = current_->data;
  kept = KeptValue{};
  kept.offset = static_cast<uint32_t>(data.size());
  kept.size = static_cast<uint32_t>(value.size());
  data.append(value.data(), value.size());
}

void TMongoBatchPipeline::KeepTyped(int i, const TypedValue& value) {
  KeptValue& kept = KeptSlot(i);
  std::string& data = current_->data;
  kept.typed = true;
  kept.kind = value.kind;
  kept.integer = value.integer;
  kept.number = value.number;
  kept.boolean = value.boolean;
  kept.offset = static_cast<uint32_t>(data.size());
  kept.size = static_cast<uint32_t>(value.data.size());
  data.append(value.data.data(), value.data.size());
}

WriteOutcome TMongoBatchPipeline::TakeOutcome() {
  WriteOutcome outcome;
  // Most calls answer for nothing that failed: nothing to hand over.
  if (outcome_.Failed() || outcome_.refused > 0 || outcome_.unconfirmed > 0) std::swap(outcome, outcome_);
  outcome.destinationLost = broken_;
  return outcome;
}

void TMongoBatchPipeline::ClearOutcome() {
  // What a call that raised left behind.
  if (outcome_.Failed() || outcome_.refused > 0 || outcome_.unconfirmed > 0) outcome_ = WriteOutcome{};
}

WriteOutcome TMongoBatchPipeline::Write() {
  ClearOutcome();
  if (!recordOpen_ || !current_) throw EConvertError("TMongoWriter.Write without a record");
  Batch& batch = *current_;
  if (settings_.IsKeyed()) {
    rowDoc_.EndDocument();
    recordOpen_ = false;
    std::string reason;
    if (!AddStatement(batch.docs, rowDoc_.Data() + rowDoc_.DocumentOffset(0), rowDoc_.DocumentSize(0), reason)) {
      // The row's kept values are dropped by the next BeginRecord.
      outcome_.refused = 1;
      outcome_.badRowsText = RowLine(batch, batch.Rows());
      outcome_.errorText = "Record " + std::to_string(recordNo_) + " refused by collection " + settings_.Collection +
                           ": " + reason;
      return TakeOutcome();
    }
  } else {
    batch.docs.EndDocument();
    recordOpen_ = false;
  }
  batch.recordNo.push_back(recordNo_);
  batch.idNo.push_back(idCounter_);
  batch.dataEnd = batch.data.size();
  if (static_cast<int>(batch.Rows()) >= EffectiveBatchSize() || batch.docs.Size() >= kMaxBatchBytes) SendCurrent();
  return TakeOutcome();
}

WriteOutcome TMongoBatchPipeline::Flush() {
  ClearOutcome();
  CancelRecord();
  SendCurrent();
  FinishAll();
  return TakeOutcome();
}

// ---------------------------------------------------------------------------
// Batches


void TMongoBatchPipeline::DerivedId(long long n, uint8_t id[12]) const {
  const uint64_t count = static_cast<uint64_t>(n);
  uint32_t seconds = Be32(idSeed_.data());
  // Past 16.7 million records the counter carries into the seconds.
  seconds += static_cast<uint32_t>(count >> 24);
  id[0] = static_cast<uint8_t>(seconds >> 24);
  id[1] = static_cast<uint8_t>(seconds >> 16);
  id[2] = static_cast<uint8_t>(seconds >> 8);
  id[3] = static_cast<uint8_t>(seconds);
  for (size_t k = 0; k < 5; ++k) id[4 + k] = idSeed_[4 + k];
  id[9] = static_cast<uint8_t>(count >> 16);
  id[10] = static_cast<uint8_t>(count >> 8);
  id[11] = static_cast<uint8_t>(count);
}

std::string TMongoBatchPipeline::ResumeState() const {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : idSeed_) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text + ":" + std::to_string(idCounter_);
}

void TMongoBatchPipeline::PrepareResume(const std::string& state) {
  const size_t colon = state.find(':');
  std::string bytes;
  long long records = -1;
  if (colon == idSeed_.size() * 2 && HexToBytes(std::string_view(state).substr(0, colon), bytes)) {
    const std::string_view number = std::string_view(state).substr(colon + 1);
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), records);
    if (ec != std::errc() || end != number.data() + number.size()) records = -1;
  }
  if (bytes.size() != idSeed_.size() || records < 0) {
    throw EConvertError("The checkpoint's state of collection " + settings_.Collection + " is not valid: \"" + state + "\"");
  }
  std::memcpy(idSeed_.data(), bytes.data(), idSeed_.size());
  resumeIdCounter_ = records;
  resumeNext_ = true;
}

void TMongoBatchPipeline::AdoptOpenedCopies(bool wait) {
  for (auto it = opening_.begin(); it != opening_.end();) {
    if (!wait && it->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++it;
      continue;
    }
    try {
      copies_.push_back(it->get());
      connections_.push_back(copies_.back().get());
    } catch (const std::exception& e) {
      engine_log::Warning("Collection " + settings_.Collection + ": a further connection could not be opened (" + e.what() +
                          "); the batches go over the others");
    }
    it = opening_.erase(it);
  }
}

std::unique_ptr<TMongoBatchPipeline::Batch> TMongoBatchPipeline::TakeBatch() {
  if (spare_.empty()) return std::make_unique<Batch>();
  std::unique_ptr<Batch> batch = std::move(spare_.back());
  spare_.pop_back();
  return batch;
}

void TMongoBatchPipeline::Recycle(std::unique_ptr<Batch> batch) {
  batch->Clear();
  // Two spare batches keep their buffers; more would only hold memory.
  if (spare_.size() < 2) spare_.push_back(std::move(batch));
}

TMongoBatchPipeline::KeptValue& TMongoBatchPipeline::KeptSlot(int i) {
  if (i < 0 || !recordOpen_ || !current_ || static_cast<size_t>(i) >= current_->width) {
    throw EConvertError("TMongoWriter has no field for column " + std::to_string(i));
  }
  Batch& batch = *current_;
  return batch.values[batch.Rows() * batch.width + static_cast<size_t>(i)];
}

std::string TMongoBatchPipeline::RowLine(const Batch& batch, size_t row) const {
  std::string line;
  std::string text;
  for (size_t j = 0; j < batch.width; ++j) {
    if (j > 0) line += ',';
    const size_t k = row * batch.width + j;
    if (k >= batch.values.size()) {
      AppendCsvQuoted(line, {});
      continue;
    }
    const KeptValue& kept = batch.values[k];
    const std::string_view data = std::string_view(batch.data).substr(kept.offset, kept.size);
    if (!kept.typed) {
      AppendCsvQuoted(line, data);
      continue;
    }
    TypedValue value;
    value.kind = kept.kind;
    value.integer = kept.integer;
    value.number = kept.number;
    value.boolean = kept.boolean;
    value.data = data;
    text.clear();
    if (valueText_) {
      valueText_(static_cast<int>(j), value, text);
    } else {
      AppendTypedValueText(value, text);
    }
    AppendCsvQuoted(line, text);
  }
  return line;
}

int TMongoBatchPipeline::EffectiveBatchSize() const {
  int size = settings_.BatchSize > 0 ? settings_.BatchSize : TMongoWriteSettings::kDefaultBatchSize;
  if (connection_ != nullptr && connection_->IsOpen()) {
    const int serverMax = const_cast<TMongoConnection*>(connection_)->Client().MaxWriteBatchSize();
    if (serverMax > 0 && serverMax < size) size = serverMax;
  }
  return size;
}

int TMongoBatchPipeline::PendingCount() const { return current_ ? static_cast<int>(current_->Rows()) : 0; }

int TMongoBatchPipeline::UnsettledRows() const {
  size_t rows = current_ ? current_->Rows() : 0;
  for (const auto& batch : inFlight_) rows += batch->Rows();
  return static_cast<int>(rows);
}

void TMongoBatchPipeline::AddReport(std::string text) {
  if (!outcome_.errorText.empty()) outcome_.errorText += "\r\n";
  outcome_.errorText += text;
}

void TMongoBatchPipeline::FinishAll() {
  while (!inFlight_.empty()) FinishOldest();
}

void TMongoBatchPipeline::SendCurrent() {
  if (!current_ || current_->Rows() == 0) return;
  std::unique_ptr<Batch> batch = std::move(current_);
  if (settings_.DryRun) {
    Settle(*batch, CheckDocuments(*batch));
    Recycle(std::move(batch));
    return;
  }
  if (broken_ || connections_.empty()) {
    SettleFailed(*batch, broken_ ? "MongoClient: not connected" : "TMongoWriter has no connection");
    Recycle(std::move(batch));
    return;
  }
  if (!opening_.empty()) AdoptOpenedCopies(false);
  batch->connection = nextConnection_++ % connections_.size();
  TMongoClient& client = connections_[batch->connection]->Client();
  try {
    batch->ticket = settings_.IsKeyed() ? client.StartUpdate(settings_.Collection, batch->docs, false)
                              : client.StartInsert(settings_.Collection, batch->docs, false);
  } catch (...) {
    // The batches sent before this one are answered (as far as they can be) first.
    SettleFailure(std::move(batch), client, true);
    return;
  }
  inFlight_.push_back(std::move(batch));
  // Answers that have arrived are taken at once (the rows they confirm are settled, and
  // a lost server is noticed early); beyond the limit the oldest batch is waited for.
  const size_t limit = static_cast<size_t>(std::max(settings_.BatchesInFlight, 0)) * connections_.size();
  while (!inFlight_.empty() &&
         (inFlight_.size() > limit || connections_[inFlight_.front()->connection]->Client().ReplyWaiting())) {
    FinishOldest();
  }
}

void TMongoBatchPipeline::FinishOldest() {
  if (inFlight_.empty()) return;
  std::unique_ptr<Batch> batch = std::move(inFlight_.front());
  inFlight_.pop_front();
  TMongoClient& client = connections_[batch->connection]->Client();
  TMongoInsertResult result;
  try {
    result = client.FinishInsert(batch->ticket);
    if (settings_.IsKeyed()) result = RetryDuplicateKeys(std::move(result), *batch);
  } catch (...) {
    // This is the oldest batch: the others are answered after it.
    SettleFailure(std::move(batch), client, false);
    return;
  }
  Settle(*batch, std::move(result));
  Recycle(std::move(batch));
}

void TMongoBatchPipeline::SettleFailure(std::unique_ptr<Batch> batch, TMongoClient& client, bool othersFirst) {
  try {
    throw;
  } catch (const EMongoInsertUnconfirmed& e) {
    broken_ = true;
    if (othersFirst) SettleBroken();
    SettleLost(*batch, e.FirstUnconfirmed, e.Answered, e.what());
  } catch (const std::exception& e) {
    broken_ = !client.Connected();
    if (broken_ && othersFirst) SettleBroken();
    SettleFailed(*batch, e.what());
  }
  Recycle(std::move(batch));
  if (broken_ && !othersFirst) SettleBroken();
}

void TMongoBatchPipeline::SettleBroken() {
  // Answers that have arrived are taken; a batch whose answer has not come is not waited
  // for (a silent server would make each connection wait its whole time-out): its rows
  // are unconfirmed.
  while (!inFlight_.empty()) {
    if (connections_[inFlight_.front()->connection]->Client().ReplyWaiting()) {
      FinishOldest();
      continue;
    }
    std::unique_ptr<Batch> batch = std::move(inFlight_.front());
    inFlight_.pop_front();
    SettleLost(*batch, 0, TMongoInsertResult{}, "MongoClient: no answer before the destination was lost");
    Recycle(std::move(batch));
  }
  // Rows taken and not sent (the batch being filled) are refused.
  if (current_ && current_->Rows() > 0) {
    std::unique_ptr<Batch> batch = std::move(current_);
    SettleFailed(*batch, "MongoClient: not connected");
    Recycle(std::move(batch));
  }
}

TMongoInsertResult TMongoBatchPipeline::RetryDuplicateKeys(TMongoInsertResult result, const Batch& batch) {
  // Two upserts of one key at the same moment (another client, or the batch a stopped
  // run left running when this run resumed it) may both try to insert: the loser is
  // refused as a duplicate, and the statement, sent once more, finds the document.
  constexpr int kDuplicateKey = 11000;
  std::vector<size_t> again;
  for (const TMongoWriteError& error : result.WriteErrors) {
    if (error.Code == kDuplicateKey && error.Index >= 0 && static_cast<size_t>(error.Index) < batch.Rows()) {
      again.push_back(static_cast<size_t>(error.Index));
    }
  }
  if (!again.empty()) {
    BsonDocumentBatch retried;
    for (const size_t k : again) {
      retried.AppendTopLevelBytes(batch.docs.Data() + batch.docs.DocumentOffset(k), batch.docs.DocumentSize(k));
    }
    try {
      TMongoInsertResult second = connections_[batch.connection]->Client().Update(settings_.Collection, retried, false);
      std::vector<TMongoWriteError> errors;
      for (const TMongoWriteError& error : result.WriteErrors) {
        if (error.Code != kDuplicateKey) errors.push_back(error);
      }
      for (TMongoWriteError error : second.WriteErrors) {
        if (error.Index >= 0 && static_cast<size_t>(error.Index) < again.size()) {
          error.Index = static_cast<int64_t>(again[static_cast<size_t>(error.Index)]);
        }
        errors.push_back(error);
      }
      std::sort(errors.begin(), errors.end(),
                [](const TMongoWriteError& a, const TMongoWriteError& b) { return a.Index < b.Index; });
      result.WriteErrors = std::move(errors);
      result.Inserted += second.Inserted;
      result.Upserted += second.Upserted;
      result.Modified += second.Modified;
    } catch (const std::exception& e) {
      // The first answer stands: those rows are refused.
      engine_log::Debug("Collection " + settings_.Collection + ": duplicate keys not sent again: " + e.what());
    }
  }
  return result;
}

TMongoInsertResult TMongoBatchPipeline::CheckDocuments(const Batch& batch) {
  TMongoInsertResult result;
  const bool open = connection_ != nullptr && connection_->IsOpen();
  const size_t limit = static_cast<size_t>(open ? connection_->Client().MaxBsonObjectSize() : 16 * 1024 * 1024);
  for (size_t k = 0; k < batch.Rows() && k < batch.docs.DocumentCount(); ++k) {
    checked_.LoadFromBytes(batch.docs.Data() + batch.docs.DocumentOffset(k), batch.docs.DocumentSize(k));
    // A dry run keeps its nulls in the document; a run would leave them out.
    size_t size = batch.docs.DocumentSize(k);
    checked_.ForEach([&](const std::string& name, const TBSONValue& value) {
      if (value.IsNull()) size -= 2 + name.size();
    });
    if (size > limit) {
      result.WriteErrors.push_back(TMongoWriteError{static_cast<int64_t>(k), 10334,
                                                    "document of " + std::to_string(size) +
                                                        " bytes exceeds the server's limit of " +
                                                        std::to_string(limit) + " bytes"});
      continue;
    }
    if (countStored_) countStored_(checked_);
  }
  return result;
}

void TMongoBatchPipeline::TakeStoredResends(TMongoInsertResult& result, const Batch& batch) {
  if (!resuming_ || !DerivesIds() || connection_ == nullptr || result.WriteErrors.empty()) return;
  constexpr int kDuplicateKey = 11000;
  // Duplicate-key refusals of documents that carry the id this writer gave them. Not
  // every server says which index refused a document, so the ids are looked up: one
  // found is the row's own earlier copy (no other row has its id), any other refusal
  // stands.
  const auto idOf = [&](const TMongoWriteError& error, uint8_t id[12]) {
    const size_t k = static_cast<size_t>(error.Index);
    if (error.Code != kDuplicateKey || error.Index < 0 || k >= batch.Rows()) return false;
    DerivedId(batch.idNo[k], id);
    return true;
  };
  std::vector<TBSONValue> ids;
  for (const TMongoWriteError& error : result.WriteErrors) {
    uint8_t id[12];
    if (idOf(error, id)) ids.push_back(TBSONValue::Raw(0x07, std::string(reinterpret_cast<char*>(id), 12)));
  }
  if (ids.empty()) return;
  std::set<std::string> stored;
  try {
    auto in = TBSONDocument::Create();
    in->Set_Item("$in", TBSONValue(std::move(ids)));
    auto query = TBSONDocument::Create();
    query->Set_Item("_id", TBSONValue(in));
    auto selector = TBSONDocument::Create();
    selector->Set_Item("_id", int32_t{1});
    TMongoCursor cursor(connection_->Client());
    cursor.Query(settings_.Collection, query, 0, selector);
    TBSONDocument found;
    // Ids compared in the ObjectId text shape, as the document model may read them back.
    while (cursor.Next(found)) {
      // Ids as the document model reads them back: the ObjectId text shape.
      const TBSONValue& id = found.Get_Item("_id");
      if (id.Kind() == TBSONKind::Raw && id.RawType() == 0x07 && id.Bytes().size() == 12) {
        stored.insert(ObjectIdText(reinterpret_cast<const uint8_t*>(id.Bytes().data())));
      } else if (id.Kind() == TBSONKind::Text) {
        stored.insert(id.AsText());
      }
    }
  } catch (const std::exception& e) {
    engine_log::Warning("Collection " + settings_.Collection + ": rows sent again after the resume could not be looked up (" +
                        e.what() + "); their refusals stand");
    return;
  }
  auto& errors = result.WriteErrors;
  const auto end = std::remove_if(errors.begin(), errors.end(), [&](const TMongoWriteError& error) {
    uint8_t id[12];
    return idOf(error, id) && stored.count(ObjectIdText(id)) > 0;
  });
  alreadyStored_ += static_cast<long long>(errors.end() - end);
  errors.erase(end, errors.end());
}

void TMongoBatchPipeline::Settle(const Batch& batch, TMongoInsertResult result) {
  TakeStoredResends(result, batch);
  if (!result.WriteConcernError.empty()) {
    engine_log::Error("Collection " + settings_.Collection + ": write concern not met: " + result.WriteConcernError);
  }
  const size_t rows = batch.Rows();
  inserted_ += static_cast<long long>(rows) - static_cast<long long>(result.WriteErrors.size());
  if (settings_.DryRun) {
    // Rows refused before anything is sent are not written.
  } else if (settings_.IsKeyed()) {
    upserted_ += result.Upserted;
    modified_ += result.Modified;
  }
  if (result.WriteErrors.empty()) return;
  std::string text = std::to_string(result.WriteErrors.size()) + " of " + std::to_string(rows) +
                     " records refused by collection " + settings_.Collection + ":";
  for (const TMongoWriteError& error : result.WriteErrors) {
    const size_t k = static_cast<size_t>(error.Index);
    const long long no = k < rows ? batch.recordNo[k] : -1;
    text += "\r\nRecord " + std::to_string(no) + ": " + error.Message + " (code " + std::to_string(error.Code) + ")";
    if (k < rows) AddLine(outcome_.badRowsText, RowLine(batch, k));
  }
  outcome_.refused += static_cast<int>(result.WriteErrors.size());
  AddReport(std::move(text));
}

void TMongoBatchPipeline::SettleLost(const Batch& batch, size_t firstUnconfirmed, TMongoInsertResult answered,
                              const std::string& message) {
  // The server answered for the rows before firstUnconfirmed; of the rest it may hold any
  // number.
  const size_t rows = batch.Rows();
  const size_t first = std::min(firstUnconfirmed, rows);
  TakeStoredResends(answered, batch);
  std::vector<bool> refused(first, false);
  int refusedCount = 0;
  for (const TMongoWriteError& error : answered.WriteErrors) {
    const size_t k = static_cast<size_t>(error.Index);
    if (error.Index >= 0 && k < first && !refused[k]) {
      refused[k] = true;
      ++refusedCount;
      AddLine(outcome_.badRowsText, RowLine(batch, k));
    }
  }
  inserted_ += static_cast<long long>(first) - refusedCount;
  if (settings_.IsKeyed()) {
    upserted_ += answered.Upserted;
    modified_ += answered.Modified;
  }
  for (size_t k = first; k < rows; ++k) AddLine(outcome_.unconfirmedRowsText, RowLine(batch, k));
  const int unconfirmed = static_cast<int>(rows - first);
  outcome_.refused += refusedCount;
  outcome_.unconfirmed += unconfirmed;
  std::string text = "Connection lost while inserting records " + std::to_string(batch.recordNo.front()) + " to " +
                     std::to_string(batch.recordNo.back()) + " into collection " + settings_.Collection + ": " + message +
                     ". " + std::to_string(unconfirmed) + " of them not confirmed by the server";
  if (refusedCount > 0) text += ", " + std::to_string(refusedCount) + " refused";
  AddReport(std::move(text));
}

void TMongoBatchPipeline::SettleFailed(const Batch& batch, const std::string& message) {
  const size_t rows = batch.Rows();
  for (size_t k = 0; k < rows; ++k) AddLine(outcome_.badRowsText, RowLine(batch, k));
  outcome_.refused += static_cast<int>(rows);
  AddReport("Records " + std::to_string(batch.recordNo.front()) + " to " + std::to_string(batch.recordNo.back()) +
            " not inserted into collection " + settings_.Collection + ": " + message);
}

}  // namespace velmora
