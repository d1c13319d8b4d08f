/*
 * Holds the MongoDB side of a session: load settings, the options of one destination collection
 * that configure a MongoDB writer, the container that applies shared settings to each collection
 * of a many-to-many session, and per-table field maps. Each group declares a Keys table of how its
 * fields are saved, loaded and compared, and SaveToIni, LoadFromIni and Equals all run through it.
 * In a many-to-many session the container's ApplyItem sets collection and settings on the
 * destination options. The item map's destination column then records whether the collection is
 * new and applies a stored or default fields map. Fields maps are texts of '|'-separated parts
 * with ';'-separated values, read and written by TFieldsMapStringTranslator.
 */
#include "session/mongo_collection_options.h"

#include <algorithm>
#include <cctype>

#include "engine/engine_error.h"
#include "engine/mongo_convert_object_factory.h"
#include "engine/mongo_writer.h"
#include "log/log.h"
#include "mongo/mongo_logon.h"
#include "platform/rtti_util.h"
#include "platform/string_util.h"
#include "session/name_list_text.h"
#include "session/option_keys.h"
#include "session/source_options.h"
#include "session/source_set_options.h"

namespace velmora {

namespace {


// Joins with the separator between parts only; an empty vector gives an empty string.
std::string JoinParts(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// Booleans are written as "-1" and "0"; MapTextToBool also accepts "1" and "true"/"false" in any
// case.
const char* BoolText(bool value) { return value ? "-1" : "0"; }

// An open MongoDB connection of the process, or nullptr.
TMongoObjectFactory* OpenMongo() {
  // Null when there is no factory or its connection is closed, so dictionary reads are skipped
  // rather than attempted.
  TMongoObjectFactory* factory = MongoObjectFactory();
  if (factory == nullptr || !factory->Connection().IsOpen()) return nullptr;
  return factory;
}

}  // namespace

bool MapTextToBool(const std::string& text) {
  const std::string t = ToLowerAscii(text);
  if (t == "-1" || t == "1" || t == "true") return true;
  if (t == "0" || t == "false") return false;
  // Any other text, the empty string included, throws.
  throw EConvertError("'" + text + "' is not a valid boolean value");
}

// ---------------------------------------------------------------------------

namespace {

std::string JoinKeyFields(const std::vector<std::string>& names) { return JoinListNames(names, '|'); }

// The names trimmed; empty ones dropped.
std::vector<std::string> SplitKeyFields(const std::string& text) {
  // Each name is kept trimmed, and names that trim to empty are dropped.
  std::vector<std::string> names;
  for (const std::string& name : SplitListNames(text, '|')) {
    if (!Trim(name).empty()) names.push_back(Trim(name));
  }
  return names;
}

std::string JoinDestFields(const std::vector<std::string>& names) { return JoinListNames(names, '|'); }
// Unlike key fields, destination field names are kept as split, without trimming.
std::vector<std::string> SplitDestFields(const std::string& text) { return SplitListNames(text, '|'); }

// The destination fields as loading sets them: the field map emptied first.
bool ReadDestFields(TMongoCollectionDestOptions& g, const IniFile& ini, const std::string& section,
                    const std::string& key) {
  // The fields are cleared even when the key is missing, so loading never keeps earlier fields.
  // Each name is added with no format or null text and unflagged; the result tells whether the key
  // held anything.
  g.ClearFields();
  const std::string fields = ini.ReadString(section, key, "");
  if (!fields.empty()) {
    for (const std::string& name : SplitListNames(fields, '|')) g.AddField({name, "", "", false});
  }
  return !fields.empty();
}

}  // namespace

const OptionKeys<TMongoLoadSettings>& TMongoLoadSettings::Keys() {
  using G = TMongoLoadSettings;
  static const OptionKeys<G> keys = {
      {"LoadType", Text(&G::LoadType)},
      {"BatchSize", Int<G>(&G::BatchSize, 1000, [](int size) { return size <= 0 ? 1000 : size; })},
      {"UseSourceTypes", Bool(&G::UseSourceTypes, true)},
      KeyUnlessDefault("KeyFields", Coded(&G::KeyFields, {}, JoinKeyFields, SplitKeyFields)),
      KeyUnlessDefault("InsertWorkers", Int<G>(&G::InsertWorkers, kDefaultInsertWorkers, [](int workers) {
                         // A worker count of 0 becomes 1, and one above kMaxInsertWorkers becomes
                         // kMaxInsertWorkers.
                         return std::clamp(workers, 1, kMaxInsertWorkers);
                       })),
  };
  return keys;
}

bool TMongoLoadSettings::operator==(const TMongoLoadSettings& other) const { return EqualKeys(Keys(), *this, other); }

// ---------------------------------------------------------------------------
// TMongoCollectionDestOptions

const OptionKeys<TMongoCollectionDestOptions>& TMongoCollectionDestOptions::Keys() {
  using G = TMongoCollectionDestOptions;
  // Files have always had DestFields right after LoadType, inside the load settings.
  static const OptionKeys<G> keys = [] {
    // settings.front() is LoadType, the first entry of TMongoLoadSettings::Keys, so the order
    // becomes Collection, LoadType, DestFields and then the remaining load settings.
    const OptionKeys<G> settings = Within(&G::Settings, TMongoLoadSettings::Keys());
    OptionKeys<G> k = {{"Collection", Text(&G::Collection)}, settings.front()};
    // Read through the field map; compared with it (TDestOptions::Equals).
    OptionValue<G> fields = Coded<G, std::vector<std::string>>(&G::DestFields, {}, JoinDestFields, SplitDestFields);
    // The comparer always returns true, so EqualKeys ignores DestFields and the field map is
    // compared only through TDestOptions::Equals.
    fields = ComparedBy(ReadBy(std::move(fields), ReadDestFields), [](const G&, const G&) { return true; });
    k.emplace_back("DestFields", std::move(fields));
    k.insert(k.end(), settings.begin() + 1, settings.end());
    return k;
  }();
  return keys;
}

void TMongoCollectionDestOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TMongoCollectionDestOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
}

bool TMongoCollectionDestOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TMongoCollectionDestOptions*>(&other);
  // Both the key table and the base field-map comparison must agree.
  return o != nullptr && EqualKeys(Keys(), *this, *o) && TDestOptions::Equals(other);
}

