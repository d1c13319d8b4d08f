/*
 * Reads and writes the options of a set of source items: a schema with its table list, the chosen
 * item names, and the source options that the set points at one item at a time.
 * TSchemaChoiceOptions joins the schema and item key tables into one. The table list comes from a
 * process-wide SourceSchemaProvider and stays empty when there is none. T1ItemSourceSetOptions
 * passes everything to its single source options. TNItemSourceSetOptions saves the choice around
 * the item's keys; on load it reads the choice, points the source options at the first chosen item
 * and reads its structure, and SelectItem later moves to another item by index.
 */
#include "session/source_set_options.h"

#include <cctype>

#include "engine/engine_error.h"
#include "session/option_keys.h"

namespace velmora {

namespace {

// Not owned and not atomic; nullptr means no provider, and the schema options then have no tables.
SourceSchemaProvider* g_schemaProvider = nullptr;

bool SameTextNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Empty names, and names with blanks, commas or quotes, must be quoted to survive FromCommaText.
bool NeedsQuotes(const std::string& name) {
  if (name.empty()) return true;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') return true;
  }
  return false;
}

// "True" or "False" in any case, else any integer: "2" is true and "0" false; other text raises
// EConvertError quoting it.
bool ReadFlag(const std::string& text) {
  const std::string t = text;
  if (SameTextNoCase(t, "True")) return true;
  if (SameTextNoCase(t, "False")) return false;
  try {
    return StrToInt(t) != 0;
  } catch (const EConvertError&) {
    throw EConvertError("'" + text + "' is not a valid boolean value");
  }
}

// Returned rather than thrown so the caller throws it with its own throw statement.
std::out_of_range ListIndexError(int index) {
  return std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

SourceSchemaProvider* GetSourceSchemaProvider() { return g_schemaProvider; }
void SetSourceSchemaProvider(SourceSchemaProvider* provider) { g_schemaProvider = provider; }

// Worked example: {"a", "b c", "x\"y"} gives a,"b c","x""y" with the inner quote doubled.
std::string ToCommaText(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ",";
    const std::string& name = names[i];
    if (!NeedsQuotes(name)) {
      text += name;
      continue;
    }
    text += '"';
    for (const char c : name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += '"';
  }
  return text;
}

// Worked examples: " a , \"b c\" " gives {"a","b c"}; ",b" gives {"","b"}; "a," gives {"a",""},
// but "a, " gives only {"a"} because the blank after the comma reaches the end first.
std::vector<std::string> FromCommaText(const std::string& text) {
  std::vector<std::string> names;
  size_t p = 0;
  const size_t n = text.size();
  auto blank = [&](size_t i) { return i < n && static_cast<unsigned char>(text[i]) <= ' '; };
  while (blank(p)) ++p;
  while (p < n) {
    std::string name;
    // An unclosed quote takes the rest of the text as the name.
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            name += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        name += text[p++];
      }
    } else {
      while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',') name += text[p++];
    }
    names.push_back(name);
    while (blank(p)) ++p;
    if (p < n && text[p] == ',') {
      ++p;
      if (p >= n) names.emplace_back();
      while (blank(p)) ++p;
    }
  }
  return names;
}

// Entries are "flag;name" separated by "|"; when the text has no ';' at all, '#' is the separator.
// "1;T1|0;T2|True;T3" gives {"T1","T3"}, and "1#A|0#B" gives {"A"}.
std::vector<std::string> FromTableMapsText(const std::string& text) {
  std::string t = text;
  if (t.find(';') == std::string::npos) {
    for (char& c : t) {
      if (c == '#') c = ';';
    }
  }
  std::vector<std::string> names;
  for (const std::string& entry : SplitBar(t)) {
    const size_t semi = entry.find(';');
    // An entry without a separator is all flag with an empty name, so "1" yields one empty name; a
    // bad flag throws from ReadFlag.
    const std::string flag = semi == std::string::npos ? entry : entry.substr(0, semi);
    const std::string name = semi == std::string::npos ? std::string() : entry.substr(semi + 1);
    if (ReadFlag(flag)) names.push_back(name);
  }
  return names;
}

