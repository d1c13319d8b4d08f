#include "engine/mongo_writer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>

#include "engine/engine_error.h"
#include "engine/engine_log.h"
#include "mongo/bson_json.h"
#include "mongo/mongo_client.h"
#include "mongo/mongo_connection.h"
#include "parsing/date_format_parser.h"
#include "parsing/date_layouts.h"
#include "parsing/date_time.h"
#include "parsing/table_struct.h"
#include "parsing/typed_value.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

constexpr size_t kMaxBatchBytes = 32u * 1024u * 1024u;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

bool ParseInt64(std::string_view text, int64_t& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

bool ParseDouble(std::string_view text, double& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  bool digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '-' && c != '.' && c != 'e' && c != 'E' && c != '+') {
      return false;
    }
  }
  if (!digit) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

bool ParseBoolWord(std::string_view text, bool& value) {
  const std::string t = Lower(text);
  if (t == "true") {
    value = true;
    return true;
  }
  if (t == "false") {
    value = false;
    return true;
  }
  return false;
}

// Logical values as sources give them.
bool ParseLogical(std::string_view text, bool& value) {
  if (ParseBoolWord(text, value)) return true;
  if (text.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (c == 'T' || c == 'Y' || c == '1') return value = true, true;
    if (c == 'F' || c == 'N' || c == '0') return value = false, true;
  }
  return false;
}

int Digits(std::string_view text, size_t pos, size_t count) {
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" and "yyyy-mm-dd hh:nn:ss.zzz" (also with "T"), as
// the source gives its dates; the time is kept as written.
std::optional<DateTime> ParseSourceDate(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  DateTimeParts parts;
  parts.year = Digits(text, 0, 4);
  parts.month = Digits(text, 5, 2);
  parts.day = Digits(text, 8, 2);
  if (parts.year < 0 || parts.month < 0 || parts.day < 0) return std::nullopt;
  if (text.size() > 10) {
    if (text.size() < 19 || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':') {
      return std::nullopt;
    }
    parts.hour = Digits(text, 11, 2);
    parts.minute = Digits(text, 14, 2);
    parts.second = Digits(text, 17, 2);
    if (parts.hour < 0 || parts.minute < 0 || parts.second < 0) return std::nullopt;
    if (text.size() > 19) {
      if (text[19] != '.' || text.size() == 20 || text.size() > 29) return std::nullopt;
      int ms = 0;
      size_t n = 0;
      for (size_t i = 20; i < text.size(); ++i, ++n) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        if (n < 3) ms = ms * 10 + (text[i] - '0');
      }
      for (; n < 3; ++n) ms *= 10;
      parts.millisecond = ms;
    }
  }
  return TryEncodeDateTime(parts);
}

// A double as the text of a declared floating column gives it, infinities included.
bool ParseDeclaredDouble(std::string_view text, double& value) {
  if (ParseDouble(text, value)) return true;
  if (text == "inf" || text == "+inf") return value = HUGE_VAL, true;
  if (text == "-inf") return value = -HUGE_VAL, true;
  return false;
}