void TMongoCollectionDestOptions::RefreshAfterNTo1First(const std::vector<std::string>& fieldNames) {
  // Replaces the field map with the names read at the first item. Writer() makes a writer when
  // none exists yet, so this can throw without a MongoDB convert connection.
  ClearFields();
  for (const std::string& name : fieldNames) AddField({name, "", "", false});
  if (TMongoWriter* writer = Writer()) {
    writer->SetFieldNames(fieldNames);
    writer->NewDocument();
  }
}

std::unique_ptr<TDataWriter> TMongoCollectionDestOptions::CreateWriter() {
  TMongoConvertObjectFactory* factory = MongoConvertObjectFactory();
  // Throws when there is no convert factory or it has no connection.
  if (factory == nullptr || factory->Connection() == nullptr) {
    throw EConvertError("No MongoDB connection: log on to MongoDB before converting into collection " + Collection);
  }
  return factory->CreateWriter();
}

TMongoWriter* TMongoCollectionDestOptions::Writer() {
  // The writer is made once and kept in writer_; the result is null when it is not a TMongoWriter.
  if (!writer_) writer_ = CreateWriter();
  return dynamic_cast<TMongoWriter*>(writer_.get());
}

void TMongoCollectionDestOptions::PrepareWriter() {
  // A collection name of only blanks is refused as well.
  if (Trim(Collection).empty()) {
    throw EConvertError("The session names no collection: the key \"Collection\" is empty.");
  }
  TMongoWriter* writer = Writer();
  if (writer == nullptr) throw EConvertError("Cast Error: TDataWriter to TMongoWriter");
  writer->Collection = Collection;
  writer->SetLoadType(Settings.LoadType);
  writer->KeyFields = Settings.KeyFields;
  // The dry-run flag is taken from the process's convert factory when there is one; otherwise the
  // writer keeps its own.
  if (const TMongoConvertObjectFactory* factory = MongoConvertObjectFactory()) writer->DryRun = factory->DryRun();
  writer->BatchSize = Settings.BatchSize;
  // The saved worker count holds unless the convert factory carries an insert worker count, which
  // then replaces it.
  writer->InsertWorkers = Settings.InsertWorkers;
  if (const TMongoConvertObjectFactory* factory = MongoConvertObjectFactory()) {
    if (factory->InsertWorkers()) writer->InsertWorkers = *factory->InsertWorkers();
  }
  writer->UseSourceTypes = Settings.UseSourceTypes;
  writer->SetFieldNames(DestFields);
}

