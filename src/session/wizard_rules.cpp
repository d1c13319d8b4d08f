#include "session/wizard_rules.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/string_util.h"
#include "session/convert_session.h"
#include "session/mongo_collection_options.h"
#include "session/rows_misc_options.h"

namespace velmora {

std::string CheckMapName(const std::string& what, const std::string& name) {
  if (name.find_first_of("|;,") == std::string::npos) return {};
  return what + " name \"" + name + "\" can not hold \"|\", \";\" or \",\": please choose another name.";
}

std::vector<std::string> PrefillFields(const std::vector<std::string>& sourceColumns,
                                       const std::vector<std::string>& existingFields,
                                       std::vector<std::string> destinations) {
  destinations.resize(sourceColumns.size());
  std::vector<std::string> fields;
  for (const std::string& field : existingFields)
    if (field != "_id") fields.push_back(field);
  const auto taken = [&](const std::string& field) {
    return std::find(destinations.begin(), destinations.end(), field) != destinations.end();
  };
  for (std::size_t i = 0; i < sourceColumns.size(); ++i) {
    if (!destinations[i].empty()) continue;
    for (const std::string& field : fields) {
      if (EqualsIgnoreCase(field, sourceColumns[i]) && !taken(field)) {
        destinations[i] = field;
        break;
      }
    }
  }
  if (fields.size() != sourceColumns.size()) return destinations;
  std::vector<std::string> unused;
  for (const std::string& field : fields)
    if (!taken(field)) unused.push_back(field);
  std::size_t next = 0;
  for (std::size_t i = 0; i < destinations.size() && next < unused.size(); ++i)
    if (destinations[i].empty()) destinations[i] = unused[next++];
  return destinations;
}

std::string CleanDestFieldName(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '/') c = '_';
  return out;
}

std::string BareItemName(const std::string& sourceItem) {
  std::string name = sourceItem;
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string DefaultDestCollection(const std::string& sourceItem, const std::vector<std::string>& collections) {
  const std::string bare = BareItemName(sourceItem);
  for (const std::string& collection : collections)
    if (EqualsIgnoreCase(collection, bare)) return collection;
  return kToBeCreated;
}

bool TRowsWindow::ShowsCounts() const { return ToLowerAscii(Choice) == "part"; }

void RowsWindowToOptions(const TRowsWindow& window, TConvertRowsSelectOptions& options) {
  options.LoadRowsType = window.Choice;
  options.LoadRows = window.Choice != "All" ? window.Rows : 0;
  options.SkipRows = window.Skip;
}

TRowsWindow RowsWindowFromOptions(const TConvertRowsSelectOptions& options) {
  TRowsWindow window;
  if (EqualsIgnoreCase(options.LoadRowsType, "part")) window.Choice = "Part";
  else if (EqualsIgnoreCase(options.LoadRowsType, "all")) window.Choice = "All";
  window.Rows = options.LoadRows;
  window.Skip = options.SkipRows;
  return window;
}

std::string CheckLogFile(const std::string& fileName) {
  namespace fs = std::filesystem;
  const auto failure = [&](const std::string& reason) {
    return "Can not create log file \"" + fileName + "\": " + reason + ", please select another file.";
  };
  std::error_code ec;
  const fs::path file(fileName);
  if (fs::is_directory(file, ec)) return failure("it is a folder");
  const bool exists = fs::exists(file, ec);
  errno = 0;
  if (exists) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) return failure(errno != 0 ? std::strerror(errno) : "it can not be opened for writing");
    return {};
  }
  std::ofstream out(file, std::ios::binary);
  if (!out) return failure(errno != 0 ? std::strerror(errno) : "it can not be created");
  out << "\r\n";
  out.close();
  if (!out) return failure("it can not be written");
  return {};
}

