#include "ui/convert_controllers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>

#include "mongo/mongo_logon.h"
#include "platform/string_util.h"
#include "session/convert_session.h"
#include "session/db_source_options.h"
#include "session/mongo_collection_options.h"
#include "session/source_set_options.h"
#include "session/wizard_rules.h"
#include "source/db_dictionary.h"
#include "source/db_object_factory.h"
#include "ui/convert_controller_support.h"
#include "ui/map_fields_dlg.h"
#include "ui/wizard_pages.h"

// The item map of the many-to-many wizard: one row per chosen table with its
// collection and its field map.

namespace velmora {

TNToNItemMapController::TNToNItemMapController(TConvertSession& session, TNToNItemMapOptions& options)
    : TDataConvertController("TNToNItemMapController"), session_(session), options_(options) {}

TItemMapDlg& TNToNItemMapController::Dlg() const { return PageAs<TItemMapDlg>(); }

void TNToNItemMapController::CreateView() {
  QTableWidget* grid = Dlg().Tables();
  QObject::connect(Dlg().SelectAllButton(), &QPushButton::clicked, Page(), [grid] { CheckAll(*grid, true); });
  QObject::connect(Dlg().SelectNoneButton(), &QPushButton::clicked, Page(), [grid] { CheckAll(*grid, false); });
}

std::string TNToNItemMapController::RowDest(int row) const {
  auto* grid = Dlg().Tables();
  auto* box = qobject_cast<QComboBox*>(grid->cellWidget(row, 2));
  return box == nullptr ? std::string() : Trim(S(box->currentText()));
}

namespace {
const char* const kProposed = "velmoraProposed";
}  // namespace

void TNToNItemMapController::AddRow(const std::string& source, bool included, const std::string& dest,
                                    bool proposed) {
  auto* grid = Dlg().Tables();
  const int r = grid->rowCount();
  grid->insertRow(r);
  grid->setItem(r, 0, CheckItem(included));
  grid->setItem(r, 1, TextItem(source));
  grid->item(r, 1)->setForeground(Qt::transparent);  // drawn by the cell's label
  // The table's name with "..." for its rows ("View Data").
  auto* cell = new QWidget;
  auto* line = new QHBoxLayout(cell);
  line->setContentsMargins(4, 0, 0, 0);
  line->addWidget(new QLabel(Q(source)), 1);
  auto* view = new QToolButton;
  view->setObjectName(QStringLiteral("btnViewData%1").arg(r));
  view->setText(QStringLiteral("..."));
  line->addWidget(view);
  grid->setCellWidget(r, 1, cell);
  QObject::connect(view, &QToolButton::clicked, Page(), [this, source] {
    if (TDBObjectFactory* factory = SourceDBObjectFactory())
      ViewSourceData(Page(), factory->Dictionary().SelectAllSql("", source));
  });
  // An existing collection, "To Be Created" or the name of a new one.
  auto* box = new QComboBox;
  box->setObjectName(QStringLiteral("cbbDest%1").arg(r));
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& c : collections_) box->addItem(Q(c));
  box->addItem(QString::fromLatin1(kToBeCreated));
  box->setCurrentIndex(-1);
  box->setEditText(Q(dest));
  // A destination the page proposed (not chosen, not read from the session)
  // follows the collection list when it comes.
  box->setProperty(kProposed, proposed);
  QObject::connect(box, &QComboBox::editTextChanged, Guard(), [this, box] {
    if (!view_.EventsDisabled()) box->setProperty(kProposed, false);
  });
  grid->setCellWidget(r, 2, box);
  auto* fields = new QPushButton(QStringLiteral("..."));
  fields->setObjectName(QStringLiteral("btnFields%1").arg(r));
  QObject::connect(fields, &QPushButton::clicked, Page(), [this, r] { ConfigFields(r); });
  grid->setCellWidget(r, 3, fields);
}