void TMongoCollectionDestOptions::ReadDestStructure() {
  // Cleared first, so with a closed connection the list is empty rather than left over from
  // another collection.
  ExistingFields.clear();
  if (TMongoObjectFactory* mongo = OpenMongo()) ExistingFields = mongo->Dictionary().GetFieldNames(Collection);
}

// ---------------------------------------------------------------------------
// TMongoCollectionsContainOptions

TMongoCollectionsContainOptions::TMongoCollectionsContainOptions() = default;

const OptionKeys<TMongoCollectionsContainOptions>& TMongoCollectionsContainOptions::Keys() {
  using G = TMongoCollectionsContainOptions;
  // The container saves only the load settings: no Collection and no DestFields.
  static const OptionKeys<G> keys = Within(&G::Settings, TMongoLoadSettings::Keys());
  return keys;
}

void TMongoCollectionsContainOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TMongoCollectionsContainOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
}

bool TMongoCollectionsContainOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TMongoCollectionsContainOptions*>(&other);
  return o != nullptr && EqualKeys(Keys(), *this, *o);
}

void TMongoCollectionsContainOptions::ApplyItem(TDestOptions& destOptions, const std::string& destName) {
  // Throws when the destination options are not MongoDB collection options.
  auto* dest = dynamic_cast<TMongoCollectionDestOptions*>(&destOptions);
  if (dest == nullptr) {
    throw EConvertError("Cast Error: " + destOptions.ClassName() + " to TMongoCollectionDestOptions");
  }
  dest->Collection = destName;
  dest->Settings = Settings;
  // The field map is emptied so an item never starts with the previous item's fields.
  dest->ClearFields();
}

void TMongoCollectionsContainOptions::Refresh() {
  ExistingCollections.clear();
  TMongoObjectFactory* mongo = OpenMongo();
  // With a closed connection, or when reading the names fails (the error is logged), the list
  // stays empty.
  if (mongo == nullptr) return;
  try {
    ExistingCollections = mongo->Dictionary().GetCollectionNames();
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Error(std::string("TMongoCollectionsContainOptions.Refresh: ") + e.what());
  }
}

bool TMongoCollectionsContainOptions::IsNewDest(const std::string& name) const {
  // Case-insensitive; with an empty list every name counts as new.
  const std::string lower = ToLowerAscii(name);
  return std::none_of(ExistingCollections.begin(), ExistingCollections.end(),
                      [&](const std::string& c) { return ToLowerAscii(c) == lower; });
}

std::string TMongoCollectionsContainOptions::DatabaseName() const {
  TMongoObjectFactory* factory = MongoObjectFactory();
  // Empty when the process has no MongoDB factory.
  return factory != nullptr ? factory->Connection().Database : std::string();
}

// ---------------------------------------------------------------------------
// TFieldsMapStringTranslator

