#include "session/wizard_rules.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/string_util.h"
#include "session/mongo_collection_options.h"
#include "session/rows_misc_options.h"

namespace velmora {

std::string CheckMapName(const std::string& what, const std::string& name) {
  if (name.find_first_of("|;,") == std::string::npos) return {};
  return what + " name \"" + name + "\" can not hold \"|\", \";\" or \",\": please choose another name.";
}

std::vector<std::string> PrefillFieldsByName(const std::vector<std::string>& sourceColumns,
                                             const std::vector<std::string>& existingFields,
                                             std::vector<std::string> destinations) {
  destinations.resize(sourceColumns.size());
  for (std::size_t i = 0; i < sourceColumns.size(); ++i) {
    if (!destinations[i].empty()) continue;
    for (const std::string& field : existingFields) {
      if (field != "_id" && EqualsIgnoreCase(field, sourceColumns[i])) {
        destinations[i] = field;
        break;
      }
    }
  }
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

}  // namespace velmora