std::string_view Unquoted(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

// How a column of a declared source type is stored: the kind its typed values have.
TMongoWriter::TColumnKind KindOfSourceType(TColumnType type) {
  using K = TMongoWriter::TColumnKind;
  switch (ColumnValueKind(type)) {
    case TypedValue::Kind::Text:
      return K::Text;
    case TypedValue::Kind::Int64:
      return K::Int64;
    case TypedValue::Kind::Double:
    case TypedValue::Kind::Currency:
      return K::Double;
    case TypedValue::Kind::Boolean:
      return K::Boolean;
    case TypedValue::Kind::DateTime:
      return K::Date;
    case TypedValue::Kind::Bytes:
      return K::Binary;
    case TypedValue::Kind::Null:
      break;
  }
  return K::Detect;
}

const char* NumberKindName(TMongoWriter::TNumberKind kind) {
  switch (kind) {
    case TMongoWriter::TNumberKind::Int64: return "integer";
    case TMongoWriter::TNumberKind::Double: return "double";
    case TMongoWriter::TNumberKind::Boolean: return "boolean";
    case TMongoWriter::TNumberKind::Text: return "text";
    default: return "unknown";
  }
}

void AppendCsvValue(std::string& line, std::string_view value) {
  line += '"';
  for (const char c : value) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace

struct TMongoWriter::FieldState {
  std::string name;
  bool dateKnown = false;
  int dateLayout = -1;
  TNumberKind kind = TNumberKind::Unknown;
  bool declared = false;
  std::string declaredKind;
  int ownType = 0;
};

// One value of a batched row, kept for its bad-record line: its text (`typed` false), or
// the typed value the reader gave; text and bytes live in the batch's `data`.
struct TMongoWriter::KeptValue {
  bool typed = false;
  TypedValue::Kind kind = TypedValue::Kind::Null;
  bool boolean = false;
  uint32_t offset = 0;
  uint32_t size = 0;
  int64_t integer = 0;
  double number = 0.0;
};

// Rows encoded one after another, with what is kept of them until the server answered.
struct TMongoWriter::Batch {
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

TMongoWriter::TMongoWriter(TMongoConnection* connection)
    : connection_(connection), parser_(std::make_unique<TDateFormatParser>()) {}

TMongoWriter::~TMongoWriter() = default;

void TMongoWriter::SetFieldNames(const std::vector<std::string>& names) {
  fields_.clear();
  for (std::string name : names) {
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    fields_.push_back(std::move(name));
  }
  // A field given by several columns takes the last one's value.
  skip_.assign(fields_.size(), false);
  for (size_t i = 0; i < fields_.size(); ++i) {
    for (size_t j = i + 1; j < fields_.size(); ++j) {
      if (fields_[j] == fields_[i]) {
        skip_[i] = true;
        break;
      }
    }
  }
  idFromColumn_ = std::find(fields_.begin(), fields_.end(), "_id") != fields_.end();
  columnStates_.clear();
}

void TMongoWriter::NewDocument() {
  if (recordOpen_ && out_ != nullptr) out_->CancelDocument();
  recordOpen_ = false;
}

TMongoWriter::TColumnKind TMongoWriter::ColumnKind(int i) const {
  if (!UseSourceTypes || i < 0 || static_cast<size_t>(i) >= columnKinds_.size()) return TColumnKind::Detect;
  return columnKinds_[static_cast<size_t>(i)];
}

bool TMongoWriter::TakesTypedValue(int i) const { return ColumnKind(i) != TColumnKind::Detect; }

void TMongoWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  columnKinds_.clear();
  recordNo_ = 0;
  // The selected columns, unless the writer takes every column (later tables of a set
  // are read whole).
  const bool whole = tableStruct.SelectedColumns().size() != fields_.size() &&
                     tableStruct.ColumnNames().size() == fields_.size();
  const std::vector<std::string>& names = tableStruct.SelectedColumns().empty() || whole
                                              ? tableStruct.ColumnNames()
                                              : tableStruct.SelectedColumns();
  // A keyed load without KeyFields uses the table's primary key: the fields of its columns.
  defaultKeyFields_.clear();
  for (const std::string& key : tableStruct.KeyColumns()) {
    const auto at = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return Lower(n) == Lower(key); });
    const size_t index = static_cast<size_t>(at - names.begin());
    if (at == names.end() || index >= fields_.size()) {
      defaultKeyFields_.clear();
      break;
    }
    defaultKeyFields_.push_back(fields_[index]);
  }
  for (const std::string& name : names) {
    const auto it = tableStruct.FieldTypes().find(name);
    if (it == tableStruct.FieldTypes().end()) {
      columnKinds_.push_back(TColumnKind::Detect);
      continue;
    }
    columnKinds_.push_back(KindOfSourceType(it->second));
  }
}

TMongoWriter::FieldState& TMongoWriter::StateOf(int i) {
  const size_t index = static_cast<size_t>(i);
  if (columnStates_.size() != fields_.size()) columnStates_.assign(fields_.size(), nullptr);
  FieldState*& cached = columnStates_[index];
  if (cached == nullptr) {
    const std::string key = Lower(fields_[index]);
    auto& slot = states_[key];
    if (!slot) {
      slot = std::make_unique<FieldState>();
      slot->name = fields_[index];
    }
    cached = slot.get();
  }
  return *cached;
}

void TMongoWriter::DropCollectionIfNeed() {
  if (Lower(LoadType) != "replace") return;
  auto command = TBSONDocument::Create();
  command->Set_Item("drop", Collection);
  std::string text;
  try {
    text = BsonToJson(*command);
  } catch (...) {
    text = "{drop: " + Collection + "}";
  }
  try {
    if (connection_ == nullptr) throw EConvertError("TMongoWriter has no connection");
    connection_->RunCommand(command);
  } catch (const std::exception& e) {
    engine_log::Debug("TMongoWriter.DropCollectionIfNeed: " + text + " " + e.what());
  }
}

bool TMongoWriter::IsKeyedLoadType(const std::string& loadType) {
  const std::string type = Lower(loadType);
  return type == "upsert" || type == "merge";
}