std::vector<TFieldsMapStringTranslator::Part> TFieldsMapStringTranslator::Parse(const std::string& text) {
  // Example: "-1;id;_id;;0|0;note;;;0" gives a selected part mapping id to _id, unflagged, and an
  // unselected part for note. A bad boolean in the first or fifth value throws, and an empty fifth
  // value leaves Part's default Flag.
  std::vector<Part> parts;
  if (text.empty()) return parts;
  for (const std::string& piece : SplitOutsideQuotes(text, '|')) {
    const std::vector<std::string> p = SplitListNames(piece, ';');
    if (p.empty()) continue;
    Part part;
    part.Selected = MapTextToBool(p[0]);
    if (p.size() > 1) part.SourceColumn = p[1];
    if (p.size() > 2) part.DestField = p[2];
    if (p.size() > 3) part.DateFormat = p[3];
    if (p.size() > 4 && !p[4].empty()) part.Flag = MapTextToBool(p[4]);
    parts.push_back(std::move(part));
  }
  return parts;
}

std::string TFieldsMapStringTranslator::Format(const std::vector<Part>& parts) {
  std::vector<std::string> texts;
  for (const Part& p : parts) {
    // An unselected part keeps only its source column; destination field and format are written
    // empty and the flag as "0".
    if (p.Selected) {
      texts.push_back(std::string(BoolText(true)) + ";" + QuoteListName(p.SourceColumn) + ";" +
                      QuoteListName(p.DestField) + ";" + QuoteListName(p.DateFormat) + ";" + BoolText(p.Flag));
    } else {
      texts.push_back("0;" + QuoteListName(p.SourceColumn) + ";;;0");
    }
  }
  return JoinParts(texts, "|");
}

// Gives one part per source column, in column order. A column is selected when its index appears
// in ColumnIndexes, and its place there picks the destination field. Example: columns [a, b, c]
// with ColumnIndexes [2, 0] select a with field 1 and c with field 0, leaving b unselected.
std::string TFieldsMapStringTranslator::Build(const TSourceOptions& source, const TDestOptions& dest) {
  std::vector<Part> parts;
  const std::vector<std::string>& columns = source.AllColumnNames();
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    Part part;
    part.SourceColumn = columns[static_cast<size_t>(i)];
    const auto it = std::find(source.ColumnIndexes.begin(), source.ColumnIndexes.end(), i);
    if (it != source.ColumnIndexes.end()) {
      const int position = static_cast<int>(it - source.ColumnIndexes.begin());
      part.Selected = true;
      part.DestField = dest.FieldName(position);
      part.DateFormat = dest.FieldFormat(position);
      part.Flag = dest.FieldFlagged(position);
    }
    parts.push_back(std::move(part));
  }
  return Format(parts);
}

void TFieldsMapStringTranslator::Apply(const std::string& text, TSourceOptions& source, TDestOptions& dest) {
  const std::vector<Part> parts = Parse(text);
  // The selection and the field map are cleared first, so only the text's selected parts remain.
  source.ClearColumnSelection();
  dest.ClearFields();
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (!part.Selected) continue;
    // The column is found by name. When the source has no column names, or the name is not found,
    // the part's position in the text is used instead. The null text stays empty.
    int index = source.AllColumnNames().empty() ? static_cast<int>(i) : source.IndexOfColumn(part.SourceColumn);
    if (index < 0) index = static_cast<int>(i);
    source.ColumnIndexes.push_back(index);
    source.ColumnNames.push_back(part.SourceColumn);
    dest.AddField({part.DestField, part.DateFormat, "", part.Flag});
  }
}

// ---------------------------------------------------------------------------
// TMongoCollectionItemMapDestColumnOptions

