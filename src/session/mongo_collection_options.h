#pragma once

// The option groups of the MongoDB side of a session:
//   TMongoCollectionDestOptions               one collection, its load type and field names
//   TMongoCollectionsContainOptions           many-to-many: the shared load type and the
//                                             collections the database already has
//   TMongoCollectionItemMapDestColumnOptions  many-to-many: which table goes to which
//                                             collection, and each table's field map
//   TFieldsMapStringTranslator                field maps to and from their session text
//   TFieldsMapper                             the field map of one table (the window draws
//                                             its dialog)
//
// Besides the keys of each group, the collection options and the container write
// "BatchSize" (documents per insert, default 1000), "UseSourceTypes" (type values by
// the source's declared column types, default on) and, when not the default,
// "InsertWorkers" (connections the batches of one collection are sent over).

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "session/dest_options.h"
#include "session/item_map_options.h"

namespace velmora {

class TMongoWriter;
class TSourceOptions;
template <typename G>
struct OptionKey;

// Session keys shared by the collection options and the container.
struct TMongoLoadSettings {
  static constexpr int kDefaultInsertWorkers = 2;
  static constexpr int kMaxInsertWorkers = 16;

  // "Append", "Replace", "Upsert" or "Merge"; empty behaves as "Append"
  std::string LoadType;
  int BatchSize = 1000;
  int InsertWorkers = kDefaultInsertWorkers;
  bool UseSourceTypes = true;
  // "KeyFields" (joined with "|", written only when given): the fields that identify a
  // document for "Upsert" and "Merge"; empty: the source table's primary key.
  std::vector<std::string> KeyFields;

  // LoadType, BatchSize (a number below 1 reads as 1000), UseSourceTypes, then
  // KeyFields and InsertWorkers (read within 1..kMaxInsertWorkers), each only when given.
  static const std::vector<OptionKey<TMongoLoadSettings>>& Keys();
  bool operator==(const TMongoLoadSettings& other) const;
};

class TMongoCollectionDestOptions : public TDestOptions {
 public:
  // Keys "Collection", "LoadType", "DestFields" (joined with "|"), then the other
  // load settings ("BatchSize", "UseSourceTypes", ...).
  static const std::vector<OptionKey<TMongoCollectionDestOptions>>& Keys();
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;

  bool NeedRefreshAfterNTo1First() const override { return true; }
  void RefreshAfterNTo1First(const std::vector<std::string>& fieldNames) override;
  std::string Description() const override { return "Collection: " + Collection; }
  std::string DestName() const override { return Collection; }
  // A writer from the process-wide MongoConvertObjectFactory.
  std::unique_ptr<TDataWriter> CreateWriter() override;
  void PrepareWriter() override;
  // ExistingFields := the top-level field names of the collection's first document.
  void ReadDestStructure() override;

  TMongoWriter* Writer();

  std::string Collection;
  TMongoLoadSettings Settings;
  std::vector<std::string> ExistingFields;
};

class TMongoCollectionsContainOptions : public TDestSetContainOptions {
 public:
  // The collection list starts empty: whoever needs it refreshes it first (each
  // item of a run through CheckDest, the pages on their own), so that making a
  // session never waits on the server.
  TMongoCollectionsContainOptions();

  // The load settings.
  static const std::vector<OptionKey<TMongoCollectionsContainOptions>>& Keys();
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  // The item's collection options get the collection and these settings, and an empty
  // field list (the set options read the collection's structure next).
  void ApplyItem(TDestOptions& destOptions, const std::string& destName) override;
  void ConfigureItem(TDestOptions& destOptions, const std::string& destName) { ApplyItem(destOptions, destName); }
  std::string DestDescription() const override { return "Database: " + DatabaseName(); }

  // Reloads the collection list (errors are logged; the list is then empty).
  void Refresh();
  // True when no existing collection has this name (letter case ignored).
  bool IsNewDest(const std::string& name) const;
  std::string DatabaseName() const;

  TMongoLoadSettings Settings;
  std::vector<std::string> ExistingCollections;
};

// Field-map text: one part per source column joined with "|"; each part is
// selected;source column;destination field;date format;flag (selected and flag "-1" or
// "0"; an unselected column has empty destination and format and flag "0").
class TFieldsMapStringTranslator {
 public:
  struct Part {
    bool Selected = false;
    std::string SourceColumn;
    std::string DestField;
    std::string DateFormat;
    bool Flag = false;
  };
  static std::vector<Part> Parse(const std::string& text);
  static std::string Format(const std::vector<Part>& parts);
  // The text of the current selection of the source and the destination's fields.
  static std::string Build(const TSourceOptions& source, const TDestOptions& dest);
  // Clears both selections and selects what the text says (a column is found by its
  // name; when the source has no column of that name, by its position).
  static void Apply(const std::string& text, TSourceOptions& source, TDestOptions& dest);
};

// "-1"/"0"/"1"/"True"/"False" (any case); anything else raises EConvertError
// "'<text>' is not a valid boolean value".
bool MapTextToBool(const std::string& text);

class TMongoCollectionItemMapDestColumnOptions : public TItemMapDestColumnOptions {
 public:
  // "CollectionMaps" (the items: selected;source;destination joined with "|") and
  // "FieldsMaps" (source name=field-map text, joined with ",").
  static const std::vector<OptionKey<TMongoCollectionItemMapDestColumnOptions>>& Keys();
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;

  // CheckDest: refreshes the existing collections and notes whether this one is new.
  std::string ResolveDestName(const std::string& name) override { return CheckDest(name); }
  // ApplyFieldsMap.
  void SelectSource(const std::string& sourceName) override { ApplyFieldsMap(sourceName); }
  std::string DestNameAt(int position) const override;

  std::string CheckDest(const std::string& collection);
  // The stored field map of the table, for a new collection as for an existing one;
  // without one every source column goes under its own name (and, for a new
  // collection, that map is stored for the table).
  void ApplyFieldsMap(const std::string& sourceName);

  // The stored field-map text of a source item; empty when none.
  std::string FieldsMapOf(const std::string& sourceName) const;
  void SetFieldsMap(const std::string& sourceName, const std::string& text);
  bool ToBeCreated() const { return toBeCreated_; }

  std::vector<std::pair<std::string, std::string>> FieldsMaps;

 private:
  TMongoCollectionsContainOptions* Container() const;
  std::string CollectionMapsText() const;
  void ReadCollectionMaps(const std::string& text);

  bool toBeCreated_ = false;
};

// The field map of one source item of a many-to-many session. The dialog is drawn by
// the window layer through the runner; without one, Execute keeps the map as it is.
class TFieldsMapper {
 public:
  // Gets the field-map text to edit; returns true for OK with the edited text.
  using DialogRunner = std::function<bool(const std::string& sourceName, std::string& fieldsMapText)>;

  explicit TFieldsMapper(TMongoCollectionItemMapDestColumnOptions& options) : options_(options) {}

  // The stored text of the item, or one built from the source's columns (all selected,
  // each under its own name).
  std::string FieldsMapFor(const std::string& sourceName, const std::vector<std::string>& sourceColumns) const;
  // Shows the dialog; on OK stores the page's text for the item.
  bool Execute(const std::string& sourceName, const std::vector<std::string>& sourceColumns);
  const std::string& FieldsMapText() const { return text_; }
  void SetDialogRunner(DialogRunner runner) { runner_ = std::move(runner); }

 private:
  TMongoCollectionItemMapDestColumnOptions& options_;
  DialogRunner runner_;
  std::string text_;
};

}  // namespace velmora