void TMongoWriter::ResolveKeyFields() {
  keyNames_.clear();
  if (!IsKeyed()) return;
  const std::vector<std::string>& keyFields = KeyFields.empty() ? defaultKeyFields_ : KeyFields;
  if (keyFields.empty()) {
    throw EConvertError("The " + LoadType + " load into collection " + Collection +
                        " needs the fields that identify a document: give KeyFields (key_fields=A,B); the "
                        "source table has no unique key to take them from");
  }
  for (const std::string& key : keyFields) {
    std::string wanted = key;
    for (char& c : wanted) {
      if (c == '/') c = '_';
    }
    auto it = std::find(fields_.begin(), fields_.end(), wanted);
    if (it == fields_.end()) {
      it = std::find_if(fields_.begin(), fields_.end(),
                        [&](const std::string& field) { return Lower(field) == Lower(wanted); });
    }
    if (it == fields_.end()) {
      throw EConvertError("Key field \"" + key + "\" is not a field of collection " + Collection + " (its fields: " +
                          Join(fields_, ", ") + ")");
    }
    if (std::find(keyNames_.begin(), keyNames_.end(), *it) == keyNames_.end()) keyNames_.push_back(*it);
  }
}

bool TMongoWriter::KeyComplete(const TBSONDocument& doc, std::string& reason) const {
  for (const std::string& key : keyNames_) {
    const TBSONValue& value = doc.Get_Item(key);
    if (value.IsEmpty() || value.IsNull()) {
      reason = "key field \"" + key + "\" has no value";
      return false;
    }
  }
  return true;
}

void TMongoWriter::AddStatement(BsonBuilder& batch, const TBSONDocument& doc, const uint8_t* bytes,
                                size_t size) const {
  batch.BeginDocument();
  batch.BeginDocument("q");
  for (const std::string& key : keyNames_) batch.AppendValue(key, doc.Get_Item(key));
  batch.EndDocument();
  if (Lower(LoadType) == "merge") {
    batch.BeginDocument("u");
    batch.AppendDocumentBytes("$set", bytes, size);
    batch.EndDocument();
  } else {
    batch.AppendDocumentBytes("u", bytes, size);
  }
  batch.AppendBool("upsert", true);
  batch.EndDocument();
}

void TMongoWriter::DerivedId(long long n, uint8_t id[12]) const {
  const uint64_t count = static_cast<uint64_t>(n);
  uint32_t seconds = (uint32_t{idSeed_[0]} << 24) | (uint32_t{idSeed_[1]} << 16) | (uint32_t{idSeed_[2]} << 8) | idSeed_[3];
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

std::string TMongoWriter::ResumeState() const {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : idSeed_) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text + ":" + std::to_string(idCounter_);
}

void TMongoWriter::PrepareResume(const std::string& state) {
  const size_t colon = state.find(':');
  std::string bytes;
  long long records = -1;
  if (colon == idSeed_.size() * 2 && HexToBytes(std::string_view(state).substr(0, colon), bytes)) {
    const std::string_view number = std::string_view(state).substr(colon + 1);
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), records);
    if (ec != std::errc() || end != number.data() + number.size()) records = -1;
  }
  if (bytes.size() != idSeed_.size() || records < 0) {
    throw EConvertError("The checkpoint's state of collection " + Collection + " is not valid: \"" + state + "\"");
  }
  std::memcpy(idSeed_.data(), bytes.data(), idSeed_.size());
  resumeIdCounter_ = records;
  resumeNext_ = true;
}

void TMongoWriter::BeforeWork() {
  ResolveKeyFields();
  // A resumed run continues the collection as the stopped run left it; the next work
  // of this writer is a new run again unless it is told otherwise.
  resuming_ = resumeNext_;
  resumeNext_ = false;
  if (!DryRun && !resuming_) DropCollectionIfNeed();
  if (!resuming_) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    for (int k = 0; k < 4; ++k) idSeed_[static_cast<size_t>(k)] = static_cast<uint8_t>(seconds >> (24 - 8 * k));
    std::random_device random;
    for (size_t k = 4; k < idSeed_.size(); ++k) idSeed_[k] = static_cast<uint8_t>(random());
  }
  // Batches left by earlier work are dropped (their answers are read and thrown away).
  NewDocument();
  while (!inFlight_.empty()) {
    Recycle(std::move(inFlight_.front()));
    inFlight_.pop_front();
  }
  if (current_) Recycle(std::move(current_));
  AdoptOpenedCopies(true);
  connections_.clear();
  copies_.clear();
  nextConnection_ = 0;
  if (connection_ != nullptr) connections_.push_back(connection_);
  // A keyed load keeps to one connection: statements of one key must reach the server in
  // the order of their rows (the later row's values win), which only one connection
  // keeps.
  if (!DryRun && !IsKeyed() && connection_ != nullptr && connection_->IsOpen()) {
    const TMongoConnection& source = *connection_;
    for (int k = 1; k < InsertWorkers; ++k) {
      opening_.push_back(std::async(std::launch::async, [&source] { return source.Clone(); }));
    }
  }
  alreadyStored_ = 0;
  storedTypes_.clear();
  storedTypeOrder_.clear();
  recordNo_ = 0;
  idCounter_ = resuming_ ? resumeIdCounter_ : 0;
  inserted_ = 0;
  upserted_ = 0;
  modified_ = 0;
  broken_ = false;
  for (auto& [key, state] : states_) state->ownType = 0;
}