namespace {

// "name=text" entries joined with ",".
std::string FormatFieldsMaps(const std::vector<std::pair<std::string, std::string>>& fieldsMaps) {
  // Example: name t with text "x y" gives the entry "t=x y" in quotes, because it holds a blank;
  // inner quotes are doubled.
  std::vector<std::string> entries;
  for (const auto& [name, text] : fieldsMaps) {
    const std::string quotedName = QuoteListName(name);
    std::string entry = quotedName + "=" + text;
    if (quotedName == name && entry.find_first_of(" ,\"") != std::string::npos) {
      // A name without separators keeps the form files have always had: the whole
      // entry quoted when it holds a blank, a comma or a quote.
      std::string quoted = "\"";
      for (const char c : entry) {
        if (c == '"') quoted += '"';
        quoted += c;
      }
      entry = quoted + "\"";
    }
    entries.push_back(std::move(entry));
  }
  return JoinParts(entries, ",");
}

std::vector<std::pair<std::string, std::string>> ParseFieldsMaps(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> fieldsMaps;
  // Entries are split at commas outside quotes; empty entries are skipped.
  for (std::string entry : SplitOutsideQuotes(text, ',')) {
    if (entry.empty()) continue;
    if (entry.front() == '"') {
      // A quoted name followed by "=", or a whole entry in quotes (a name with a blank).
      const std::vector<std::string> head = SplitOutsideQuotes(entry, '=');
      // A quoted name followed by "=" takes the rest after "=" as the text, without unquoting it.
      if (head.size() > 1 && head.front().size() >= 2 && head.front().back() == '"') {
        fieldsMaps.emplace_back(UnquoteListName(head.front()), entry.substr(head.front().size() + 1));
        continue;
      }
      entry = UnquoteListName(entry);
    }
    // An entry without "=" yields its whole text as the name, with an empty fields map.
    const size_t eq = entry.find('=');
    fieldsMaps.emplace_back(entry.substr(0, eq), eq == std::string::npos ? std::string() : entry.substr(eq + 1));
  }
  return fieldsMaps;
}

}  // namespace

// Every item, selected or not, is written as "-1" or "0", source and destination joined with ';',
// and the items are joined with '|'.
std::string TMongoCollectionItemMapDestColumnOptions::CollectionMapsText() const {
  std::vector<std::string> maps;
  if (items_ != nullptr) {
    for (const TItemMapItem& item : *items_) {
      maps.push_back(std::string(BoolText(item.Selected)) + ";" + QuoteListName(item.SourceName) + ";" +
                     QuoteListName(item.DestName));
    }
  }
  return JoinParts(maps, "|");
}

void TMongoCollectionItemMapDestColumnOptions::ReadCollectionMaps(const std::string& maps) {
  // Without a collection map the items stay as the source column read them.
  if (maps.empty() || items_ == nullptr) return;
  // The list is cleared and rebuilt from the map.
  items_->clear();
  for (const std::string& piece : SplitOutsideQuotes(maps, '|')) {
    const std::vector<std::string> p = SplitListNames(piece, ';');
    if (p.empty()) continue;
    TItemMapItem item;
    item.Selected = MapTextToBool(p[0]);
    if (p.size() > 1) item.SourceName = p[1];
    if (p.size() > 2) item.DestName = p[2];
    // Only selected entries become items.
    if (item.Selected) items_->push_back(std::move(item));
  }
}

const OptionKeys<TMongoCollectionItemMapDestColumnOptions>& TMongoCollectionItemMapDestColumnOptions::Keys() {
  using G = TMongoCollectionItemMapDestColumnOptions;
  // The collection map is the item grid's (compared by the item map).
  static const OptionKeys<G> keys = {
      {"CollectionMaps", Computed<G>([](const G& g) { return g.CollectionMapsText(); },
                                     [](G& g, const std::string& text) { g.ReadCollectionMaps(text); })},
      {"FieldsMaps", Coded(&G::FieldsMaps, {}, FormatFieldsMaps, ParseFieldsMaps)},
  };
  return keys;
}

void TMongoCollectionItemMapDestColumnOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TMongoCollectionItemMapDestColumnOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
}

bool TMongoCollectionItemMapDestColumnOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TMongoCollectionItemMapDestColumnOptions*>(&other);
  return o != nullptr && EqualKeys(Keys(), *this, *o);
}

std::string TMongoCollectionItemMapDestColumnOptions::DestNameAt(int position) const {
  // No items, or a position out of range, gives an empty name.
  if (items_ == nullptr || position < 0 || position >= static_cast<int>(items_->size())) return {};
  return (*items_)[static_cast<size_t>(position)].DestName;
}