// ---------------------------------------------------------------------------

TSourceSchemaOptions::TSourceSchemaOptions() {
  // Without a provider the schema keeps its default value and the table list stays empty.
  if (SourceSchemaProvider* provider = GetSourceSchemaProvider()) {
    SourceSchema = provider->DefaultSchema();
    RefreshTables();
  }
}

void TSourceSchemaOptions::RefreshTables() {
  Tables.clear();
  if (SourceSchemaProvider* provider = GetSourceSchemaProvider()) {
    // Views are included only when ShowViews is set; the list is replaced, never merged.
    Tables = provider->TableNames(SourceSchema, ShowViews);
  }
}

namespace {

// SelectedItems, or the names older files kept under Tables, then Collections, then
// (as flagged entries) TableMaps.
bool ReadSelectedItems(TSourceItemsOptions& g, const IniFile& ini, const std::string& section,
                       const std::string& key) {
  // Returns true when a comma list was found under any of the three keys, false when the flagged
  // TableMaps entries were used.
  std::string text = ini.ReadString(section, key, "");
  if (text.empty()) text = ini.ReadString(section, "Tables", "");
  if (text.empty()) text = ini.ReadString(section, "Collections", "");
  if (!text.empty()) {
    g.SelectedItems = FromCommaText(text);
    return true;
  }
  g.SelectedItems = FromTableMapsText(ini.ReadString(section, "TableMaps", ""));
  return false;
}

}  // namespace

const OptionKeys<TSourceSchemaOptions>& TSourceSchemaOptions::Keys() {
  using G = TSourceSchemaOptions;
  static const OptionKeys<G> keys = {
      OptionKey<G>("SourceSchema", Text(&G::SourceSchema)).Or("Schema"),
      {"ShowViews", Bool(&G::ShowViews, false)},
  };
  return keys;
}

void TSourceSchemaOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TSourceSchemaOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
  // Refreshed after loading because the schema or ShowViews may have changed.
  RefreshTables();
}

bool TSourceSchemaOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TSourceSchemaOptions*>(&other);
  return o != nullptr && EqualKeys(Keys(), *this, *o);
}

const OptionKeys<TSourceItemsOptions>& TSourceItemsOptions::Keys() {
  using G = TSourceItemsOptions;
  // The session file keeps a value that starts and ends with a quote inside one more
  // pair, so a quoted first and last name read back as written.
  static const OptionKeys<G> keys = {
      {"SelectedItems", ReadBy(Coded(&G::SelectedItems, {}, ToCommaText, FromCommaText), ReadSelectedItems)},
  };
  return keys;
}

void TSourceItemsOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TSourceItemsOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
}

bool TSourceItemsOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TSourceItemsOptions*>(&other);
  return o != nullptr && EqualKeys(Keys(), *this, *o);
}

const OptionKeys<TSchemaChoiceOptions>& TSchemaChoiceOptions::Keys() {
  using G = TSchemaChoiceOptions;
  // One key table covering both parts, so the choice is saved, loaded and compared as one group.
  static const OptionKeys<G> keys =
      Joined({Within(&G::Schema, TSourceSchemaOptions::Keys()), Within(&G::Items, TSourceItemsOptions::Keys())});
  return keys;
}

void TSchemaChoiceOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TSchemaChoiceOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
  // The joined keys load Schema's fields without calling its LoadFromIni, so its table list is
  // refreshed here.
  Schema.RefreshTables();
}

bool TSchemaChoiceOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TSchemaChoiceOptions*>(&other);
  return o != nullptr && EqualKeys(Keys(), *this, *o);
}

// ---------------------------------------------------------------------------

TSourceSetOptions::TSourceSetOptions(std::string itemType, std::unique_ptr<TSourceOptions> sourceOptions)
    : itemType_(std::move(itemType)), sourceOptions_(std::move(sourceOptions)) {
  // Null source options are rejected here, so SourceOptions() can always dereference.
  if (!sourceOptions_) throw EConvertError("Source set options need source options");
}