void TMongoWriter::AdoptOpenedCopies(bool wait) {
  for (auto it = opening_.begin(); it != opening_.end();) {
    if (!wait && it->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++it;
      continue;
    }
    try {
      copies_.push_back(it->get());
      connections_.push_back(copies_.back().get());
    } catch (const std::exception& e) {
      engine_log::Warning("Collection " + Collection + ": a further connection could not be opened (" + e.what() +
                          "); the batches go over the others");
    }
    it = opening_.erase(it);
  }
}

void TMongoWriter::AfterWork() {
  if (UnsettledRows() > 0) FlushBatch();
  AdoptOpenedCopies(true);
  copies_.clear();
  connections_.clear();
  if (connection_ != nullptr) connections_.push_back(connection_);
  for (const auto& [key, state] : states_) {
    if (state->ownType == 0) continue;
    const std::string kind = state->declared ? state->declaredKind : NumberKindName(state->kind);
    const std::string line = "Field " + state->name + ": " + std::to_string(state->ownType) +
                             " value(s) did not fit the field's type (" + kind + ") and were stored with their own type";
    engine_log::Notice(line);
    state->ownType = 0;
  }
  if (DryRun) {
    engine_log::Notice("Dry run into collection " + Collection + ": " + std::to_string(inserted_) +
                       " row(s) would be written; nothing was sent");
    for (const std::string& field : storedTypeOrder_) {
      std::string line = "Field " + field + " would store:";
      bool first = true;
      for (const auto& [type, count] : storedTypes_[field]) {
        line += (first ? " " : ", ") + type + " " + std::to_string(count);
        first = false;
      }
      engine_log::Notice(line);
    }
  } else if (alreadyStored_ > 0) {
    engine_log::Notice("Collection " + Collection + ": " + std::to_string(alreadyStored_) +
                       " row(s) sent before the run stopped were already stored and were not stored again");
  }
  if (!DryRun && IsKeyed()) {
    const bool merge = Lower(LoadType) == "merge";
    engine_log::Notice("Collection " + Collection + ": " + std::to_string(UpsertedCount()) + " document(s) inserted, " +
                       std::to_string(ModifiedCount()) + (merge ? " merged, " : " replaced, ") +
                       std::to_string(UnchangedCount()) + " unchanged");
  }
}

std::map<std::string, int> TMongoWriter::OwnTypeCounts() const {
  std::map<std::string, int> counts;
  for (const auto& [key, state] : states_) {
    if (state->ownType > 0) counts[state->name] = state->ownType;
  }
  return counts;
}

// ---------------------------------------------------------------------------
// One record

std::unique_ptr<TMongoWriter::Batch> TMongoWriter::TakeBatch() {
  if (spare_.empty()) return std::make_unique<Batch>();
  std::unique_ptr<Batch> batch = std::move(spare_.back());
  spare_.pop_back();
  return batch;
}

void TMongoWriter::Recycle(std::unique_ptr<Batch> batch) {
  batch->Clear();
  // Two spare batches keep their buffers; more would only hold memory.
  if (spare_.size() < 2) spare_.push_back(std::move(batch));
}