TMongoCollectionsContainOptions* TMongoCollectionItemMapDestColumnOptions::Container() const {
  // Found only when the destination set is an N-item set whose container holds MongoDB
  // collections; otherwise null.
  auto* set = dynamic_cast<TNItemDestSetOptions*>(destSet_);
  return set != nullptr ? dynamic_cast<TMongoCollectionsContainOptions*>(&set->ContainOptions()) : nullptr;
}

std::string TMongoCollectionItemMapDestColumnOptions::CheckDest(const std::string& collection) {
  if (TMongoCollectionsContainOptions* container = Container()) {
    // The existing collections are read again on each call. Without a container, every collection
    // counts as to be created. The name is returned unchanged.
    container->Refresh();
    toBeCreated_ = container->IsNewDest(collection);
  } else {
    toBeCreated_ = true;
  }
  return collection;
}

std::string TMongoCollectionItemMapDestColumnOptions::FieldsMapOf(const std::string& sourceName) const {
  for (const auto& [name, text] : FieldsMaps) {
    // An exact, case-sensitive match on the source name; the first match wins.
    if (name == sourceName) return text;
  }
  return {};
}

void TMongoCollectionItemMapDestColumnOptions::SetFieldsMap(const std::string& sourceName, const std::string& text) {
  // An existing entry is replaced in place; a new one is appended, so entries keep the order in
  // which they were first set.
  for (auto& [name, value] : FieldsMaps) {
    if (name == sourceName) {
      value = text;
      return;
    }
  }
  FieldsMaps.emplace_back(sourceName, text);
}

void TMongoCollectionItemMapDestColumnOptions::ApplyFieldsMap(const std::string& sourceName) {
  // Throws unless both sets have been given to this column.
  if (sourceSet_ == nullptr || destSet_ == nullptr) throw EConvertError("Item map has no source or destination set");
  TSourceOptions& source = sourceSet_->SourceOptions();
  TDestOptions& dest = destSet_->DestOptions();
  // A stored map holds for a collection still to be made as well: the item map page
  // lets the fields of a new collection be named.
  const std::string stored = FieldsMapOf(sourceName);
  // Without a stored map, every column is selected and mapped to a field of the same name. The
  // default map is recorded in FieldsMaps only when the last CheckDest found the collection new.
  if (stored.empty()) {
    source.SelectAllColumns();
    dest.ClearFields();
    for (const std::string& name : source.AllColumnNames()) dest.AddField({name, "", "", false});
    if (toBeCreated_) SetFieldsMap(sourceName, TFieldsMapStringTranslator::Build(source, dest));
    return;
  }
  TFieldsMapStringTranslator::Apply(stored, source, dest);
}

// ---------------------------------------------------------------------------
// TFieldsMapper

std::string TFieldsMapper::FieldsMapFor(const std::string& sourceName,
                                        const std::vector<std::string>& sourceColumns) const {
  // A stored map wins. Otherwise each column is selected and mapped to a field of its own name,
  // with no format and unflagged.
  std::string text = options_.FieldsMapOf(sourceName);
  if (!text.empty()) return text;
  std::vector<TFieldsMapStringTranslator::Part> parts;
  for (const std::string& column : sourceColumns) parts.push_back({true, column, column, "", false});
  return TFieldsMapStringTranslator::Format(parts);
}

bool TFieldsMapper::Execute(const std::string& sourceName, const std::vector<std::string>& sourceColumns) {
  text_ = FieldsMapFor(sourceName, sourceColumns);
  // Without a runner, the computed text stays in text_ but is not stored, and the result is false.
  if (!runner_) return false;
  std::string edited = text_;
  // The runner edits a copy; when it returns false, text_ and FieldsMaps are left as they were.
  if (!runner_(sourceName, edited)) return false;
  TFieldsMapStringTranslator::Parse(edited);  // refuses a malformed text before storing it
  text_ = edited;
  options_.SetFieldsMap(sourceName, text_);
  return true;
}

}  // namespace velmora
