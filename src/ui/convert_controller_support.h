#pragma once

// What the controllers of the wizard's pages share: grid cells, the reads of
// the source dictionary and of the MongoDB server off the window thread, the
// server status line and the "Key Fields" list of the keyed loads.

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QObject;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace velmora {

class TMongoDictionary;
class TSourceOptions;

inline QString Q(const std::string& text) { return QString::fromStdString(text); }
inline std::string S(const QString& text) { return text.toStdString(); }

// A check box cell ("Include") and a text cell that cannot be typed into.
QTableWidgetItem* CheckItem(bool checked);
QTableWidgetItem* TextItem(const std::string& text);
// Whether the "Include" cell of a row is ticked; "Select All" / "Select None".
bool Checked(const QTableWidget& grid, int row);
void CheckAll(QTableWidget& grid, bool on);

// Every row of a statement over the source, in the view-data window over the
// page (modal: the wizard's pages keep the main window blocked).
void ViewSourceData(QWidget* page, const std::string& sql);

// The tables and collections as the main window's trees list them: letter case aside.
std::vector<std::string> SortedLikeTree(std::vector<std::string> names);
// The tables (and views) of a source schema, sorted like the tree.
std::vector<std::string> SourceTables(const std::string& schema, bool views);
// The columns of a table of a set as a run reads them, read on options of
// their own: the session's options keep pointing where they point.
std::vector<std::string> TableColumns(const TSourceOptions& like, const std::string& table);

// The MongoDB reads of the wizard's pages run on a worker, over a connection
// of their own made like the logged-on one, each exchange waiting at most the
// connect time-out: a server that has gone silent is reported within that
// time and never holds the window. `done` gets the error text (empty when the
// read went through, and at once when MongoDB is not logged on).
void ReadServer(QWidget* busy, QObject* context, std::function<void(TMongoDictionary&)> read,
                std::function<void(const QString& error)> done);
// The page's line about the server: hidden while it answers.
void ShowServerStatus(QLabel& label, const QString& error);

// One check box of "Key Fields": the text it shows and the column it stands for.
struct TKeyFieldEntry {
  std::string Text;
  std::string Column;
};
// Fills "Key Fields" (shown with its label only for a keyed load): one check
// box per entry, ticked when its column is among `ticked`, letter case aside.
void FillKeyFieldList(QListWidget& keys, QLabel& label, bool keyed, const std::vector<TKeyFieldEntry>& entries,
                      const std::vector<std::string>& ticked);
// The columns of the ticked check boxes, in list order.
std::vector<std::string> TickedKeyColumns(const QListWidget& keys);
// Next on a keyed load without key fields.
std::string KeyFieldsMessage(const std::string& loadType);

}  // namespace velmora
