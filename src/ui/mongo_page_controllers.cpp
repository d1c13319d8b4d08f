/*
 * Drives the MongoDB destination pages of the conversion wizards. TMongoCollectionDestController
 * runs the collection page of a one-table session: the collection name, the load type, one grid
 * row per source column and a key-field list. The grid row holds an include tick, the column, and
 * an editable destination field. The controller reads collection and field names from the server
 * in the background, and turns the grid into field-map text and back through
 * TFieldsMapStringTranslator. TMongoCollectionsContainController runs the collection-list page of
 * a many-to-many session, with key fields drawn from the columns all source tables share. Changes
 * made by code are wrapped in Quietly, and the signal handlers return early while
 * view_.EventsDisabled().
 */
#include "ui/convert_controllers.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

#include "engine/mongo_write_settings.h"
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
#include "ui/wizard_pages.h"

// The controllers of the MongoDB side of the wizards: the collection page of
// the one-collection sessions and the collection-list page of the
// many-to-many sessions.

namespace velmora {

TMongoCollectionDestController::TMongoCollectionDestController(TMongoCollectionDestOptions& options,
                                                               TSourceOptions& source)
    : TDataConvertController("TMongoCollectionDestController"), options_(options), source_(source) {}

TSetMongoCollectionDlg& TMongoCollectionDestController::Dlg() const { return PageAs<TSetMongoCollectionDlg>(); }

void TMongoCollectionDestController::CreateView() {
  TSetMongoCollectionDlg& page = Dlg();
  // No collection is chosen until the list is read or a name is typed.
  page.Collection()->setCurrentIndex(-1);
  // Typing never waits on the server: the fields of the name are read once the
  // typing pauses.
  typing_ = std::make_unique<QTimer>();
  typing_->setSingleShot(true);
  typing_->setInterval(kTypingPause);
  QObject::connect(typing_.get(), &QTimer::timeout, Guard(), [this] { ReadFields(); });
  QObject::connect(page.Collection(), &QComboBox::currentTextChanged, Guard(), [this](const QString& text) {
    if (view_.EventsDisabled()) return;
    options_.Collection = Trim(S(text));
    typing_->start();
  });
  QObject::connect(page.LoadType(), &QComboBox::currentTextChanged, Guard(), [this] {
    if (!view_.EventsDisabled()) FillKeyFields();
  });
  QTableWidget* grid = page.Fields();
  QObject::connect(page.SelectAllButton(), &QPushButton::clicked, Page(), [grid] { CheckAll(*grid, true); });
  QObject::connect(page.SelectNoneButton(), &QPushButton::clicked, Page(), [grid] { CheckAll(*grid, false); });
  // Included columns are the ones a key can be made of.
  QObject::connect(grid, &QTableWidget::itemChanged, Guard(), [this](QTableWidgetItem* item) {
    // Only the include tick in the first column changes which columns the key list offers.
    if (!view_.EventsDisabled() && item->column() == 0) FillKeyFields();
  });
  QObject::connect(page.KeyFields(), &QListWidget::itemChanged, Guard(), [this] {
    // The user's ticks are kept in keyColumns_, so rebuilding the list in FillKeyFields ticks them
    // again.
    if (!view_.EventsDisabled()) KeepKeyTicks();
  });
  FillKeyFields();
  ReadCollections();
}

void TMongoCollectionDestController::ReadCollections() {
  QComboBox* box = Dlg().Collection();
  auto names = std::make_shared<std::vector<std::string>>();
  collectionsReading_ = true;
  // The first lambda fills the names from the dictionary and the second applies them with the
  // error text, which is empty on success.
  ReadServer(
      box, Guard(), [names](TMongoDictionary& dictionary) { *names = SortedLikeTree(dictionary.GetCollectionNames()); },
      [this, box, names](const QString& error) {
        collectionsReading_ = false;
        ShowServerStatus(*Dlg().ServerStatus(), error);
        // The list is refilled without losing what was typed: the text is saved, the items are
        // replaced, no item is selected and the text is put back. After an error the names are
        // empty, so the list empties but the typed text remains.
        Quietly([&] {
          const QString text = box->currentText();
          box->clear();
          for (const std::string& name : *names) box->addItem(Q(name));
          box->setCurrentIndex(-1);
          box->setEditText(text);
        });
      });
}

void TMongoCollectionDestController::ReadFields() {
  if (fieldsReading_) return;  // read again when the answer comes
  const std::string name = options_.Collection;
  // An empty name needs no server: the known fields are cleared and the rows proposed again
  // without them.
  if (name.empty()) {
    options_.ExistingFields.clear();
    ApplyFields();
    return;
  }
  fieldsReading_ = true;
  auto fields = std::make_shared<std::vector<std::string>>();
  ReadServer(
      Dlg().Fields(), Guard(), [name, fields](TMongoDictionary& dictionary) { *fields = dictionary.GetFieldNames(name); },
      [this, name, fields](const QString& error) {
        fieldsReading_ = false;
        ShowServerStatus(*Dlg().ServerStatus(), error);
        // A stale answer is dropped. If the name is now non-empty, it is read; if it is now empty
        // after a failed read, ReadFields clears the fields; if it is empty after a successful
        // read, nothing is done.
        if (name != options_.Collection) {
          if (!options_.Collection.empty() || !error.isEmpty()) ReadFields();
          return;
        }
        options_.ExistingFields = *fields;
        ApplyFields();
      });
}

void TMongoCollectionDestController::ApplyFields() {
  // The destination drop-downs offer the fields of the chosen collection;
  // empty destinations are proposed again. A page the user has left keeps its
  // map: the fields are only offered when it is shown again.
  if (Page() == nullptr || !Page()->isVisible()) return;
  const QTableWidget* grid = Dlg().Fields();
  std::vector<std::string> columns, destinations;
  std::vector<bool> included;
  // Reads each row's column, tick and destination, so the destinations the user typed are handed
  // to PrefillFields. Each row is taken to have the combo box FillRows puts in the third column.
  for (int r = 0; r < grid->rowCount(); ++r) {
    columns.push_back(S(grid->item(r, 1)->text()));
    included.push_back(Checked(*grid, r));
    destinations.push_back(S(qobject_cast<QComboBox*>(grid->cellWidget(r, 2))->currentText()));
  }
  Quietly([&] { FillRows(columns, included, PrefillFields(columns, options_.ExistingFields, destinations)); });
}

std::vector<std::string> TMongoCollectionDestController::FieldChoices() const {
  std::vector<std::string> fields;
  // "_id", MongoDB's document id field, is never offered as a destination.
  for (const std::string& f : options_.ExistingFields)
    if (f != "_id") fields.push_back(f);
  return fields;
}

void TMongoCollectionDestController::FillRows(const std::vector<std::string>& columns,
                                              const std::vector<bool>& included,
                                              const std::vector<std::string>& destinations) {
  QTableWidget* grid = Dlg().Fields();
  // Dropping all rows first removes the old rows and their combo boxes, so every row gets a new
  // combo box with fresh connections.
  grid->setRowCount(0);
  grid->setRowCount(static_cast<int>(columns.size()));
  const std::vector<std::string> choices = FieldChoices();
  for (int r = 0; r < static_cast<int>(columns.size()); ++r) {
    const auto i = static_cast<std::size_t>(r);
    grid->setItem(r, 0, CheckItem(included[i]));
    grid->setItem(r, 1, TextItem(columns[i]));
    auto* field = new QComboBox;
    field->setObjectName(QStringLiteral("cbbField%1").arg(r));
    field->setEditable(true);
    field->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& choice : choices) field->addItem(Q(choice));
    // On an editable box this sets the edit text even when the name is not among the choices.
    field->setCurrentText(Q(destinations[i]));
    QObject::connect(field, &QComboBox::currentTextChanged, field, [field](const QString& text) {
      // Setting the cleaned text fires this handler again, which then finds nothing to clean and
      // stops.
      const QString clean = Q(CleanDestFieldName(S(text)));
      if (clean != text) field->setCurrentText(clean);
    });
    // A renamed field is named so in "Key Fields".
    QObject::connect(field, &QComboBox::currentTextChanged, Guard(), [this] {
      if (!view_.EventsDisabled()) FillKeyFields();
    });
    grid->setCellWidget(r, 2, field);
    grid->setItem(r, 4, TextItem("NULL"));
  }
  // The key list is rebuilt from the new rows.
  FillKeyFields();
}