void TNToNItemMapController::FillRows(
    const std::vector<std::pair<std::string, std::pair<bool, std::string>>>& state) {
  Quietly([&] {
    Dlg().Tables()->setRowCount(0);
    std::vector<std::string> shown;
    for (const std::string& name : session_.SourceSetOptions().ItemNames()) {
      const auto it = std::find_if(state.begin(), state.end(), [&](const auto& s) { return s.first == name; });
      if (it != state.end()) AddRow(name, it->second.first, it->second.second, false);
      else AddRow(name, true, DefaultDestCollection(name, collections_), true);
      shown.push_back(name);
    }
    // Entries of the map for tables the source set does not name stay as they are.
    for (const auto& [name, row] : state)
      if (std::find(shown.begin(), shown.end(), name) == shown.end()) AddRow(name, row.first, row.second, false);
  });
}

void TNToNItemMapController::Refresh() {
  // Tables that were chosen before keep their rows; new ones are included into
  // the collection named like them.
  auto* grid = Dlg().Tables();
  const std::vector<std::string> tables = session_.SourceSetOptions().ItemNames();
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> state;
  for (int r = 0; r < grid->rowCount(); ++r) {
    const std::string source = S(grid->item(r, 1)->text());
    if (std::find(tables.begin(), tables.end(), source) != tables.end())
      state.push_back({source, {Checked(*grid, r), RowDest(r)}});
  }
  // The collection-list page may have read the list already.
  if (auto* contain = dynamic_cast<TMongoCollectionsContainOptions*>(
          &dynamic_cast<TNItemDestSetOptions&>(session_.DestSetOptions()).ContainOptions());
      contain != nullptr && !contain->ExistingCollections.empty())
    collections_ = contain->ExistingCollections;
  FillRows(state);
  ReadCollections();
}

void TNToNItemMapController::ReadCollections() {
  auto* grid = Dlg().Tables();
  auto names = std::make_shared<std::vector<std::string>>();
  ReadServer(
      grid, Guard(), [names](TMongoDictionary& dictionary) { *names = SortedLikeTree(dictionary.GetCollectionNames()); },
      [this, grid, names](const QString& error) {
        ShowServerStatus(*Dlg().ServerStatus(), error);
        if (!error.isEmpty()) return;
        collections_ = *names;
        if (auto* contain = dynamic_cast<TMongoCollectionsContainOptions*>(
                &dynamic_cast<TNItemDestSetOptions&>(session_.DestSetOptions()).ContainOptions()))
          contain->ExistingCollections = collections_;
        // Every row offers the list and keeps what it shows.
        Quietly([&] {
          for (int r = 0; r < grid->rowCount(); ++r) {
            auto* box = qobject_cast<QComboBox*>(grid->cellWidget(r, 2));
            if (box == nullptr) continue;
            QString text = box->currentText();
            if (box->property(kProposed).toBool())
              text = Q(DefaultDestCollection(S(grid->item(r, 1)->text()), collections_));
            box->clear();
            for (const std::string& c : collections_) box->addItem(Q(c));
            box->addItem(QString::fromLatin1(kToBeCreated));
            box->setCurrentIndex(-1);
            box->setEditText(text);
          }
        });
      });
}

void TNToNItemMapController::OptionsToView() {
  // The map as the session holds it: every table of the source set, included
  // and sent where the map says; a table the map leaves out stays out.
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> state;
  for (const std::string& name : session_.SourceSetOptions().ItemNames()) {
    const auto it = std::find_if(options_.Items().begin(), options_.Items().end(),
                                 [&](const TItemMapItem& i) { return i.SourceName == name; });
    if (it != options_.Items().end()) state.push_back({name, {it->Selected, it->DestName}});
    else state.push_back({name, {false, DefaultDestCollection(name, collections_)}});
  }
  for (const TItemMapItem& item : options_.Items())
    if (std::none_of(state.begin(), state.end(), [&](const auto& s) { return s.first == item.SourceName; }))
      state.push_back({item.SourceName, {item.Selected, item.DestName}});
  FillRows(state);
  ReadCollections();
}

void TNToNItemMapController::ViewToOptions() {
  // The map holds the included rows; a row left out is a table of the source
  // set that the map does not name.
  auto* grid = Dlg().Tables();
  TItemMapItems items;
  bool all = true;
  for (int r = 0; r < grid->rowCount(); ++r) {
    const bool on = Checked(*grid, r);
    all = all && on;
    if (on) items.push_back({true, S(grid->item(r, 1)->text()), RowDest(r)});
  }
  options_.Items() = std::move(items);
  options_.SourceColumnOptions().IncludeAllSourceItems = all;
}

