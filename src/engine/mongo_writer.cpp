#include "engine/mongo_writer.h"

#include <algorithm>
#include <cctype>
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
#include "parsing/date_format_parser.h"
#include "parsing/date_layouts.h"
#include "parsing/date_time.h"
#include "parsing/table_struct.h"
#include "parsing/typed_value.h"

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

TBSONValue DateValue(DateTime value) { return TBSONValue::DateTime(UnixMsToDateTime(value.millis)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool DecodeHex(std::string_view text, std::string& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.resize(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexDigit(text[2 * i]);
    const int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<char>(hi * 16 + lo);
  }
  return true;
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
TMongoWriter::TColumnKind KindOfSourceType(TFieldType type, const std::string& dbTypeText) {
  using K = TMongoWriter::TColumnKind;
  switch (DeclaredValueKind(type, dbTypeText)) {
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

TMongoWriter::TMongoWriter(TMongoConnection* connection)
    : connection_(connection), document_(TBSONDocument::Create()), parser_(std::make_unique<TDateFormatParser>()) {}

TMongoWriter::~TMongoWriter() = default;

void TMongoWriter::SetFieldNames(const std::vector<std::string>& names) {
  fields_.clear();
  for (std::string name : names) {
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    fields_.push_back(std::move(name));
  }
  columnStates_.clear();
}

void TMongoWriter::NewDocument() { document_ = TBSONDocument::Create(); }

TMongoWriter::TColumnKind TMongoWriter::ColumnKind(int i) const {
  if (!UseSourceTypes || i < 0 || static_cast<size_t>(i) >= columnKinds_.size()) return TColumnKind::Detect;
  return columnKinds_[static_cast<size_t>(i)];
}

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
    columnKinds_.push_back(KindOfSourceType(it->second, tableStruct.DBTypeText(name)));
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
      throw EConvertError("Key field \"" + key + "\" is not a field of collection " + Collection +
                          " (its fields: " + [&] {
                            std::string list;
                            for (const std::string& field : fields_) list += (list.empty() ? "" : ", ") + field;
                            return list;
                          }() + ")");
    }
    if (std::find(keyNames_.begin(), keyNames_.end(), *it) == keyNames_.end()) keyNames_.push_back(*it);
  }
}

bool TMongoWriter::CurrentKeyComplete(std::string& reason) const {
  for (const std::string& key : keyNames_) {
    const TBSONValue& value = document_->Get_Item(key);
    if (value.IsEmpty() || value.IsNull()) {
      reason = "key field \"" + key + "\" has no value";
      return false;
    }
  }
  return true;
}

TBSONDocumentRef TMongoWriter::UpdateStatement(const TBSONDocumentRef& doc) const {
  auto filter = TBSONDocument::Create();
  for (const std::string& key : keyNames_) filter->Set_Item(key, doc->Get_Item(key));
  auto statement = TBSONDocument::Create();
  statement->Set_Item("q", filter);
  if (Lower(LoadType) == "merge") {
    auto set = TBSONDocument::Create();
    set->Set_Item("$set", doc);
    statement->Set_Item("u", set);
  } else {
    statement->Set_Item("u", doc);
  }
  statement->Set_Item("upsert", true);
  return statement;
}

TMongoInsertResult TMongoWriter::CheckDocuments(const std::vector<TBSONDocumentRef>& docs) {
  TMongoInsertResult result;
  const bool open = connection_ != nullptr && connection_->IsOpen();
  const size_t limit = static_cast<size_t>(open ? connection_->Client().MaxBsonObjectSize() : 16 * 1024 * 1024);
  for (size_t k = 0; k < docs.size(); ++k) {
    const size_t size = docs[k]->SaveToBytes().size();
    if (size > limit) {
      result.WriteErrors.push_back(TMongoWriteError{static_cast<int64_t>(k), 10334,
                                                    "document of " + std::to_string(size) +
                                                        " bytes exceeds the server's limit of " +
                                                        std::to_string(limit) + " bytes"});
      continue;
    }
    docs[k]->ForEach([&](const std::string& name, const TBSONValue& value) {
      auto& types = storedTypes_[name];
      if (types.empty()) storedTypeOrder_.push_back(name);
      ++types[BsonKindName(value.Kind())];
    });
  }
  return result;
}

TMongoInsertResult TMongoWriter::SendDocuments(const std::vector<TBSONDocumentRef>& docs) {
  if (DryRun) return CheckDocuments(docs);
  TMongoClient& client = connection_->Client();
  if (!IsKeyed()) return client.Insert(Collection, docs, false);
  std::vector<TBSONDocumentRef> statements;
  statements.reserve(docs.size());
  for (const TBSONDocumentRef& doc : docs) statements.push_back(UpdateStatement(doc));
  TMongoInsertResult result = client.Update(Collection, statements, false);
  // Two upserts of one key at the same moment (another client, or the batch a stopped
  // run left running when this run resumed it) may both try to insert: the loser is
  // refused as a duplicate, and the statement, sent once more, finds the document.
  constexpr int kDuplicateKey = 11000;
  std::vector<size_t> again;
  for (const TMongoWriteError& error : result.WriteErrors) {
    if (error.Code == kDuplicateKey && error.Index >= 0 && static_cast<size_t>(error.Index) < statements.size()) {
      again.push_back(static_cast<size_t>(error.Index));
    }
  }
  if (!again.empty()) {
    std::vector<TBSONDocumentRef> retried;
    for (const size_t k : again) retried.push_back(statements[k]);
    try {
      TMongoInsertResult second = client.Update(Collection, retried, false);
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
  upserted_ += result.Upserted;
  modified_ += result.Modified;
  return result;
}

std::string TMongoWriter::DerivedId(long long n) const {
  const uint64_t count = static_cast<uint64_t>(n);
  uint32_t seconds = (uint32_t{idSeed_[0]} << 24) | (uint32_t{idSeed_[1]} << 16) | (uint32_t{idSeed_[2]} << 8) | idSeed_[3];
  // Past 16.7 million records the counter carries into the seconds.
  seconds += static_cast<uint32_t>(count >> 24);
  std::string id(12, '\0');
  id[0] = static_cast<char>(seconds >> 24);
  id[1] = static_cast<char>(seconds >> 16);
  id[2] = static_cast<char>(seconds >> 8);
  id[3] = static_cast<char>(seconds);
  for (size_t k = 0; k < 5; ++k) id[4 + k] = static_cast<char>(idSeed_[4 + k]);
  id[9] = static_cast<char>(count >> 16);
  id[10] = static_cast<char>(count >> 8);
  id[11] = static_cast<char>(count);
  return id;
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
  if (colon == idSeed_.size() * 2 && DecodeHex(std::string_view(state).substr(0, colon), bytes)) {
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

void TMongoWriter::TakeStoredResends(TMongoInsertResult& result, const std::vector<TBSONDocumentRef>& docs) {
  if (!resuming_ || !DerivesIds() || connection_ == nullptr || result.WriteErrors.empty()) return;
  constexpr int kDuplicateKey = 11000;
  // Duplicate-key refusals of documents that carry the id this writer gave them. Not
  // every server says which index refused a document, so the ids are looked up: one
  // found is the row's own earlier copy (no other row has its id), any other refusal
  // stands.
  std::vector<TBSONValue> ids;
  for (const TMongoWriteError& error : result.WriteErrors) {
    const size_t k = static_cast<size_t>(error.Index);
    if (error.Code != kDuplicateKey || k >= docs.size() || !docs[k]) continue;
    const TBSONValue& id = docs[k]->Get_Item("_id");
    // Ids this writer made carry the run's random bytes.
    if (id.Kind() == TBSONKind::Raw && id.RawType() == 0x07 && id.Bytes().size() == 12 &&
        std::memcmp(id.Bytes().data() + 4, idSeed_.data() + 4, 5) == 0) {
      ids.push_back(id);
    }
  }
  if (ids.empty()) return;
  // Ids as the document model reads them back: the ObjectId text shape.
  const auto idText = [](const TBSONValue& id) {
    if (id.Kind() == TBSONKind::Raw && id.RawType() == 0x07 && id.Bytes().size() == 12) {
      return ObjectIdText(reinterpret_cast<const uint8_t*>(id.Bytes().data()));
    }
    return id.Kind() == TBSONKind::Text ? id.AsText() : std::string();
  };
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
    while (cursor.Next(found)) {
      stored.insert(idText(found.Get_Item("_id")));
    }
  } catch (const std::exception& e) {
    engine_log::Warning("Collection " + Collection + ": rows sent again after the resume could not be looked up (" +
                        e.what() + "); their refusals stand");
    return;
  }
  auto& errors = result.WriteErrors;
  const auto end = std::remove_if(errors.begin(), errors.end(), [&](const TMongoWriteError& error) {
    const size_t k = static_cast<size_t>(error.Index);
    if (error.Code != kDuplicateKey || k >= docs.size() || !docs[k]) return false;
    const TBSONValue& id = docs[k]->Get_Item("_id");
    return id.Kind() == TBSONKind::Raw && stored.count(idText(id)) > 0;
  });
  alreadyStored_ += static_cast<long long>(errors.end() - end);
  errors.erase(end, errors.end());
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
  alreadyStored_ = 0;
  storedTypes_.clear();
  storedTypeOrder_.clear();
  NewDocument();
  batch_.clear();
  batchText_.clear();
  batchSpans_.clear();
  batchRecordNo_.clear();
  batchBytes_ = 0;
  recordNo_ = 0;
  idCounter_ = resuming_ ? resumeIdCounter_ : 0;
  inserted_ = 0;
  upserted_ = 0;
  modified_ = 0;
  broken_ = false;
  for (auto& [key, state] : states_) state->ownType = 0;
}

void TMongoWriter::AfterWork() {
  if (!batch_.empty()) FlushBatch();
  for (const auto& [key, state] : states_) {
    if (state->ownType == 0) continue;
    const std::string kind = state->declared ? state->declaredKind : NumberKindName(state->kind);
    const std::string line = "Field " + state->name + ": " + std::to_string(state->ownType) +
                             " value(s) did not fit the field's type (" + kind + ") and were stored with their own type";
    engine_log::Notice(line);
    state->ownType = 0;
  }
  if (DryRun) {
    std::vector<std::string> lines{"Dry run into collection " + Collection + ": " + std::to_string(inserted_) +
                                   " row(s) would be written; nothing was sent"};
    for (const std::string& field : storedTypeOrder_) {
      std::string line = "Field " + field + " would store:";
      bool first = true;
      for (const auto& [type, count] : storedTypes_[field]) {
        line += (first ? " " : ", ") + type + " " + std::to_string(count);
        first = false;
      }
      lines.push_back(line);
    }
    for (const std::string& line : lines) {
      engine_log::Notice(line);
    }
  } else if (alreadyStored_ > 0) {
    const std::string line = "Collection " + Collection + ": " + std::to_string(alreadyStored_) +
                             " row(s) sent before the run stopped were already stored and were not stored again";
    engine_log::Notice(line);
  }
  if (!DryRun && IsKeyed()) {
    const bool merge = Lower(LoadType) == "merge";
    const std::string line = "Collection " + Collection + ": " + std::to_string(UpsertedCount()) +
                             " document(s) inserted, " + std::to_string(ModifiedCount()) +
                             (merge ? " merged, " : " replaced, ") + std::to_string(UnchangedCount()) +
                             " unchanged";
    engine_log::Notice(line);
  }
}

std::map<std::string, int> TMongoWriter::OwnTypeCounts() const {
  std::map<std::string, int> counts;
  for (const auto& [key, state] : states_) {
    if (state->ownType > 0) counts[state->name] = state->ownType;
  }
  return counts;
}

void TMongoWriter::BeginRecord() {
  ++recordNo_;
  if (!document_) document_ = TBSONDocument::Create();
  document_->Clear();
  ++idCounter_;
  if (DerivesIds()) document_->Set_Item("_id", TBSONValue::Raw(0x07, DerivedId(idCounter_)));
  // A record refused before Write leaves nothing in the batch's texts.
  rowWidth_ = fields_.size();
  batchText_.resize(rowTextStart_);
  batchSpans_.resize(batch_.size() * rowWidth_);
  batchSpans_.resize((batch_.size() + 1) * rowWidth_, {0u, 0u});
}

std::string TMongoWriter::RowLine(size_t row) const {
  std::string line;
  for (size_t j = 0; j < rowWidth_; ++j) {
    const size_t k = row * rowWidth_ + j;
    if (j > 0) line += ',';
    if (k < batchSpans_.size()) {
      AppendCsvValue(line, std::string_view(batchText_).substr(batchSpans_[k].first, batchSpans_[k].second));
    } else {
      AppendCsvValue(line, {});
    }
  }
  return line;
}

bool TMongoWriter::StoreWrapped(const std::string& name, std::string_view text) {
  const char first = text.front();
  const char last = text.back();
  if (first == '{' && last == '}') {
    document_->Set_Item(name, JsonToBson(text));
    return true;
  }
  if (first == '[' && last == ']') {
    std::string json = "{\"v\":";
    json += text;
    json += "}";
    TBSONDocument holder;
    JsonIntoBson(json, holder);
    document_->Set_Item(name, holder.Get_Item("v"));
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
      document_->Set_Item(name, static_cast<int32_t>(v));
      return true;
    }
    if (StartsWith(text, "NumberLong")) {
      int64_t v = 0;
      double d = 0;
      if (ParseInt64(arg, v)) {
        document_->Set_Item(name, v);
      } else if (ParseDouble(arg, d)) {
        // A fraction cannot be a 64-bit integer; the double keeps the value.
        document_->Set_Item(name, d);
      } else {
        throw EConvertError("'" + std::string(arg) + "' is not a valid floating point value");
      }
      return true;
    }
    return false;
  }
  if (first == 'I' && StartsWith(text, "ISODate")) {
    document_->Set_Item(name, DateValue(ParseIsoDateText(text)));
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
    document_->Set_Item(name, d);
  } else {
    document_->Set_Item(name, text);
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
      document_->Set_Item(name, DateValue(*date));
    } else {
      StoreOwnType(i, name, text);
    }
    return;
  }
  switch (state.kind) {
    case TNumberKind::Int64:
      if (ParseInt64(text, v)) return document_->Set_Item(name, v);
      break;
    case TNumberKind::Double:
      if (ParseDouble(text, d)) return document_->Set_Item(name, d);
      break;
    case TNumberKind::Boolean:
      if (ParseBoolWord(text, b)) return document_->Set_Item(name, b);
      break;
    default:
      return document_->Set_Item(name, text);
  }
  StoreOwnType(i, name, text);
}

void TMongoWriter::StoreDeclared(int i, const std::string& name, std::string_view text, TColumnKind kind) {
  int64_t v = 0;
  double d = 0;
  bool b = false;
  switch (kind) {
    case TColumnKind::Text:
      return document_->Set_Item(name, text);
    case TColumnKind::Int64:
      if (ParseInt64(text, v)) return document_->Set_Item(name, v);
      break;
    case TColumnKind::Double:
      if (ParseDouble(text, d)) return document_->Set_Item(name, d);
      break;
    case TColumnKind::Boolean:
      if (ParseLogical(text, b)) return document_->Set_Item(name, b);
      break;
    case TColumnKind::Date: {
      if (auto date = ParseSourceDate(text)) return document_->Set_Item(name, DateValue(*date));
      const std::string format = parser_->Detect(text);
      const int layout = FindDateLayout(format);
      if (layout >= 0) {
        if (auto date = parser_->TryParseLayout(text, layout)) return document_->Set_Item(name, DateValue(*date));
      }
      break;
    }
    case TColumnKind::Binary: {
      std::string bytes;
      if (DecodeHex(text, bytes)) return document_->Set_Item(name, TBSONValue::Binary(std::move(bytes)));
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

const std::string& TMongoWriter::KeepValue(int i, std::string_view value) {
  if (i < 0 || static_cast<size_t>(i) >= fields_.size()) {
    throw EConvertError("TMongoWriter has no field for column " + std::to_string(i));
  }
  const size_t index = static_cast<size_t>(i);
  const size_t span = batch_.size() * rowWidth_ + index;
  if (index < rowWidth_ && span < batchSpans_.size()) {
    batchSpans_[span] = {static_cast<uint32_t>(batchText_.size()), static_cast<uint32_t>(value.size())};
    batchText_.append(value.data(), value.size());
  }
  batchBytes_ += value.size();
  return fields_[index];
}

void TMongoWriter::SetBinaryValue(int i, std::string_view hex) {
  const std::string& name = KeepValue(i, hex);
  if (hex.empty()) {
    document_->Set_Item(name, TBSONValue::Null());
    return;
  }
  std::string bytes;
  if (DecodeHex(hex, bytes)) {
    document_->Set_Item(name, TBSONValue::Binary(std::move(bytes)));
    return;
  }
  document_->Set_Item(name, hex);
}

void TMongoWriter::SetValue(int i, std::string_view value) {
  const std::string& name = KeepValue(i, value);
  if (value.empty()) {
    document_->Set_Item(name, TBSONValue::Null());
    return;
  }
  if (StoreWrapped(name, value)) return;
  const TColumnKind kind = ColumnKind(i);
  if (kind == TColumnKind::Detect) {
    StoreDetected(i, name, value);
  } else {
    StoreDeclared(i, name, value, kind);
  }
}

void TMongoWriter::MarkDeleted(const std::string& field) {
  if (!field.empty()) document_->Set_Item(field, true);
}

int TMongoWriter::EffectiveBatchSize() const {
  int size = BatchSize > 0 ? BatchSize : kDefaultBatchSize;
  if (connection_ != nullptr && connection_->IsOpen()) {
    const int serverMax = const_cast<TMongoConnection*>(connection_)->Client().MaxWriteBatchSize();
    if (serverMax > 0 && serverMax < size) size = serverMax;
  }
  return size;
}

void TMongoWriter::ClearBatchReport() {
  batchErrorCount_ = 0;
  batchErrorText_.clear();
  batchBadRows_.clear();
  batchUnconfirmedCount_ = 0;
  batchUnconfirmedRows_.clear();
}

void TMongoWriter::Write() {
  ClearBatchReport();
  std::string reason;
  if (!keyNames_.empty() && !CurrentKeyComplete(reason)) {
    // The row's texts are dropped by the next BeginRecord.
    batchErrorCount_ = 1;
    batchBadRows_ = RowLine(batch_.size());
    batchErrorText_ = "Record " + std::to_string(recordNo_) + " refused by collection " + Collection + ": " + reason;
    document_ = TBSONDocument::Create();
    throw EConvertError(batchErrorText_);
  }
  batch_.push_back(document_);
  batchRecordNo_.push_back(recordNo_);
  rowTextStart_ = batchText_.size();
  document_ = TBSONDocument::Create();
  if (static_cast<int>(batch_.size()) >= EffectiveBatchSize() || batchBytes_ >= kMaxBatchBytes) SendBatch();
}

void TMongoWriter::FlushBatch() {
  ClearBatchReport();
  SendBatch();
}

void TMongoWriter::SendBatch() {
  if (batch_.empty()) return;
  std::vector<TBSONDocumentRef> docs;
  std::vector<long long> numbers;
  docs.swap(batch_);
  numbers.swap(batchRecordNo_);
  batchBytes_ = 0;
  // The texts stay until the refused rows' lines are made.
  struct TextsReset {
    TMongoWriter& w;
    ~TextsReset() {
      w.batchText_.clear();
      w.batchSpans_.clear();
      w.rowTextStart_ = 0;
    }
  } reset{*this};
  const size_t rowCount = docs.size();

  const auto addLines = [&](std::string& text, size_t k) {
    if (!text.empty()) text += "\r\n";
    text += RowLine(k);
  };
  TMongoInsertResult result;
  try {
    if (connection_ == nullptr && !DryRun) throw EConvertError("TMongoWriter has no connection");
    if (broken_) throw EMongoNotConnected("MongoClient: not connected");
    result = SendDocuments(docs);
  } catch (const EMongoInsertUnconfirmed& e) {
    // The server answered for the documents before FirstUnconfirmed; of the rest it
    // may hold any number.
    broken_ = true;
    const size_t first = std::min(e.FirstUnconfirmed, rowCount);
    std::vector<bool> refused(first, false);
    TMongoInsertResult answered = e.Answered;
    TakeStoredResends(answered, docs);
    for (const TMongoWriteError& error : answered.WriteErrors) {
      const size_t k = static_cast<size_t>(error.Index);
      if (k < first && !refused[k]) {
        refused[k] = true;
        ++batchErrorCount_;
        addLines(batchBadRows_, k);
      }
    }
    inserted_ += static_cast<long long>(first) - batchErrorCount_;
    upserted_ += e.Answered.Upserted;
    modified_ += e.Answered.Modified;
    for (size_t k = first; k < rowCount; ++k) addLines(batchUnconfirmedRows_, k);
    batchUnconfirmedCount_ = static_cast<int>(rowCount - first);
    batchErrorText_ = "Connection lost while inserting records " + std::to_string(numbers.front()) + " to " +
                      std::to_string(numbers.back()) + " into collection " + Collection + ": " + e.what() + ". " +
                      std::to_string(batchUnconfirmedCount_) + " of them not confirmed by the server";
    if (batchErrorCount_ > 0) batchErrorText_ += ", " + std::to_string(batchErrorCount_) + " refused";
    throw EMongoException(batchErrorText_);
  } catch (const std::exception& e) {
    broken_ = connection_ == nullptr || !connection_->IsOpen() || !connection_->Client().Connected();
    batchErrorCount_ = static_cast<int>(docs.size());
    batchErrorText_ = "Records " + std::to_string(numbers.front()) + " to " + std::to_string(numbers.back()) +
                      " not inserted into collection " + Collection + ": " + e.what();
    for (size_t k = 0; k < rowCount; ++k) {
      if (k > 0) batchBadRows_ += "\r\n";
      batchBadRows_ += RowLine(k);
    }
    throw EMongoException(batchErrorText_);
  }
  TakeStoredResends(result, docs);
  if (!result.WriteConcernError.empty()) {
    engine_log::Error("Collection " + Collection + ": write concern not met: " + result.WriteConcernError);
  }
  inserted_ += static_cast<long long>(docs.size()) - static_cast<long long>(result.WriteErrors.size());
  if (result.WriteErrors.empty()) return;
  batchErrorCount_ = static_cast<int>(result.WriteErrors.size());
  batchErrorText_ = std::to_string(result.WriteErrors.size()) + " of " + std::to_string(docs.size()) +
                    " records refused by collection " + Collection + ":";
  bool firstRow = true;
  for (const TMongoWriteError& error : result.WriteErrors) {
    const size_t k = static_cast<size_t>(error.Index);
    const long long no = k < numbers.size() ? numbers[k] : -1;
    batchErrorText_ += "\r\nRecord " + std::to_string(no) + ": " + error.Message + " (code " +
                       std::to_string(error.Code) + ")";
    if (k < rowCount) {
      if (!firstRow) batchBadRows_ += "\r\n";
      batchBadRows_ += RowLine(k);
      firstRow = false;
    }
  }
  throw EMongoWriteError(batchErrorText_, result.WriteErrors.front().Code);
}

}  // namespace velmora