std::string TMongoCollectionDestController::RowField(int row) const {
  const QTableWidget* grid = Dlg().Fields();
  std::string field = Trim(S(qobject_cast<QComboBox*>(grid->cellWidget(row, 2))->currentText()));
  // An empty destination falls back to the source column: column "Name" with an empty box gives
  // "Name"; with " fullName " it gives "fullName".
  return field.empty() ? S(grid->item(row, 1)->text()) : field;
}

bool TMongoCollectionDestController::KeyedLoad() const {
  return IsKeyedLoad(ParseLoadType(S(Dlg().LoadType()->currentText())));
}

const std::vector<std::string>& TMongoCollectionDestController::UniqueKeyColumns() {
  const std::string table = source_.ItemName();
  // Cached by source item name, so the dictionary is asked only when the source item changes. Only
  // a table source with a factory and a name gets a key; every other case caches an empty one.
  if (table == uniqueKeyTable_) return uniqueKey_;
  uniqueKeyTable_ = table;
  uniqueKey_.clear();
  auto* tableSource = dynamic_cast<TTableSourceOptions*>(&source_);
  TDBObjectFactory* factory = SourceDBObjectFactory();
  if (tableSource != nullptr && factory != nullptr && !table.empty())
    uniqueKey_ = factory->Dictionary().GetPrimaryKey(tableSource->SourceSchema.SourceSchema, table);
  return uniqueKey_;
}