void TNToNItemMapController::ConfigFields(int row) {
  auto* grid = Dlg().Tables();
  const std::string source = S(grid->item(row, 1)->text());
  std::string dest = RowDest(row);
  if (Trim(dest).empty()) {
    ShowPageMessage(Page(), "please config dest collection #" + std::to_string(row + 1));
    return;
  }
  // A collection still to be made is named after its table; its fields are
  // those of a collection of that name if one is there.
  if (EqualsIgnoreCase(dest, kToBeCreated)) dest = BareItemName(source);
  const bool exists = std::any_of(collections_.begin(), collections_.end(),
                                  [&](const std::string& c) { return EqualsIgnoreCase(c, dest); });
  if (!exists) {
    OpenFieldMap(source, {});
    return;
  }
  // The grid may be filled again meanwhile: the answer finds its row by the table.
  QPointer<QPushButton> button = qobject_cast<QPushButton*>(grid->cellWidget(row, 3));
  if (button) button->setEnabled(false);
  auto fields = std::make_shared<std::vector<std::string>>();
  ReadServer(
      button, Guard(), [dest, fields](TMongoDictionary& dictionary) { *fields = dictionary.GetFieldNames(dest); },
      [this, source, button, fields](const QString& error) {
        if (button) button->setEnabled(true);
        ShowServerStatus(*Dlg().ServerStatus(), error);
        if (!error.isEmpty()) {
          ShowPageMessage(Page(), "The MongoDB server did not answer: " + S(error));
          return;
        }
        OpenFieldMap(source, *fields);
      });
}

void TNToNItemMapController::OpenFieldMap(const std::string& source, const std::vector<std::string>& fields) {
  auto* columns = dynamic_cast<TMongoCollectionItemMapDestColumnOptions*>(&options_.DestColumnOptions());
  if (columns == nullptr) return;
  std::vector<std::string> sourceColumns;
  try {
    sourceColumns = TableColumns(session_.SourceSetOptions().SourceOptions(), source);
  } catch (const std::exception& e) {
    ShowPageMessage(Page(), e.what());
    return;
  }
  const bool stored = !columns->FieldsMapOf(source).empty();
  TFieldsMapper mapper(*columns);
  mapper.SetDialogRunner([&](const std::string& sourceName, std::string& text) {
    if (!stored) {
      // A first map proposes the collection's fields as the collection page does.
      const std::vector<std::string> proposed = PrefillFields(sourceColumns, fields, {});
      std::vector<TFieldsMapStringTranslator::Part> parts;
      for (std::size_t i = 0; i < sourceColumns.size(); ++i)
        parts.push_back({true, sourceColumns[i], proposed[i].empty() ? sourceColumns[i] : proposed[i], "", false});
      text = TFieldsMapStringTranslator::Format(parts);
    }
    return TMapFieldsDlg::Run(Page(), sourceName, fields, text);
  });
  mapper.Execute(source, sourceColumns);
}

bool TNToNItemMapController::ValidateOptions() {
  auto* grid = Dlg().Tables();
  auto* columns = dynamic_cast<TMongoCollectionItemMapDestColumnOptions*>(&options_.DestColumnOptions());
  std::vector<TItemMapRow> rows;
  for (int r = 0; r < grid->rowCount(); ++r) {
    const std::string source = S(grid->item(r, 1)->text());
    rows.push_back({Checked(*grid, r), source, RowDest(r), columns == nullptr ? "" : columns->FieldsMapOf(source)});
    // A collection without a stored map (an existing one, or a new one named
    // here) takes every column under its own name, as the run does; the check
    // sees that map, the session keeps none (it is not the user's choice).
    if (rows.back().Included && !EqualsIgnoreCase(rows.back().DestCollection, kToBeCreated) &&
        !Trim(rows.back().DestCollection).empty() && rows.back().FieldsMap.empty() && columns != nullptr) {
      rows.back().FieldsMap =
          TFieldsMapper(*columns).FieldsMapFor(source, TableColumns(session_.SourceSetOptions().SourceOptions(), source));
    }
  }
  const TItemMapCheck check = CheckItemMap(rows);
  if (check.Passed()) return true;
  ShowPageMessage(Page(), check.Message);
  if (check.Row >= 0) grid->selectRow(check.Row);
  grid->setFocus();
  return false;
}


}  // namespace velmora