TItemMapCheck CheckItemMap(const std::vector<TItemMapRow>& rows) {
  bool any = false;
  for (const TItemMapRow& row : rows) any = any || row.Included;
  if (!any) return {"please select items", -1};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TItemMapRow& row = rows[i];
    const int number = static_cast<int>(i) + 1;
    if (!row.Included) continue;
    if (Trim(row.DestCollection).empty())
      return {"please config dest collection #" + std::to_string(number), static_cast<int>(i)};
    if (std::string bad = CheckMapName("Collection", row.DestCollection); !bad.empty())
      return {bad, static_cast<int>(i)};
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TItemMapRow& row = rows[i];
    if (!row.Included || row.DestCollection == kToBeCreated) continue;
    const std::string head = "please config collection #" + std::to_string(i + 1) + " " + row.SourceItem;
    if (row.FieldsMap.empty()) return {head + " fields", static_cast<int>(i)};
    const auto parts = TFieldsMapStringTranslator::Parse(row.FieldsMap);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (!parts[p].Selected) continue;
      if (parts[p].SourceColumn.empty() || parts[p].DestField.empty())
        return {head + " field #" + std::to_string(p + 1) + " " + parts[p].SourceColumn, static_cast<int>(i)};
    }
  }
  return {};
}

namespace {

std::string JoinText(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// Renamed and left-out columns of one field map; `prefix` names the table in a
// session of many.
void AddFieldMapFacts(const std::vector<TFieldsMapStringTranslator::Part>& parts, const std::string& prefix,
                      std::vector<std::string>& renamed, std::vector<std::string>& leftOut) {
  for (const auto& part : parts) {
    if (!part.Selected) leftOut.push_back(prefix + part.SourceColumn);
    else if (!part.DestField.empty() && part.DestField != part.SourceColumn)
      renamed.push_back(prefix + part.SourceColumn + " -> " + part.DestField);
  }
}

}  // namespace

std::string SessionSummaryText(TConvertSession& session) {
  std::string text = session.Description();
  const TMongoLoadSettings* settings = nullptr;
  std::vector<std::string> renamed, leftOut;
  const bool many = session.ConvertTypeOptions().IsNToN();
  if (many) {
    auto* set = dynamic_cast<TNItemDestSetOptions*>(&session.DestSetOptions());
    if (auto* contain = set == nullptr ? nullptr : dynamic_cast<TMongoCollectionsContainOptions*>(&set->ContainOptions()))
      settings = &contain->Settings;
    if (auto* map = dynamic_cast<TNToNItemMapOptions*>(&session.ItemMapOptions())) {
      auto* columns = dynamic_cast<TMongoCollectionItemMapDestColumnOptions*>(&map->DestColumnOptions());
      for (const TItemMapItem& item : map->Items()) {
        if (!item.Selected || columns == nullptr) continue;
        const std::string stored = columns->FieldsMapOf(item.SourceName);
        if (!stored.empty())
          AddFieldMapFacts(TFieldsMapStringTranslator::Parse(stored), item.SourceName + ".", renamed, leftOut);
      }
    }
  } else if (auto* dest = dynamic_cast<TMongoCollectionDestOptions*>(&session.DestSetOptions().DestOptions())) {
    settings = &dest->Settings;
    TSourceOptions& source = session.SourceSetOptions().SourceOptions();
    if (!dest->DestFields.empty())
      AddFieldMapFacts(TFieldsMapStringTranslator::Parse(TFieldsMapStringTranslator::Build(source, *dest)), "",
                       renamed, leftOut);
  }
  if (settings != nullptr) {
    const std::string type = Trim(settings->LoadType).empty() ? "Append" : settings->LoadType;
    text += "\r\nLoad Type: " + type;
    if (EqualsIgnoreCase(type, "Replace"))
      text += many ? " (each collection is dropped first)" : " (the collection is dropped first)";
    if (EqualsIgnoreCase(type, "Upsert") || EqualsIgnoreCase(type, "Merge"))
      text += settings->KeyFields.empty() ? (session.ConvertTypeOptions().Is1To1() ? " (key: the table's unique index)"
                                                                                  : " (key: the unique index of each table)")
                                          : " (key fields: " + JoinText(settings->KeyFields, ", ") + ")";
  }
  if (!renamed.empty()) text += "\r\nFields renamed: " + JoinText(renamed, ", ");
  if (!leftOut.empty()) text += "\r\nColumns left out: " + JoinText(leftOut, ", ");
  return text;
}

std::vector<std::string> KeyFieldsToStore(const std::vector<std::string>& ticked,
                                          const std::vector<std::string>& uniqueIndexFields) {
  if (ticked.size() == uniqueIndexFields.size()) {
    bool same = true;
    for (std::size_t i = 0; i < ticked.size() && same; ++i) same = EqualsIgnoreCase(ticked[i], uniqueIndexFields[i]);
    if (same) return {};
  }
  return ticked;
}

}  // namespace velmora