void TMongoCollectionDestController::KeepKeyTicks() { keyColumns_ = TickedKeyColumns(*Dlg().KeyFields()); }

void TMongoCollectionDestController::FillKeyFields() {
  // One entry per included column, named "column -> field" when renamed.
  const QTableWidget* grid = Dlg().Fields();
  std::vector<TKeyFieldEntry> entries;
  for (int r = 0; r < grid->rowCount(); ++r) {
    if (!Checked(*grid, r)) continue;
    const std::string column = S(grid->item(r, 1)->text());
    const std::string field = RowField(r);
    // Column "id" mapped to "code" is listed as "id -> code"; an unmapped "name" is listed as
    // "name". Each entry carries the column its tick stands for.
    entries.push_back({field == column ? column : column + " -> " + field, column});
  }
  Quietly([&] { FillKeyFieldList(*Dlg().KeyFields(), *Dlg().KeyFieldsLabel(), KeyedLoad(), entries, keyColumns_); });
}

void TMongoCollectionDestController::Refresh() {
  // A new source: every column included, destinations proposed by name. The
  // same columns again (Back and Next) keep what the user set.
  const auto& columns = source_.AllColumnNames();
  const QTableWidget* grid = Dlg().Fields();
  std::vector<std::string> shown;
  for (int r = 0; r < grid->rowCount(); ++r) shown.push_back(S(grid->item(r, 1)->text()));
  // The comparison is exact, in order and case, and it returns before the collection name or the
  // key is touched.
  if (!shown.empty() && shown == columns) return;
  QComboBox* box = Dlg().Collection();
  // The item's bare name is proposed only when no collection was typed. options_ is set directly
  // as well, not left to the box's text handler.
  if (Trim(S(box->currentText())).empty()) {
    Quietly([&] { box->setEditText(Q(BareItemName(source_.ItemName()))); });
    options_.Collection = BareItemName(source_.ItemName());
  }
  // The table's unique index makes the key until the user ticks another.
  keyColumns_ = UniqueKeyColumns();
  Quietly([&] {
    // Every column is ticked, and destinations are proposed from the collection's known fields,
    // with no user values to keep.
    FillRows(columns, std::vector<bool>(columns.size(), true), PrefillFields(columns, options_.ExistingFields, {}));
  });
  // Reads the fields of the collection, which may have just been named, so the drop-downs offer
  // them.
  ReadFields();
}

