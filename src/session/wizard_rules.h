#pragma once

// What the conversion wizard's pages decide without a widget: names that the
// session keys can keep, the field map proposed for an existing collection,
// the collection proposed for a table of a many-to-many session, the checks of
// the item map and of the chosen log file, and the rows window. The window
// layer only moves values between these rules and its controls.

#include <string>
#include <vector>

namespace velmora {

class TConvertRowsSelectOptions;
class TConvertSession;

// The entry of the item map's destination list that names a collection still
// to be made (it is named after its table).
inline constexpr const char* kToBeCreated = "To Be Created";

// Empty when `name` can be stored in the session keys; otherwise the message
// to show. Field maps and item maps join their parts with "|", ";" and ",",
// so a name holding one of them would come back split after saving. `what`
// names the kind of name ("Collection", "Field").
std::string CheckMapName(const std::string& what, const std::string& name);

// The destinations proposed for the source columns of the field map: a column
// whose destination is still empty gets the existing field of the same name
// (compared without regard to letter case); then, when the collection has as
// many fields (without "_id") as there are columns, the columns still without
// a destination get the fields still unused, by position (so fields a, b, _id
// and two columns of other names give a and b). "_id" is never proposed; a
// field chosen by name is never proposed twice.
std::vector<std::string> PrefillFields(const std::vector<std::string>& sourceColumns,
                                       const std::vector<std::string>& existingFields,
                                       std::vector<std::string> destinations);

// A destination typed into the field map: every "/" becomes "_".
std::string CleanDestFieldName(const std::string& name);

// The collection a table goes to by default: the existing collection named
// like the table without folder and extension (letter case ignored), else
// "To Be Created".
std::string DefaultDestCollection(const std::string& sourceItem, const std::vector<std::string>& collections);
// The table's name without folder and extension ("C:\data\ORDERS.DBF" gives
// "ORDERS").
std::string BareItemName(const std::string& sourceItem);

// The rows window as the summary page shows it: the choice text ("All" or
// "Part"), the number of rows and the rows to skip.
struct TRowsWindow {
  std::string Choice = "All";
  int Rows = 0;
  int Skip = 0;
  bool ShowsCounts() const;
};
void RowsWindowToOptions(const TRowsWindow& window, TConvertRowsSelectOptions& options);
TRowsWindow RowsWindowFromOptions(const TConvertRowsSelectOptions& options);

// Checks that the log file can be written: a missing file is created holding
// one empty line, an existing one is opened for appending and left as it is.
// Empty on success; otherwise "Can not create log file \"<name>\": <reason>,
// please select another file.".
std::string CheckLogFile(const std::string& fileName);

// The summary page's account of a session: its description ("From : ..."
// CR LF "To : ..."), then the load type ("Replace" says that the collections are
// dropped first; "Upsert" and "Merge" name their key fields), the fields
// renamed by the field maps and the columns left out, each on a line of its own.
std::string SessionSummaryText(TConvertSession& session);

// Key fields as the session stores them: empty when the ticked ones are exactly
// the table's unique index (the writer takes that index by itself then), else
// the ticked ones.
std::vector<std::string> KeyFieldsToStore(const std::vector<std::string>& ticked,
                                          const std::vector<std::string>& uniqueIndexFields);

// One row of the many-to-many item map as its checks see it.
struct TItemMapRow {
  bool Included = false;
  std::string SourceItem;
  std::string DestCollection;  // an existing collection or "To Be Created"
  std::string FieldsMap;       // the stored field-map text; empty when none
};

// The first failure of the item map's checks, with the row to focus
// (0-based; -1 for the grid as a whole); an empty message when it passes.
struct TItemMapCheck {
  std::string Message;
  int Row = -1;
  bool Passed() const { return Message.empty(); }
};
TItemMapCheck CheckItemMap(const std::vector<TItemMapRow>& rows);

}  // namespace velmora