T1ItemSourceSetOptions::T1ItemSourceSetOptions(const std::string& sourceType,
                                               std::unique_ptr<TSourceOptions> sourceOptions)
    : TSourceSetOptions(sourceType, std::move(sourceOptions)) {}

void T1ItemSourceSetOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SourceOptions().SaveToIni(ini, section);
}

void T1ItemSourceSetOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  SourceOptions().LoadFromIni(ini, section);
  // AfterLoad reads the structure, so a loaded one-item set already has its columns and sample.
  SourceOptions().AfterLoad();
}

bool T1ItemSourceSetOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const T1ItemSourceSetOptions*>(&other);
  return o != nullptr && SourceOptions().Equals(o->SourceOptions());
}

TNItemSourceSetOptions::TNItemSourceSetOptions(const std::string& itemType, const std::string& setType,
                                               std::unique_ptr<TSourceOptions> sourceOptions,
                                               std::unique_ptr<TSchemaChoiceOptions> choice)
    : TSourceSetOptions(itemType, std::move(sourceOptions)), setType_(setType), choice_(std::move(choice)) {
  // A null choice becomes an empty one, whose constructor queries the provider for a default
  // schema.
  if (!choice_) choice_ = std::make_unique<TSchemaChoiceOptions>();
  sourceOptions_->SetType = setType_;
}

void TNItemSourceSetOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  // The choice is written first, so its keys come first in the section.
  choice_->SaveToIni(ini, section);
  SourceOptions().SaveToIni(ini, section);
  // The item's options write the same schema keys; the chosen schema is the
  // one the file must keep (the keys stay where they were written first).
  choice_->Schema.SaveToIni(ini, section);
}

void TNItemSourceSetOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  choice_->LoadFromIni(ini, section);
  // A many-to-one file written before columns could be mapped keeps the
  // default column choice (all columns).
  if (setType_ != "SetTypeNTo1" || ini.Text().find("MapColumns=") != std::string::npos) {
    SourceOptions().LoadFromIni(ini, section);
  }
  // Throws out_of_range when no item is chosen, so a set with an empty selection fails to load
  // before any reading.
  PointAt(0);
  SourceOptions().ReadStructure();
}

bool TNItemSourceSetOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TNItemSourceSetOptions*>(&other);
  // Both the choice and the item options must match.
  return o != nullptr && choice_->Equals(*o->choice_) && SourceOptions().Equals(o->SourceOptions());
}

void TNItemSourceSetOptions::PointAt(int index) {
  const auto& items = choice_->Items.SelectedItems;
  // Rejects any index outside the chosen items, including every index when none is chosen.
  if (index < 0 || index >= static_cast<int>(items.size())) throw ListIndexError(index);
  // The schema is set before the item name, so the item is found in the chosen schema.
  SourceOptions().SetSchemaName(choice_->Schema.SourceSchema);
  SourceOptions().SetItemName(items[static_cast<size_t>(index)]);
}

void TNItemSourceSetOptions::SelectItem(int index) {
  PointAt(index);
  // Each table of a many-to-many set is converted with all of its own columns
  // unless the user mapped columns.
  if (setType_ == "SetTypeNToN" && !SourceOptions().MapColumns) SourceOptions().ClearColumnSelection();
  SourceOptions().ReadStructure();
}

std::string TNItemSourceSetOptions::SourceDescription() const {
  // The chosen schema name comes first, then the provider's database description, else empty text.
  if (!choice_->Schema.SourceSchema.empty()) return choice_->Schema.SourceSchema;
  if (SourceSchemaProvider* provider = GetSourceSchemaProvider()) return provider->DatabaseDescription();
  return {};
}

int TNItemSourceSetOptions::IndexOfItem(const std::string& name) const {
  const auto& items = choice_->Items.SelectedItems;
  for (size_t i = 0; i < items.size(); ++i) {
    // Case-insensitive; the first match wins, and -1 means the name is not chosen.
    if (SameTextNoCase(items[i], name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace velmora