void TMongoCollectionDestController::OptionsToView() {
  const TSetMongoCollectionDlg& page = Dlg();
  page.Collection()->setEditText(Q(options_.Collection));
  // Matched as a fixed string ignoring case; an unknown or empty load type selects the first
  // entry.
  const int index = page.LoadType()->findText(Q(options_.Settings.LoadType), Qt::MatchFixedString);
  page.LoadType()->setCurrentIndex(index < 0 ? 0 : index);
  // The stored map: selected columns with their fields; the others unticked.
  const auto parts = TFieldsMapStringTranslator::Parse(TFieldsMapStringTranslator::Build(source_, options_));
  std::vector<std::string> columns, destinations;
  std::vector<bool> included;
  // With no stored column selection, every row shows ticked.
  const bool all = source_.ColumnIndexes.empty();
  for (const auto& part : parts) {
    columns.push_back(part.SourceColumn);
    included.push_back(all || part.Selected);
    destinations.push_back(part.DestField);
  }
  // The key fields name destination fields; the list ticks their columns.
  keyColumns_.clear();
  if (options_.Settings.KeyFields.empty()) {
    keyColumns_ = UniqueKeyColumns();
  } else {
    // Stored keys are destination names, compared ignoring case with each row's destination, or
    // its column when the destination is empty. Example: key "CODE" ticks column "id" mapped to
    // "code". A key that matches two rows ticks both.
    for (const std::string& key : options_.Settings.KeyFields)
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (EqualsIgnoreCase(destinations[i].empty() ? columns[i] : destinations[i], key))
          keyColumns_.push_back(columns[i]);
  }
  FillRows(columns, included, destinations);
  ReadFields();
}

void TMongoCollectionDestController::ViewToOptions() {
  const TSetMongoCollectionDlg& page = Dlg();
  options_.Collection = Trim(S(page.Collection()->currentText()));
  options_.Settings.LoadType = S(page.LoadType()->currentText());
  const QTableWidget* grid = page.Fields();
  std::vector<TFieldsMapStringTranslator::Part> parts;
  std::vector<std::string> keyFields, uniqueFields;
  // The cached unique key is fetched once, before the loop.
  const std::vector<std::string>& unique = UniqueKeyColumns();
  for (int r = 0; r < grid->rowCount(); ++r) {
    TFieldsMapStringTranslator::Part part;
    part.SourceColumn = S(grid->item(r, 1)->text());
    part.Selected = Checked(*grid, r);
    if (part.Selected) {
      // A column without a chosen field keeps its own name.
      part.DestField = RowField(r);
      // Ticks are compared with the source column ignoring case; both lists collect destination
      // names.
      const auto ticked = [&](const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& k) { return EqualsIgnoreCase(k, part.SourceColumn); });
      };
      if (ticked(keyColumns_)) keyFields.push_back(part.DestField);
      if (ticked(unique)) uniqueFields.push_back(part.DestField);
    }
    parts.push_back(part);
  }
  // An empty grid leaves the stored map and MapColumns as they were.
  if (!parts.empty()) {
    TFieldsMapStringTranslator::Apply(TFieldsMapStringTranslator::Format(parts), source_, options_);
    source_.MapColumns = true;
  }
  // The key of a keyed load; other loads keep what the session had.
  if (KeyedLoad() && !parts.empty())
    options_.Settings.KeyFields = KeyFieldsToStore(keyFields, uniqueFields.size() == unique.size() ? uniqueFields
                                                                                                    : std::vector<std::string>{});
}