void TMongoWriter::BeginRecord() {
  ++recordNo_;
  ++idCounter_;
  // A record refused before Write leaves nothing behind.
  NewDocument();
  if (!current_) current_ = TakeBatch();
  Batch& batch = *current_;
  batch.width = fields_.size();
  batch.data.resize(batch.dataEnd);
  batch.values.resize(batch.Rows() * batch.width);
  batch.values.resize((batch.Rows() + 1) * batch.width);
  if (IsKeyed()) {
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

TBSONDocumentRef TMongoWriter::CurrentDocument() const {
  auto doc = TBSONDocument::Create();
  if (!recordOpen_ || out_ == nullptr) return doc;
  const std::string bytes = out_->OpenDocumentBytes();
  if (!bytes.empty()) doc->LoadFromBytes(bytes.data(), bytes.size());
  return doc;
}

TMongoWriter::KeptValue& TMongoWriter::KeptSlot(int i) {
  if (i < 0 || static_cast<size_t>(i) >= fields_.size() || !recordOpen_ || !current_) {
    throw EConvertError("TMongoWriter has no field for column " + std::to_string(i));
  }
  Batch& batch = *current_;
  return batch.values[batch.Rows() * batch.width + static_cast<size_t>(i)];
}

const std::string& TMongoWriter::KeepText(int i, std::string_view value) {
  KeptValue& kept = KeptSlot(i);
  std::string& data = current_->data;
  kept = KeptValue{};
  kept.offset = static_cast<uint32_t>(data.size());
  kept.size = static_cast<uint32_t>(value.size());
  data.append(value.data(), value.size());
  return fields_[static_cast<size_t>(i)];
}

const std::string& TMongoWriter::KeepTyped(int i, const TypedValue& value) {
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
  return fields_[static_cast<size_t>(i)];
}

std::string TMongoWriter::RowLine(const Batch& batch, size_t row) const {
  std::string line;
  std::string text;
  for (size_t j = 0; j < batch.width; ++j) {
    if (j > 0) line += ',';
    const size_t k = row * batch.width + j;
    if (k >= batch.values.size()) {
      AppendCsvValue(line, {});
      continue;
    }
    const KeptValue& kept = batch.values[k];
    const std::string_view data = std::string_view(batch.data).substr(kept.offset, kept.size);
    if (!kept.typed) {
      AppendCsvValue(line, data);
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
    AppendCsvValue(line, text);
  }
  return line;
}

void TMongoWriter::StoreNull(const std::string& name) {
  // A null key is left out of the document; a dry run counts it.
  if (DryRun) Out().AppendNull(name);
}

bool TMongoWriter::StoreWrapped(const std::string& name, std::string_view text) {
  const char first = text.front();
  const char last = text.back();
  if (first == '{' && last == '}') {
    const TBSONDocumentRef doc = JsonToBson(text);
    Out().AppendDocument(name, *doc);
    return true;
  }
  if (first == '[' && last == ']') {
    std::string json = "{\"v\":";
    json += text;
    json += "}";
    TBSONDocument holder;
    JsonIntoBson(json, holder);
    Out().AppendValue(name, holder.Get_Item("v"));
    return true;
  }
  if (first == 'N' && StartsWith(text, "Number")) {
    const size_t open = text.find('(');
    const size_t close = open == std::string_view::npos ? open : text.find(')', open);
    if (close == std::string_view::npos) return false;
    const std::string_view arg = Unquoted(text.substr(open + 1, close - open - 1));
    if (StartsWith(text, "NumberInt")) {
      int64_t v = 0;
      if (!ParseInt64(arg, v) || v < INT32_MIN || v > INT32_MAX) {
        throw EConvertError("'" + std::string(arg) + "' is not a valid integer value");
      }
      Out().AppendInt32(name, static_cast<int32_t>(v));
      return true;
    }
    if (StartsWith(text, "NumberLong")) {
      int64_t v = 0;
      double d = 0;
      if (ParseInt64(arg, v)) {
        Out().AppendInt64(name, v);
      } else if (ParseDouble(arg, d)) {
        // A fraction cannot be a 64-bit integer; the double keeps the value.
        Out().AppendDouble(name, d);
      } else {
        throw EConvertError("'" + std::string(arg) + "' is not a valid floating point value");
      }
      return true;
    }
    return false;
  }
  if (first == 'I' && StartsWith(text, "ISODate")) {
    Out().AppendDateTime(name, ParseIsoDateText(text).millis);
    return true;
  }
  return false;
}

void TMongoWriter::StoreOwnType(int i, const std::string& name, std::string_view text) {
  FieldState& state = StateOf(i);
  ++state.ownType;
  double d = 0;
  int64_t v = 0;
  const TColumnKind kind = ColumnKind(i);
  const bool integerField = kind == TColumnKind::Int64 || (kind == TColumnKind::Detect && state.kind == TNumberKind::Int64);
  if (integerField && !ParseInt64(text, v) && ParseDouble(text, d)) {
    Out().AppendDouble(name, d);
  } else {
    Out().AppendText(name, text);
  }
}

void TMongoWriter::StoreDetected(int i, const std::string& name, std::string_view text) {
  FieldState& state = StateOf(i);
  if (!state.dateKnown) {
    const std::string format = parser_->Detect(text);
    const bool isoLike = format.find("yy") != std::string::npos && format.find("dd") != std::string::npos &&
                         format.find('-') != std::string::npos && format.find('T') != std::string::npos;
    state.dateLayout = isoLike ? FindDateLayout(format) : -1;
    state.dateKnown = true;
  }
  int64_t v = 0;
  double d = 0;
  bool b = false;
  if (state.kind == TNumberKind::Unknown) {
    if (ParseInt64(text, v)) {
      state.kind = TNumberKind::Int64;
    } else if (ParseDouble(text, d)) {
      state.kind = TNumberKind::Double;
    } else if (ParseBoolWord(text, b)) {
      state.kind = TNumberKind::Boolean;
    } else {
      state.kind = TNumberKind::Text;
    }
  }
  if (state.dateLayout >= 0) {
    if (auto date = parser_->TryParseLayout(text, state.dateLayout)) {
      Out().AppendDateTime(name, date->millis);
    } else {
      StoreOwnType(i, name, text);
    }
    return;
  }
  switch (state.kind) {
    case TNumberKind::Int64:
      if (ParseInt64(text, v)) return Out().AppendInt64(name, v);
      break;
    case TNumberKind::Double:
      if (ParseDouble(text, d)) return Out().AppendDouble(name, d);
      break;
    case TNumberKind::Boolean:
      if (ParseBoolWord(text, b)) return Out().AppendBool(name, b);
      break;
    default:
      return Out().AppendText(name, text);
  }
  StoreOwnType(i, name, text);
}

void TMongoWriter::StoreDeclared(int i, const std::string& name, std::string_view text, TColumnKind kind) {
  int64_t v = 0;
  double d = 0;
  bool b = false;
  switch (kind) {
    case TColumnKind::Text:
      return Out().AppendText(name, text);
    case TColumnKind::Int64:
      if (ParseInt64(text, v)) return Out().AppendInt64(name, v);
      break;
    case TColumnKind::Double:
      if (ParseDeclaredDouble(text, d)) return Out().AppendDouble(name, d);
      break;
    case TColumnKind::Boolean:
      if (ParseLogical(text, b)) return Out().AppendBool(name, b);
      break;
    case TColumnKind::Date: {
      if (auto date = ParseSourceDate(text)) return Out().AppendDateTime(name, date->millis);
      const std::string format = parser_->Detect(text);
      const int layout = FindDateLayout(format);
      if (layout >= 0) {
        if (auto date = parser_->TryParseLayout(text, layout)) return Out().AppendDateTime(name, date->millis);
      }
      break;
    }
    case TColumnKind::Binary: {
      std::string bytes;
      if (HexToBytes(text, bytes)) return Out().AppendBinary(name, bytes.data(), bytes.size());
      break;
    }
    case TColumnKind::Detect:
      return StoreDetected(i, name, text);
  }
  FieldState& state = StateOf(i);
  if (!state.declared) {
    static const char* const kNames[] = {"detected", "text", "integer", "double", "logical", "date", "binary"};
    state.declared = true;
    state.declaredKind = kNames[static_cast<int>(kind)];
  }
  StoreOwnType(i, name, text);
}

void TMongoWriter::StoreText(int i, const std::string& name, std::string_view text) {
  if (text.empty()) return StoreNull(name);
  if (StoreWrapped(name, text)) return;
  const TColumnKind kind = ColumnKind(i);
  if (kind == TColumnKind::Detect) {
    StoreDetected(i, name, text);
  } else {
    StoreDeclared(i, name, text, kind);
  }
}

void TMongoWriter::SetValue(int i, std::string_view value) {
  const std::string& name = KeepText(i, value);
  if (Skips(i)) return;
  StoreText(i, name, value);
}

void TMongoWriter::SetBinaryValue(int i, std::string_view hex) {
  const std::string& name = KeepText(i, hex);
  if (Skips(i)) return;
  if (hex.empty()) return StoreNull(name);
  std::string bytes;
  if (HexToBytes(hex, bytes)) return Out().AppendBinary(name, bytes.data(), bytes.size());
  Out().AppendText(name, hex);
}

void TMongoWriter::SetTypedValue(int i, const TypedValue& value) {
  const std::string& name = KeepTyped(i, value);
  if (Skips(i)) return;
  using K = TypedValue::Kind;
  switch (value.kind) {
    case K::Null:
      return StoreNull(name);
    case K::Bytes:
      // No bytes at all is no value, as empty text is.
      if (value.data.empty()) return StoreNull(name);
      return Out().AppendBinary(name, value.data.data(), value.data.size());
    case K::Text:
      return StoreText(i, name, value.data);
    default:
      break;
  }
  switch (ColumnKind(i)) {
    case TColumnKind::Int64:
      if (value.kind == K::Int64) return Out().AppendInt64(name, value.integer);
      break;
    case TColumnKind::Double:
      if (value.kind == K::Double || value.kind == K::Currency) return Out().AppendDouble(name, value.number);
      if (value.kind == K::Int64) return Out().AppendDouble(name, static_cast<double>(value.integer));
      break;
    case TColumnKind::Boolean:
      if (value.kind == K::Boolean) return Out().AppendBool(name, value.boolean);
      break;
    case TColumnKind::Date:
      if (value.kind == K::DateTime) return Out().AppendDateTime(name, value.integer);
      break;
    default:
      break;
  }
  // A value of another kind than its column's is stored as its text would be.
  std::string text;
  if (valueText_) {
    valueText_(i, value, text);
  } else {
    AppendTypedValueText(value, text);
  }
  StoreText(i, name, text);
}

void TMongoWriter::MarkDeleted(const std::string& field) {
  if (field.empty() || !recordOpen_) return;
  if (std::find(fields_.begin(), fields_.end(), field) != fields_.end()) {
    throw EConvertError("The field \"" + field + "\" that marks deleted rows is also a field of collection " +
                        Collection + ": choose another name for the mark");
  }
  Out().AppendBool(field, true);
}

// ---------------------------------------------------------------------------
// Batches

int TMongoWriter::EffectiveBatchSize() const {
  int size = BatchSize > 0 ? BatchSize : kDefaultBatchSize;
  if (connection_ != nullptr && connection_->IsOpen()) {
    const int serverMax = const_cast<TMongoConnection*>(connection_)->Client().MaxWriteBatchSize();
    if (serverMax > 0 && serverMax < size) size = serverMax;
  }
  return size;
}

int TMongoWriter::PendingCount() const { return current_ ? static_cast<int>(current_->Rows()) : 0; }

int TMongoWriter::UnsettledRows() const {
  size_t rows = current_ ? current_->Rows() : 0;
  for (const auto& batch : inFlight_) rows += batch->Rows();
  return static_cast<int>(rows);
}

void TMongoWriter::ClearBatchReport() {
  batchErrorCount_ = 0;
  batchErrorCode_ = 0;
  batchFailed_ = false;
  batchErrorText_.clear();
  batchBadRows_.clear();
  batchUnconfirmedCount_ = 0;
  batchUnconfirmedRows_.clear();
}

void TMongoWriter::AddReport(std::string text) {
  if (!batchErrorText_.empty()) batchErrorText_ += "\r\n";
  batchErrorText_ += text;
}

void TMongoWriter::AddLine(std::string& lines, const std::string& line) {
  if (!lines.empty()) lines += "\r\n";
  lines += line;
}

void TMongoWriter::RaiseBatchReport() {
  if (batchErrorCount_ == 0 && batchUnconfirmedCount_ == 0 && !batchFailed_) return;
  if (batchFailed_ || broken_) throw EMongoException(batchErrorText_);
  throw EMongoWriteError(batchErrorText_, batchErrorCode_);
}

void TMongoWriter::Write() {
  ClearBatchReport();
  if (!recordOpen_ || !current_) throw EConvertError("TMongoWriter.Write without a record");
  Batch& batch = *current_;
  if (IsKeyed()) {
    rowDoc_.EndDocument();
    recordOpen_ = false;
    const uint8_t* bytes = rowDoc_.Data() + rowDoc_.DocumentOffset(0);
    const size_t size = rowDoc_.DocumentSize(0);
    keyedDoc_.LoadFromBytes(bytes, size);
    std::string reason;
    if (!KeyComplete(keyedDoc_, reason)) {
      // The row's kept values are dropped by the next BeginRecord.
      batchErrorCount_ = 1;
      batchBadRows_ = RowLine(batch, batch.Rows());
      batchErrorText_ = "Record " + std::to_string(recordNo_) + " refused by collection " + Collection + ": " + reason;
      throw EConvertError(batchErrorText_);
    }
    if (DryRun) {
      batch.docs.AppendTopLevelBytes(bytes, size);
    } else {
      AddStatement(batch.docs, keyedDoc_, bytes, size);
    }
  } else {
    batch.docs.EndDocument();
    recordOpen_ = false;
  }
  batch.recordNo.push_back(recordNo_);
  batch.idNo.push_back(idCounter_);
  batch.dataEnd = batch.data.size();
  if (static_cast<int>(batch.Rows()) >= EffectiveBatchSize() || batch.docs.Size() >= kMaxBatchBytes) SendCurrent();
  RaiseBatchReport();
}

void TMongoWriter::FlushBatch() {
  ClearBatchReport();
  NewDocument();
  SendCurrent();
  FinishAll();
  RaiseBatchReport();
}

void TMongoWriter::FinishAll() {
  while (!inFlight_.empty()) FinishOldest();
}

void TMongoWriter::SendCurrent() {
  if (!current_ || current_->Rows() == 0) return;
  std::unique_ptr<Batch> batch = std::move(current_);
  if (DryRun) {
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
    batch->ticket = IsKeyed() ? client.StartUpdate(Collection, batch->docs, false)
                              : client.StartInsert(Collection, batch->docs, false);
  } catch (...) {
    // The batches sent before this one are answered (as far as they can be) first.
    SettleFailure(std::move(batch), client, true);
    return;
  }
  inFlight_.push_back(std::move(batch));
  // Answers that have arrived are taken at once (the rows they confirm are settled, and
  // a lost server is noticed early); beyond the limit the oldest batch is waited for.
  const size_t limit = static_cast<size_t>(std::max(BatchesInFlight, 0)) * connections_.size();
  while (!inFlight_.empty() &&
         (inFlight_.size() > limit || connections_[inFlight_.front()->connection]->Client().ReplyWaiting())) {
    FinishOldest();
  }
}

void TMongoWriter::FinishOldest() {
  if (inFlight_.empty()) return;
  std::unique_ptr<Batch> batch = std::move(inFlight_.front());
  inFlight_.pop_front();
  TMongoClient& client = connections_[batch->connection]->Client();
  TMongoInsertResult result;
  try {
    result = client.FinishInsert(batch->ticket);
    if (IsKeyed()) result = RetryDuplicateKeys(std::move(result), *batch);
  } catch (...) {
    // This is the oldest batch: the others are answered after it.
    SettleFailure(std::move(batch), client, false);
    return;
  }
  Settle(*batch, std::move(result));
  Recycle(std::move(batch));
}

void TMongoWriter::SettleFailure(std::unique_ptr<Batch> batch, TMongoClient& client, bool othersFirst) {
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

void TMongoWriter::SettleBroken() {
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

TMongoInsertResult TMongoWriter::RetryDuplicateKeys(TMongoInsertResult result, const Batch& batch) {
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
      TMongoInsertResult second = connections_[batch.connection]->Client().Update(Collection, retried, false);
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
      engine_log::Debug("Collection " + Collection + ": duplicate keys not sent again: " + e.what());
    }
  }
  return result;
}

TMongoInsertResult TMongoWriter::CheckDocuments(const Batch& batch) {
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
    checked_.ForEach([&](const std::string& name, const TBSONValue& value) {
      auto& types = storedTypes_[name];
      if (types.empty()) storedTypeOrder_.push_back(name);
      ++types[BsonKindName(value.Kind())];
    });
  }
  return result;
}

void TMongoWriter::TakeStoredResends(TMongoInsertResult& result, const Batch& batch) {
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
    cursor.Query(Collection, query, 0, selector);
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
    engine_log::Warning("Collection " + Collection + ": rows sent again after the resume could not be looked up (" +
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

void TMongoWriter::Settle(const Batch& batch, TMongoInsertResult result) {
  TakeStoredResends(result, batch);
  if (!result.WriteConcernError.empty()) {
    engine_log::Error("Collection " + Collection + ": write concern not met: " + result.WriteConcernError);
  }
  const size_t rows = batch.Rows();
  inserted_ += static_cast<long long>(rows) - static_cast<long long>(result.WriteErrors.size());
  if (DryRun) {
    // Rows refused before anything is sent are not written.
  } else if (IsKeyed()) {
    upserted_ += result.Upserted;
    modified_ += result.Modified;
  }
  if (result.WriteErrors.empty()) return;
  std::string text = std::to_string(result.WriteErrors.size()) + " of " + std::to_string(rows) +
                     " records refused by collection " + Collection + ":";
  for (const TMongoWriteError& error : result.WriteErrors) {
    const size_t k = static_cast<size_t>(error.Index);
    const long long no = k < rows ? batch.recordNo[k] : -1;
    text += "\r\nRecord " + std::to_string(no) + ": " + error.Message + " (code " + std::to_string(error.Code) + ")";
    if (k < rows) AddLine(batchBadRows_, RowLine(batch, k));
  }
  if (batchErrorCount_ == 0) batchErrorCode_ = result.WriteErrors.front().Code;
  batchErrorCount_ += static_cast<int>(result.WriteErrors.size());
  AddReport(std::move(text));
}

void TMongoWriter::SettleLost(const Batch& batch, size_t firstUnconfirmed, TMongoInsertResult answered,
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
      AddLine(batchBadRows_, RowLine(batch, k));
    }
  }
  inserted_ += static_cast<long long>(first) - refusedCount;
  if (IsKeyed()) {
    upserted_ += answered.Upserted;
    modified_ += answered.Modified;
  }
  for (size_t k = first; k < rows; ++k) AddLine(batchUnconfirmedRows_, RowLine(batch, k));
  const int unconfirmed = static_cast<int>(rows - first);
  batchErrorCount_ += refusedCount;
  batchUnconfirmedCount_ += unconfirmed;
  std::string text = "Connection lost while inserting records " + std::to_string(batch.recordNo.front()) + " to " +
                     std::to_string(batch.recordNo.back()) + " into collection " + Collection + ": " + message +
                     ". " + std::to_string(unconfirmed) + " of them not confirmed by the server";
  if (refusedCount > 0) text += ", " + std::to_string(refusedCount) + " refused";
  batchFailed_ = true;
  AddReport(std::move(text));
}

void TMongoWriter::SettleFailed(const Batch& batch, const std::string& message) {
  const size_t rows = batch.Rows();
  for (size_t k = 0; k < rows; ++k) AddLine(batchBadRows_, RowLine(batch, k));
  batchErrorCount_ += static_cast<int>(rows);
  batchFailed_ = true;
  AddReport("Records " + std::to_string(batch.recordNo.front()) + " to " + std::to_string(batch.recordNo.back()) +
            " not inserted into collection " + Collection + ": " + message);
}

}  // namespace velmora