bool TMongoCollectionDestController::ValidateOptions() {
  const TSetMongoCollectionDlg& page = Dlg();
  QComboBox* collection = page.Collection();
  const std::string name = Trim(S(collection->currentText()));
  // Checks run in order: collection name, each included row's field and then its column, at least
  // one included row, and key fields for a keyed load. The first failure shows its message and
  // focuses the control.
  std::string message = name.empty() ? "Input collection name" : CheckMapName("Collection", name);
  if (!message.empty()) {
    ShowPageMessage(Page(), message);
    collection->setFocus();
    return false;
  }
  QTableWidget* grid = page.Fields();
  bool any = false;
  for (int r = 0; r < grid->rowCount(); ++r) {
    if (!Checked(*grid, r)) continue;
    any = true;
    auto* field = qobject_cast<QComboBox*>(grid->cellWidget(r, 2));
    message = CheckMapName("Field", S(field->currentText()));
    // The column is checked only after its field has passed.
    if (message.empty()) message = CheckMapName("Column", S(grid->item(r, 1)->text()));
    if (!message.empty()) {
      ShowPageMessage(Page(), message);
      grid->setCurrentCell(r, 2);
      field->setFocus();
      return false;
    }
  }
  // A grid with no rows passes this check.
  if (!any && grid->rowCount() > 0) {
    ShowPageMessage(Page(), "Please select columns.");
    grid->setFocus();
    return false;
  }
  // A keyed load needs at least one ticked key column.
  if (KeyedLoad() && TickedKeyColumns(*page.KeyFields()).empty()) {
    ShowPageMessage(Page(), KeyFieldsMessage(S(page.LoadType()->currentText())));
    page.KeyFields()->setFocus();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

TMongoCollectionsContainController::TMongoCollectionsContainController(TMongoCollectionsContainOptions& options,
                                                                       TConvertSession& session)
    : TDataConvertController("TMongoCollectionsContainController"), options_(options), session_(session) {}

TDestMongoCollectionListDlg& TMongoCollectionsContainController::Dlg() const {
  return PageAs<TDestMongoCollectionListDlg>();
}

void TMongoCollectionsContainController::CreateView() {
  QTableWidget* grid = Dlg().Collections();
  auto names = std::make_shared<std::vector<std::string>>();
  // On error the grid and ExistingCollections stay as they were; on success there is one row per
  // name in the first column.
  ReadServer(
      grid, Guard(), [names](TMongoDictionary& dictionary) { *names = SortedLikeTree(dictionary.GetCollectionNames()); },
      [this, grid, names](const QString& error) {
        ShowServerStatus(*Dlg().ServerStatus(), error);
        if (!error.isEmpty()) return;
        options_.ExistingCollections = *names;
        grid->setRowCount(static_cast<int>(names->size()));
        for (int r = 0; r < grid->rowCount(); ++r) grid->setItem(r, 0, TextItem((*names)[static_cast<std::size_t>(r)]));
      });
  for (QRadioButton* radio : Dlg().LoadTypeButtons())
    QObject::connect(radio, &QRadioButton::toggled, Guard(), [this](bool on) {
      // toggled fires for the button going off and for the one coming on; the `on` test rebuilds
      // the list only once.
      if (on && !view_.EventsDisabled()) FillKeyFields();
    });
  FillKeyFields();
}

std::string TMongoCollectionsContainController::CheckedLoadType() const {
  // Each button shows the name of its load type.
  for (const QRadioButton* radio : Dlg().LoadTypeButtons())
    if (radio->isChecked()) return S(radio->text());
  return S(Dlg().LoadTypeButtons().front()->text());
}

bool TMongoCollectionsContainController::KeyedLoad() const { return IsKeyedLoad(ParseLoadType(CheckedLoadType())); }

std::vector<std::string> TMongoCollectionsContainController::TickedKeys() const {
  return TickedKeyColumns(*Dlg().KeyFields());
}

std::vector<std::string> TMongoCollectionsContainController::CommonColumns() const {
  // The columns every chosen table has, in the first table's order.
  std::vector<std::string> common;
  TDBObjectFactory* factory = SourceDBObjectFactory();
  bool first = true;
  // Example: T1 has id, Name, Qty and T2 has ID, name; after T1 the list is id, Name, Qty, and T2
  // removes Qty, leaving id and Name in T1's spelling. With no factory the loop breaks at once and
  // the result is empty. A table that cannot be read is skipped, so the first readable table sets
  // the start.
  for (const std::string& table : session_.SourceSetOptions().ItemNames()) {
    if (factory == nullptr) break;
    std::vector<std::string> columns;
    try {
      for (const auto& [name, type] : factory->Dictionary().GetDBFieldTypes("", table)) columns.push_back(name);
    } catch (const std::exception&) {
      continue;  // a table that cannot be read is reported when it runs
    }
    if (first) {
      common = columns;
      first = false;
      continue;
    }
    std::erase_if(common, [&](const std::string& c) {
      return std::none_of(columns.begin(), columns.end(), [&](const std::string& n) { return EqualsIgnoreCase(n, c); });
    });
  }
  return common;
}

void TMongoCollectionsContainController::FillKeyFields() {
  const TDestMongoCollectionListDlg& page = Dlg();
  // The user's current ticks are kept while the list has entries; an empty list, on the first fill
  // or after OptionsToView clears it, takes the stored key fields.
  const std::vector<std::string> ticked = page.KeyFields()->count() > 0 ? TickedKeys() : options_.Settings.KeyFields;
  std::vector<TKeyFieldEntry> entries;
  // Label and column are the same here, since this page maps no columns.
  for (const std::string& column : CommonColumns()) entries.push_back({column, column});
  Quietly([&] { FillKeyFieldList(*page.KeyFields(), *page.KeyFieldsLabel(), KeyedLoad(), entries, ticked); });
}

// The chosen tables may have changed, so the list of common columns is rebuilt.
void TMongoCollectionsContainController::Refresh() { FillKeyFields(); }

void TMongoCollectionsContainController::OptionsToView() {
  // Any other text (an empty one too) shows as the default, "Replace" (the first button).
  // Checking one button of the group unchecks the others.
  const std::vector<QRadioButton*>& radios = Dlg().LoadTypeButtons();
  const auto stored = std::find_if(radios.begin(), radios.end(), [&](const QRadioButton* radio) {
    return EqualsIgnoreCase(options_.Settings.LoadType, S(radio->text()));
  });
  (stored == radios.end() ? radios.front() : *stored)->setChecked(true);
  // Emptied so that FillKeyFields ticks the stored keys, not the ticks left on the page.
  Dlg().KeyFields()->clear();
  FillKeyFields();
}

void TMongoCollectionsContainController::ViewToOptions() {
  options_.Settings.LoadType = CheckedLoadType();
  // None ticked: each table's own unique index.
  if (KeyedLoad()) options_.Settings.KeyFields = TickedKeys();
}

bool TMongoCollectionsContainController::ValidateOptions() {
  // Passes when the load is not keyed or when some key column is ticked.
  if (!KeyedLoad() || !TickedKeys().empty()) return true;
  // Without key fields every table needs a unique index of its own.
  std::vector<std::string> without;
  // With no factory, no table is listed and the page passes; each table is asked for its primary
  // key with an empty schema.
  if (TDBObjectFactory* factory = SourceDBObjectFactory())
    for (const std::string& table : session_.SourceSetOptions().ItemNames())
      if (factory->Dictionary().GetPrimaryKey("", table).empty()) without.push_back(table);
  if (without.empty()) return true;
  std::string names;
  // Names are joined with ", ": tables A and B give "(A, B have no unique index ...)", and A alone
  // gives "(A has ...)".
  for (const std::string& table : without) names += (names.empty() ? "" : ", ") + table;
  ShowPageMessage(Page(), KeyFieldsMessage(CheckedLoadType()) + " (" + names + (without.size() == 1 ? " has" : " have") +
                              " no unique index to take them from)");
  Dlg().KeyFields()->setFocus();
  return false;
}

}  // namespace velmora
