#include "ui/convert_controllers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QFileDialog>
#include <algorithm>
#include <stdexcept>

#include "engine/mongo_writer.h"
#include "log/log.h"
#include "mongo/mongo_logon.h"
#include "platform/string_util.h"
#include "session/convert_session.h"
#include "session/db_source_options.h"
#include "session/mongo_collection_options.h"
#include "session/rows_misc_options.h"
#include "session/source_set_options.h"
#include "session/wizard_rules.h"
#include "ui/background_work.h"
#include "ui/dialog_prompts.h"
#include "ui/map_fields_dlg.h"
#include "ui/view_data_form.h"
#include "ui/wizard_pages.h"
#include "source/db_dictionary.h"
#include "source/db_object_factory.h"

namespace velmora {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

QTableWidgetItem* CheckItem(bool checked) {
  auto* item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

QTableWidgetItem* TextItem(const std::string& text) {
  auto* item = new QTableWidgetItem(Q(text));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

// Every row of a statement over the source, in the view-data window over the
// page (modal: the wizard's pages keep the main window blocked).
void ViewSourceData(QWidget* page, const std::string& sql) {
  try {
    TViewDataForm::ShowData(page, sql);
  } catch (const std::exception& e) {
    ShowPageMessage(page, e.what());
  }
}

bool Checked(const QTableWidget& grid, int row) {
  const QTableWidgetItem* item = grid.item(row, 0);
  return item != nullptr && item->checkState() == Qt::Checked;
}

void CheckAll(QTableWidget& grid, bool on) {
  for (int r = 0; r < grid.rowCount(); ++r)
    if (QTableWidgetItem* item = grid.item(r, 0)) item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// The tables and collections as the main window's trees list them: letter case aside.
std::vector<std::string> SortedLikeTree(std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return Q(a).compare(Q(b), Qt::CaseInsensitive) < 0;
  });
  return names;
}

std::vector<std::string> SourceTables(const std::string& schema, bool views) {
  SourceSchemaProvider* provider = GetSourceSchemaProvider();
  return provider == nullptr ? std::vector<std::string>{} : SortedLikeTree(provider->TableNames(schema, views));
}

// The MongoDB reads of the wizard's pages run on a worker, over a connection
// of their own made like the logged-on one, each exchange waiting at most the
// connect time-out: a server that has gone silent is reported within that
// time and never holds the window. `done` gets the error text (empty when the
// read went through, and at once when MongoDB is not logged on).
void ReadServer(QWidget* busy, QObject* context, std::function<void(TMongoDictionary&)> read,
                std::function<void(const QString& error)> done) {
  TMongoObjectFactory* mongo = MongoObjectFactory();
  if (mongo == nullptr || !mongo->Connection().IsOpen()) {
    done(QString());
    return;
  }
  auto connection = std::make_shared<TMongoConnection>();
  connection->CopySettings(mongo->Connection());
  RunInBackground(
      context,
      [connection, read = std::move(read)] {
        connection->Open();
        connection->Client().UseConnectTimeout();
        TMongoDictionary dictionary(*connection);
        read(dictionary);
      },
      std::move(done), BackgroundWorkOptions{busy, {}});
}

// The columns of a table of a set as a run reads them, read on options of
// their own: the session's options keep pointing where they point.
std::vector<std::string> TableColumns(const TSourceOptions& like, const std::string& table) {
  TTableSourceOptions probe;
  if (const auto* tables = dynamic_cast<const TTableSourceOptions*>(&like)) {
    probe.SetSchemaName(tables->SourceSchema.SourceSchema);
    probe.IncludeDeleted = tables->IncludeDeleted;
    probe.DeletedField = tables->DeletedField;
  }
  probe.SetItemName(table);
  probe.ReadStructure();
  return probe.AllColumnNames();
}

// The page's line about the server: hidden while it answers.
void ShowServerStatus(const TUIPackage& package, const QString& error) {
  auto* label = package.OptionalControl<QLabel>("lblServerStatus");
  if (label == nullptr) return;
  label->setText(error.isEmpty() ? QString() : QStringLiteral("The MongoDB server did not answer: ") + error);
  label->setVisible(!error.isEmpty());
}

// Next on a keyed load without key fields.
std::string KeyFieldsMessage(const std::string& loadType) {
  return loadType + " needs the fields that identify a document: tick them in \"Key Fields\".";
}

// The schema part of the source pages: the DBF source has no schemas, so the
// label and list are hidden; "Show Views" stays (the dictionary has none).
void HideSchemaList(const TUIPackage& package) {
  package.Control<QLabel>("lblSourceSchema")->hide();
  package.Control<QComboBox>("cbbSourceSchema")->hide();
}

}  // namespace

void ShowPageMessage(QWidget* page, const std::string& text) {
  Prompts().Warn(page, QStringLiteral("Velmora"), Q(text));
}

// ---------------------------------------------------------------------------

void TDataConvertController::SetUIPackage(TUIPackage& package) {
  package_ = &package;
  view_.OnChanged = [this] { ViewChanged(); };
  Quietly([this] { CreateView(); });
}

void TDataConvertController::LoadSessionOptions() {
  try {
    Quietly([this] { OptionsToView(); });
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Error("Class: " + className_ + ".LoadSessionOptions, " + e.what());
    throw std::runtime_error("Can not load session");
  }
}

void TDataConvertController::SaveSessionOptions() {
  try {
    ViewToOptions();
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Error("Class: " + className_ + ".SaveSessionOptions, " + e.what());
    throw std::runtime_error("Can not save session");
  }
}

void TDataConvertController::Commit() {
  SaveSessionOptions();
  Changed();
}

void TDataConvertController::ViewChanged() {
  ViewToOptions();
  Changed();
}

void TDataConvertController::Changed() {
  if (TDataConvertModel* model = ChangedModel()) model->AfterLoad();
  if (OnChanged) OnChanged();
}

void TDataConvertController::Quietly(const std::function<void()>& fill) {
  const bool was = view_.EventsDisabled();
  view_.DisableEvents();
  try {
    fill();
  } catch (...) {
    if (!was) view_.EnableEvents();
    throw;
  }
  if (!was) view_.EnableEvents();
}

// ---------------------------------------------------------------------------

void FillSampleGrid(QTableWidget& grid, const TSourceOptions& source) {
  const auto& names = source.AllColumnNames();
  const auto& rows = source.SampleRows();
  grid.clear();
  grid.setColumnCount(std::max<int>(2, static_cast<int>(names.size()) + 1));
  grid.setRowCount(static_cast<int>(rows.size()));
  QStringList headers{QString()};
  for (const std::string& name : names) headers << Q(name);
  grid.setHorizontalHeaderLabels(headers);
  const QFontMetrics metrics(grid.font());
  const int cap = metrics.averageCharWidth() * 200 / 8;  // about 200 pixels at an 8-pixel font
  std::vector<int> widths(static_cast<std::size_t>(grid.columnCount()), 0);
  for (std::size_t c = 0; c < names.size(); ++c) widths[c + 1] = metrics.horizontalAdvance(Q(names[c])) + 12;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    grid.setItem(r, 0, TextItem(std::to_string(r + 1)));
    const auto& values = rows[static_cast<std::size_t>(r)];
    for (std::size_t c = 0; c < values.size() && c + 1 < widths.size(); ++c) {
      grid.setItem(r, static_cast<int>(c) + 1, TextItem(values[c]));
      widths[c + 1] = std::max(widths[c + 1], metrics.horizontalAdvance(Q(values[c])) + 12);
    }
  }
  grid.setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("0000")));
  for (std::size_t c = 1; c < widths.size(); ++c) grid.setColumnWidth(static_cast<int>(c), std::min(widths[c], cap));
}

// ---------------------------------------------------------------------------

TTableSourceController::TTableSourceController(TTableSourceOptions& options)
    : TDataConvertController("TTableSourceController"), options_(options) {}

void TTableSourceController::CreateView() {
  const TUIPackage& p = *UIPackage();
  HideSchemaList(p);
  FillTables();
  QObject::connect(p.Control<QComboBox>("cbbSourceTable"), &QComboBox::currentTextChanged, Page(), [this] {
    if (view_.EventsDisabled()) return;
    try {
      view_.Changed();
    } catch (const std::exception& e) {
      ShowPageMessage(Page(), e.what());
    }
    if (auto* grid = UIPackage()->OptionalControl<QTableWidget>("grdData")) FillSampleGrid(*grid, options_);
  });
  QObject::connect(p.Control<QCheckBox>("chkShowViews"), &QCheckBox::toggled, Page(), [this] {
    Quietly([this] { FillTables(); });
  });
  if (auto* button = p.OptionalControl<QPushButton>("btnShowSourceTableData"))
    QObject::connect(button, &QPushButton::clicked, Page(), [this] {
      const std::string table = S(UIPackage()->Control<QComboBox>("cbbSourceTable")->currentText());
      TDBObjectFactory* factory = SourceDBObjectFactory();
      if (table.empty() || factory == nullptr) return;
      ViewSourceData(Page(), factory->Dictionary().SelectAllSql(options_.SourceSchema.SourceSchema, table));
    });
}

void TTableSourceController::FillTables() {
  auto* list = UIPackage()->Control<QComboBox>("cbbSourceTable");
  const QString current = list->currentText();
  list->clear();
  for (const std::string& table :
       SourceTables(options_.SourceSchema.SourceSchema, UIPackage()->Control<QCheckBox>("chkShowViews")->isChecked()))
    list->addItem(Q(table));
  list->setCurrentIndex(list->findText(current));
}

void TTableSourceController::OptionsToView() {
  const TUIPackage& p = *UIPackage();
  p.Control<QCheckBox>("chkShowViews")->setChecked(options_.SourceSchema.ShowViews);
  FillTables();
  auto* list = p.Control<QComboBox>("cbbSourceTable");
  const std::string& table = options_.SourceTable.SourceTable;
  const int index = list->findText(Q(table));
  list->setCurrentIndex(index);
  if (auto* deleted = p.OptionalControl<QCheckBox>("chkIncludeDeleted")) deleted->setChecked(options_.IncludeDeleted);
  if (index < 0 && !table.empty())
    ShowPageMessage(Page(), "Source DB Table: \"" + table + "\" not exists.");
  if (auto* grid = p.OptionalControl<QTableWidget>("grdData")) FillSampleGrid(*grid, options_);
}

void TTableSourceController::ViewToOptions() {
  const TUIPackage& p = *UIPackage();
  const std::string table = S(p.Control<QComboBox>("cbbSourceTable")->currentText());
  options_.SourceSchema.ShowViews = p.Control<QCheckBox>("chkShowViews")->isChecked();
  if (auto* deleted = p.OptionalControl<QCheckBox>("chkIncludeDeleted")) options_.IncludeDeleted = deleted->isChecked();
  if (table != options_.SourceTable.SourceTable) {
    // Another table: its columns are all selected until the map says otherwise.
    options_.SetItemName(table);
    options_.ClearColumnSelection();
  }
}

TDataConvertModel* TTableSourceController::ChangedModel() { return &options_; }

void TTableSourceController::SetItemName(const std::string& name) {
  options_.SetItemName(name);
  Quietly([&] {
    auto* list = UIPackage()->Control<QComboBox>("cbbSourceTable");
    list->setCurrentIndex(list->findText(Q(name)));
  });
}

bool TTableSourceController::ValidateOptions() {
  auto* list = UIPackage()->Control<QComboBox>("cbbSourceTable");
  if (Trim(S(list->currentText())).empty()) {
    ShowPageMessage(Page(), "choice or input table name");
    list->setFocus();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

TQuerySourceController::TQuerySourceController(TQuerySourceOptions& options)
    : TDataConvertController("TQuerySourceController"), options_(options) {}

void TQuerySourceController::CreateView() {
  if (auto* button = UIPackage()->OptionalControl<QPushButton>("btnGetFields"))
    QObject::connect(button, &QPushButton::clicked, Page(), [this] { ShowData(); });
  if (auto* button = UIPackage()->OptionalControl<QToolButton>("btnRun"))
    QObject::connect(button, &QToolButton::clicked, Page(), [this] {
      const std::string sql = Trim(S(UIPackage()->Control<QPlainTextEdit>("edtSql")->toPlainText()));
      if (!sql.empty()) ViewSourceData(Page(), sql);
    });
}

void TQuerySourceController::ShowData() {
  if (reading_) return;
  ViewToOptions();
  // The statement runs on a worker over options of its own; the page's options
  // take what it read when it is done.
  auto probe = std::make_shared<TQuerySourceOptions>();
  probe->SourceQuery.Sql = options_.SourceQuery.Sql;
  auto* button = UIPackage()->OptionalControl<QPushButton>("btnGetFields");
  auto* grid = UIPackage()->OptionalControl<QTableWidget>("grdData");
  const auto* page = qobject_cast<TWizardPage*>(Page());
  QPushButton* next = page != nullptr ? page->NextButton() : nullptr;
  reading_ = true;
  for (QPushButton* b : {button, next})
    if (b != nullptr) b->setEnabled(false);
  RunInBackground(Guard(), [probe] { probe->ReadStructure(); },
                     [this, probe, button, next, grid](const QString& error) {
                       reading_ = false;
                       for (QPushButton* b : {button, next})
                         if (b != nullptr) b->setEnabled(true);
                       if (!error.isEmpty()) {
                         ShowPageMessage(Page(), S(error));
                         return;
                       }
                       options_.TakeStructureOf(*probe);
                       try {
                         ReportChange();
                       } catch (const std::exception& e) {
                         ShowPageMessage(Page(), e.what());
                       }
                       if (grid != nullptr) FillSampleGrid(*grid, options_);
                     },
                  BackgroundWorkOptions{grid != nullptr ? static_cast<QWidget*>(grid) : Page(), {}});
}

void TQuerySourceController::OptionsToView() {
  UIPackage()->Control<QPlainTextEdit>("edtSql")->setPlainText(Q(options_.SourceQuery.Sql));
  if (auto* grid = UIPackage()->OptionalControl<QTableWidget>("grdData")) FillSampleGrid(*grid, options_);
}

void TQuerySourceController::ViewToOptions() {
  const std::string sql = S(UIPackage()->Control<QPlainTextEdit>("edtSql")->toPlainText());
  if (sql != options_.SourceQuery.Sql) {
    options_.SourceQuery.Sql = sql;
    options_.ClearColumnSelection();
  }
}

TDataConvertModel* TQuerySourceController::ChangedModel() { return &options_; }

bool TQuerySourceController::ValidateOptions() {
  auto* editor = UIPackage()->Control<QPlainTextEdit>("edtSql");
  if (Trim(S(editor->toPlainText())).empty()) {
    ShowPageMessage(Page(), "Please input query.");
    editor->setFocus();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

TSchemaChoiceController::TSchemaChoiceController(TNItemSourceSetOptions& options)
    : TDataConvertController("TSchemaChoiceController"), options_(options) {}

void TSchemaChoiceController::CreateView() {
  const TUIPackage& p = *UIPackage();
  HideSchemaList(p);
  auto* grid = p.Control<QTableWidget>("grdTableList");
  QObject::connect(p.Control<QPushButton>("btnSelectAll"), &QPushButton::clicked, Page(),
                   [grid] { CheckAll(*grid, true); });
  QObject::connect(p.Control<QPushButton>("btnSelectNone"), &QPushButton::clicked, Page(),
                   [grid] { CheckAll(*grid, false); });
  QObject::connect(p.Control<QCheckBox>("chkShowViews"), &QCheckBox::toggled, Page(), [this](bool on) {
    options_.SourceChoice().Schema.ShowViews = on;
    Quietly([this] { FillGrid(SourceTables(options_.SourceChoice().Schema.SourceSchema, options_.SourceChoice().Schema.ShowViews)); });
  });
  FillGrid(SourceTables(options_.SourceChoice().Schema.SourceSchema, options_.SourceChoice().Schema.ShowViews));
}

void TSchemaChoiceController::FillGrid(const std::vector<std::string>& names) {
  auto* grid = UIPackage()->Control<QTableWidget>("grdTableList");
  grid->setRowCount(0);
  grid->setRowCount(static_cast<int>(names.size()));
  for (int r = 0; r < static_cast<int>(names.size()); ++r) {
    grid->setItem(r, 0, CheckItem(true));
    grid->setItem(r, 1, TextItem(names[static_cast<std::size_t>(r)]));
  }
}

void TSchemaChoiceController::OptionsToView() {
  UIPackage()->Control<QCheckBox>("chkShowViews")->setChecked(options_.SourceChoice().Schema.ShowViews);
  auto* grid = UIPackage()->Control<QTableWidget>("grdTableList");
  const auto& selected = options_.SourceChoice().Items.SelectedItems;
  for (int r = 0; r < grid->rowCount(); ++r) {
    const std::string name = S(grid->item(r, 1)->text());
    const bool on = std::find(selected.begin(), selected.end(), name) != selected.end();
    grid->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

void TSchemaChoiceController::ViewToOptions() {
  auto* grid = UIPackage()->Control<QTableWidget>("grdTableList");
  std::vector<std::string> selected;
  for (int r = 0; r < grid->rowCount(); ++r)
    if (Checked(*grid, r)) selected.push_back(S(grid->item(r, 1)->text()));
  options_.SourceChoice().Schema.ShowViews = UIPackage()->Control<QCheckBox>("chkShowViews")->isChecked();
  // The same tables keep the order they have in the session (a session file may
  // list them in another order than the page shows them).
  std::vector<std::string>& stored = options_.SourceChoice().Items.SelectedItems;
  std::vector<std::string> a = selected, b = stored;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a != b) stored = std::move(selected);
}

bool TSchemaChoiceController::ValidateOptions() {
  auto* grid = UIPackage()->Control<QTableWidget>("grdTableList");
  for (int r = 0; r < grid->rowCount(); ++r)
    if (Checked(*grid, r)) return true;
  ShowPageMessage(Page(), "Please select items.");
  grid->setFocus();
  return false;
}

// ---------------------------------------------------------------------------

TMongoCollectionDestController::TMongoCollectionDestController(TMongoCollectionDestOptions& options,
                                                               TSourceOptions& source)
    : TDataConvertController("TMongoCollectionDestController"), options_(options), source_(source) {}

void TMongoCollectionDestController::CreateView() {
  const TUIPackage& p = *UIPackage();
  auto* collection = p.Control<QComboBox>("cbbDestCollection");
  collection->setCurrentIndex(-1);
  // Typing never waits on the server: the fields of the name are read once the
  // typing pauses.
  typing_ = std::make_unique<QTimer>();
  typing_->setSingleShot(true);
  typing_->setInterval(kTypingPause);
  QObject::connect(typing_.get(), &QTimer::timeout, Guard(), [this] { ReadFields(); });
  QObject::connect(collection, &QComboBox::currentTextChanged, Guard(), [this](const QString& text) {
    if (view_.EventsDisabled()) return;
    options_.Collection = Trim(S(text));
    typing_->start();
  });
  auto* load = p.Control<QComboBox>("cbbLoadType");
  QObject::connect(load, &QComboBox::currentTextChanged, Guard(), [this] {
    if (!view_.EventsDisabled()) FillKeyFields();
  });
  auto* grid = p.Control<QTableWidget>("grdFields");
  QObject::connect(p.Control<QPushButton>("btnSelectAll"), &QPushButton::clicked, Page(),
                   [grid] { CheckAll(*grid, true); });
  QObject::connect(p.Control<QPushButton>("btnSelectNone"), &QPushButton::clicked, Page(),
                   [grid] { CheckAll(*grid, false); });
  // Included columns are the ones a key can be made of.
  QObject::connect(grid, &QTableWidget::itemChanged, Guard(), [this](QTableWidgetItem* item) {
    if (!view_.EventsDisabled() && item->column() == 0) FillKeyFields();
  });
  if (auto* keys = p.OptionalControl<QListWidget>("clbKeyFields"))
    QObject::connect(keys, &QListWidget::itemChanged, Guard(), [this] {
      if (!view_.EventsDisabled()) KeepKeyTicks();
    });
  FillKeyFields();
  ReadCollections();
}

void TMongoCollectionDestController::ReadCollections() {
  auto* box = UIPackage()->Control<QComboBox>("cbbDestCollection");
  auto names = std::make_shared<std::vector<std::string>>();
  collectionsReading_ = true;
  ReadServer(
      box, Guard(), [names](TMongoDictionary& dictionary) { *names = SortedLikeTree(dictionary.GetCollectionNames()); },
      [this, box, names](const QString& error) {
        collectionsReading_ = false;
        ShowServerStatus(*UIPackage(), error);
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
  if (name.empty()) {
    options_.ExistingFields.clear();
    ApplyFields();
    return;
  }
  fieldsReading_ = true;
  auto fields = std::make_shared<std::vector<std::string>>();
  ReadServer(
      UIPackage()->Control<QTableWidget>("grdFields"), Guard(),
      [name, fields](TMongoDictionary& dictionary) { *fields = dictionary.GetFieldNames(name); },
      [this, name, fields](const QString& error) {
        fieldsReading_ = false;
        ShowServerStatus(*UIPackage(), error);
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
  auto* grid = UIPackage()->Control<QTableWidget>("grdFields");
  std::vector<std::string> columns, destinations;
  std::vector<bool> included;
  for (int r = 0; r < grid->rowCount(); ++r) {
    columns.push_back(S(grid->item(r, 1)->text()));
    included.push_back(Checked(*grid, r));
    destinations.push_back(S(qobject_cast<QComboBox*>(grid->cellWidget(r, 2))->currentText()));
  }
  Quietly([&] { FillRows(columns, included, PrefillFields(columns, options_.ExistingFields, destinations)); });
}

std::vector<std::string> TMongoCollectionDestController::FieldChoices() const {
  std::vector<std::string> fields;
  for (const std::string& f : options_.ExistingFields)
    if (f != "_id") fields.push_back(f);
  return fields;
}

void TMongoCollectionDestController::FillRows(const std::vector<std::string>& columns,
                                              const std::vector<bool>& included,
                                              const std::vector<std::string>& destinations) {
  auto* grid = UIPackage()->Control<QTableWidget>("grdFields");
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
    field->setCurrentText(Q(destinations[i]));
    QObject::connect(field, &QComboBox::currentTextChanged, field, [field](const QString& text) {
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
  FillKeyFields();
}

std::string TMongoCollectionDestController::RowField(int row) const {
  auto* grid = UIPackage()->Control<QTableWidget>("grdFields");
  std::string field = Trim(S(qobject_cast<QComboBox*>(grid->cellWidget(row, 2))->currentText()));
  return field.empty() ? S(grid->item(row, 1)->text()) : field;
}

bool TMongoCollectionDestController::KeyedLoad() const {
  return TMongoWriter::IsKeyedLoadType(S(UIPackage()->Control<QComboBox>("cbbLoadType")->currentText()));
}

const std::vector<std::string>& TMongoCollectionDestController::UniqueKeyColumns() {
  const std::string table = source_.ItemName();
  if (table == uniqueKeyTable_) return uniqueKey_;
  uniqueKeyTable_ = table;
  uniqueKey_.clear();
  auto* tableSource = dynamic_cast<TTableSourceOptions*>(&source_);
  TDBObjectFactory* factory = SourceDBObjectFactory();
  if (tableSource != nullptr && factory != nullptr && !table.empty())
    uniqueKey_ = factory->Dictionary().GetPrimaryKey(tableSource->SourceSchema.SourceSchema, table);
  return uniqueKey_;
}

void TMongoCollectionDestController::KeepKeyTicks() {
  auto* keys = UIPackage()->OptionalControl<QListWidget>("clbKeyFields");
  if (keys == nullptr) return;
  keyColumns_.clear();
  for (int i = 0; i < keys->count(); ++i)
    if (keys->item(i)->checkState() == Qt::Checked) keyColumns_.push_back(S(keys->item(i)->data(Qt::UserRole).toString()));
}

void TMongoCollectionDestController::FillKeyFields() {
  const TUIPackage& p = *UIPackage();
  auto* keys = p.OptionalControl<QListWidget>("clbKeyFields");
  if (keys == nullptr) return;
  const bool keyed = KeyedLoad();
  keys->setVisible(keyed);
  if (auto* label = p.OptionalControl<QLabel>("lblKeyFields")) label->setVisible(keyed);
  auto* grid = p.Control<QTableWidget>("grdFields");
  Quietly([&] {
    keys->clear();
    for (int r = 0; r < grid->rowCount(); ++r) {
      if (!Checked(*grid, r)) continue;
      const std::string column = S(grid->item(r, 1)->text());
      const std::string field = RowField(r);
      auto* item = new QListWidgetItem(Q(field == column ? column : column + " -> " + field), keys);
      item->setData(Qt::UserRole, Q(column));
      item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
      const bool on = std::any_of(keyColumns_.begin(), keyColumns_.end(),
                                  [&](const std::string& k) { return EqualsIgnoreCase(k, column); });
      item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
  });
}

void TMongoCollectionDestController::Refresh() {
  // A new source: every column included, destinations proposed by name. The
  // same columns again (Back and Next) keep what the user set.
  const auto& columns = source_.AllColumnNames();
  auto* grid = UIPackage()->Control<QTableWidget>("grdFields");
  std::vector<std::string> shown;
  for (int r = 0; r < grid->rowCount(); ++r) shown.push_back(S(grid->item(r, 1)->text()));
  if (!shown.empty() && shown == columns) return;
  auto* box = UIPackage()->Control<QComboBox>("cbbDestCollection");
  if (Trim(S(box->currentText())).empty()) {
    Quietly([&] { box->setEditText(Q(BareItemName(source_.ItemName()))); });
    options_.Collection = BareItemName(source_.ItemName());
  }
  // The table's unique index makes the key until the user ticks another.
  keyColumns_ = UniqueKeyColumns();
  Quietly([&] {
    FillRows(columns, std::vector<bool>(columns.size(), true), PrefillFields(columns, options_.ExistingFields, {}));
  });
  ReadFields();
}

void TMongoCollectionDestController::OptionsToView() {
  const TUIPackage& p = *UIPackage();
  p.Control<QComboBox>("cbbDestCollection")->setEditText(Q(options_.Collection));
  auto* load = p.Control<QComboBox>("cbbLoadType");
  const int index = load->findText(Q(options_.Settings.LoadType), Qt::MatchFixedString);
  load->setCurrentIndex(index < 0 ? 0 : index);
  // The stored map: selected columns with their fields; the others unticked.
  const auto parts = TFieldsMapStringTranslator::Parse(TFieldsMapStringTranslator::Build(source_, options_));
  std::vector<std::string> columns, destinations;
  std::vector<bool> included;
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
    for (const std::string& key : options_.Settings.KeyFields)
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (EqualsIgnoreCase(destinations[i].empty() ? columns[i] : destinations[i], key))
          keyColumns_.push_back(columns[i]);
  }
  FillRows(columns, included, destinations);
  ReadFields();
}

void TMongoCollectionDestController::ViewToOptions() {
  const TUIPackage& p = *UIPackage();
  options_.Collection = Trim(S(p.Control<QComboBox>("cbbDestCollection")->currentText()));
  options_.Settings.LoadType = S(p.Control<QComboBox>("cbbLoadType")->currentText());
  auto* grid = p.Control<QTableWidget>("grdFields");
  std::vector<TFieldsMapStringTranslator::Part> parts;
  std::vector<std::string> keyFields, uniqueFields;
  const std::vector<std::string>& unique = UniqueKeyColumns();
  for (int r = 0; r < grid->rowCount(); ++r) {
    TFieldsMapStringTranslator::Part part;
    part.SourceColumn = S(grid->item(r, 1)->text());
    part.Selected = Checked(*grid, r);
    if (part.Selected) {
      // A column without a chosen field keeps its own name.
      part.DestField = RowField(r);
      const auto ticked = [&](const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& k) { return EqualsIgnoreCase(k, part.SourceColumn); });
      };
      if (ticked(keyColumns_)) keyFields.push_back(part.DestField);
      if (ticked(unique)) uniqueFields.push_back(part.DestField);
    }
    parts.push_back(part);
  }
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
  const TUIPackage& p = *UIPackage();
  auto* collection = p.Control<QComboBox>("cbbDestCollection");
  const std::string name = Trim(S(collection->currentText()));
  std::string message = name.empty() ? "Input collection name" : CheckMapName("Collection", name);
  if (!message.empty()) {
    ShowPageMessage(Page(), message);
    collection->setFocus();
    return false;
  }
  auto* grid = p.Control<QTableWidget>("grdFields");
  bool any = false;
  for (int r = 0; r < grid->rowCount(); ++r) {
    if (!Checked(*grid, r)) continue;
    any = true;
    auto* field = qobject_cast<QComboBox*>(grid->cellWidget(r, 2));
    message = CheckMapName("Field", S(field->currentText()));
    if (message.empty()) message = CheckMapName("Column", S(grid->item(r, 1)->text()));
    if (!message.empty()) {
      ShowPageMessage(Page(), message);
      grid->setCurrentCell(r, 2);
      field->setFocus();
      return false;
    }
  }
  if (!any && grid->rowCount() > 0) {
    ShowPageMessage(Page(), "Please select columns.");
    grid->setFocus();
    return false;
  }
  if (KeyedLoad()) {
    auto* keys = p.OptionalControl<QListWidget>("clbKeyFields");
    bool ticked = false;
    for (int i = 0; keys != nullptr && i < keys->count(); ++i) ticked = ticked || keys->item(i)->checkState() == Qt::Checked;
    if (keys != nullptr && !ticked) {
      ShowPageMessage(Page(), KeyFieldsMessage(S(p.Control<QComboBox>("cbbLoadType")->currentText())));
      keys->setFocus();
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------

TMongoCollectionsContainController::TMongoCollectionsContainController(TMongoCollectionsContainOptions& options,
                                                                       TConvertSession& session)
    : TDataConvertController("TMongoCollectionsContainController"), options_(options), session_(session) {}

void TMongoCollectionsContainController::CreateView() {
  auto* grid = UIPackage()->Control<QTableWidget>("grdCollectionList");
  auto names = std::make_shared<std::vector<std::string>>();
  ReadServer(
      grid, Guard(), [names](TMongoDictionary& dictionary) { *names = SortedLikeTree(dictionary.GetCollectionNames()); },
      [this, grid, names](const QString& error) {
        ShowServerStatus(*UIPackage(), error);
        if (!error.isEmpty()) return;
        options_.ExistingCollections = *names;
        grid->setRowCount(static_cast<int>(names->size()));
        for (int r = 0; r < grid->rowCount(); ++r) grid->setItem(r, 0, TextItem((*names)[static_cast<std::size_t>(r)]));
      });
  auto* group = UIPackage()->Control<QWidget>("rgConvertType");
  for (QRadioButton* radio : group->findChildren<QRadioButton*>())
    QObject::connect(radio, &QRadioButton::toggled, Guard(), [this](bool on) {
      if (on && !view_.EventsDisabled()) FillKeyFields();
    });
  FillKeyFields();
}

namespace {
// The load types of the collection-list page besides its default, "Replace".
constexpr const char* kKeyedAndAppendTypes[] = {"Append", "Upsert", "Merge"};
}  // namespace

bool TMongoCollectionsContainController::KeyedLoad() const {
  auto* group = UIPackage()->Control<QWidget>("rgConvertType");
  for (const char* type : {"Upsert", "Merge"})
    if (group->findChild<QRadioButton*>(QStringLiteral("rb") + QString::fromLatin1(type))->isChecked()) return true;
  return false;
}

std::vector<std::string> TMongoCollectionsContainController::TickedKeys() const {
  std::vector<std::string> ticked;
  if (auto* keys = UIPackage()->OptionalControl<QListWidget>("clbKeyFields"))
    for (int i = 0; i < keys->count(); ++i)
      if (keys->item(i)->checkState() == Qt::Checked) ticked.push_back(S(keys->item(i)->text()));
  return ticked;
}

void TMongoCollectionsContainController::FillKeyFields() {
  const TUIPackage& p = *UIPackage();
  auto* keys = p.OptionalControl<QListWidget>("clbKeyFields");
  if (keys == nullptr) return;
  const bool keyed = KeyedLoad();
  keys->setVisible(keyed);
  if (auto* label = p.OptionalControl<QLabel>("lblKeyFields")) label->setVisible(keyed);
  const std::vector<std::string> ticked = keys->count() > 0 ? TickedKeys() : options_.Settings.KeyFields;
  // The columns every chosen table has, in the first table's order.
  std::vector<std::string> common;
  TDBObjectFactory* factory = SourceDBObjectFactory();
  bool first = true;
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
  Quietly([&] {
    keys->clear();
    for (const std::string& column : common) {
      auto* item = new QListWidgetItem(Q(column), keys);
      item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
      const bool on = std::any_of(ticked.begin(), ticked.end(), [&](const std::string& k) { return EqualsIgnoreCase(k, column); });
      item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
  });
}

void TMongoCollectionsContainController::Refresh() { FillKeyFields(); }

void TMongoCollectionsContainController::OptionsToView() {
  auto* group = UIPackage()->Control<QWidget>("rgConvertType");
  // Any other text (an empty one too) shows as the default, "Replace".
  bool found = false;
  for (const char* type : kKeyedAndAppendTypes) {
    const bool on = EqualsIgnoreCase(options_.Settings.LoadType, type);
    group->findChild<QRadioButton*>(QStringLiteral("rb") + QString::fromLatin1(type))->setChecked(on);
    found = found || on;
  }
  group->findChild<QRadioButton*>(QStringLiteral("rbReplace"))->setChecked(!found);
  if (auto* keys = UIPackage()->OptionalControl<QListWidget>("clbKeyFields")) keys->clear();
  FillKeyFields();
}

void TMongoCollectionsContainController::ViewToOptions() {
  auto* group = UIPackage()->Control<QWidget>("rgConvertType");
  options_.Settings.LoadType = "Replace";
  for (const char* type : kKeyedAndAppendTypes) {
    if (group->findChild<QRadioButton*>(QStringLiteral("rb") + QString::fromLatin1(type))->isChecked()) {
      options_.Settings.LoadType = type;
    }
  }
  // None ticked: each table's own unique index.
  if (KeyedLoad()) options_.Settings.KeyFields = TickedKeys();
}

bool TMongoCollectionsContainController::ValidateOptions() {
  if (!KeyedLoad() || !TickedKeys().empty()) return true;
  // Without key fields every table needs a unique index of its own.
  std::vector<std::string> without;
  if (TDBObjectFactory* factory = SourceDBObjectFactory())
    for (const std::string& table : session_.SourceSetOptions().ItemNames())
      if (factory->Dictionary().GetPrimaryKey("", table).empty()) without.push_back(table);
  if (without.empty()) return true;
  std::string names;
  for (const std::string& table : without) names += (names.empty() ? "" : ", ") + table;
  auto* group = UIPackage()->Control<QWidget>("rgConvertType");
  const std::string type = group->findChild<QRadioButton*>(QStringLiteral("rbMerge"))->isChecked() ? "Merge" : "Upsert";
  ShowPageMessage(Page(), KeyFieldsMessage(type) + " (" + names + (without.size() == 1 ? " has" : " have") +
                              " no unique index to take them from)");
  if (auto* keys = UIPackage()->OptionalControl<QListWidget>("clbKeyFields")) keys->setFocus();
  return false;
}

// ---------------------------------------------------------------------------

TNToNItemMapController::TNToNItemMapController(TConvertSession& session, TNToNItemMapOptions& options)
    : TDataConvertController("TNToNItemMapController"), session_(session), options_(options) {}

void TNToNItemMapController::CreateView() {
  const TUIPackage& p = *UIPackage();
  auto* grid = p.Control<QTableWidget>("grdTables");
  QObject::connect(p.Control<QPushButton>("btnSelectAll"), &QPushButton::clicked, Page(),
                   [grid] { CheckAll(*grid, true); });
  QObject::connect(p.Control<QPushButton>("btnSelectNone"), &QPushButton::clicked, Page(),
                   [grid] { CheckAll(*grid, false); });
}

std::string TNToNItemMapController::RowDest(int row) const {
  auto* grid = UIPackage()->Control<QTableWidget>("grdTables");
  auto* box = qobject_cast<QComboBox*>(grid->cellWidget(row, 2));
  return box == nullptr ? std::string() : Trim(S(box->currentText()));
}

namespace {
const char* const kProposed = "velmoraProposed";
}  // namespace

void TNToNItemMapController::AddRow(const std::string& source, bool included, const std::string& dest,
                                    bool proposed) {
  auto* grid = UIPackage()->Control<QTableWidget>("grdTables");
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
    UIPackage()->Control<QTableWidget>("grdTables")->setRowCount(0);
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
  auto* grid = UIPackage()->Control<QTableWidget>("grdTables");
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
  auto* grid = UIPackage()->Control<QTableWidget>("grdTables");
  auto names = std::make_shared<std::vector<std::string>>();
  ReadServer(
      grid, Guard(), [names](TMongoDictionary& dictionary) { *names = SortedLikeTree(dictionary.GetCollectionNames()); },
      [this, grid, names](const QString& error) {
        ShowServerStatus(*UIPackage(), error);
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
  auto* grid = UIPackage()->Control<QTableWidget>("grdTables");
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
  auto* grid = UIPackage()->Control<QTableWidget>("grdTables");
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
        ShowServerStatus(*UIPackage(), error);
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
  auto* grid = UIPackage()->Control<QTableWidget>("grdTables");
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

// ---------------------------------------------------------------------------

TConvertRowsSelectController::TConvertRowsSelectController(TConvertRowsSelectOptions& options)
    : TDataConvertController("TConvertRowsSelectController"), options_(options) {}

void TConvertRowsSelectController::ShowCounts(bool on) {
  const TUIPackage& p = *UIPackage();
  p.Control<QSpinBox>("edtConvertRows")->setVisible(on);
  p.Control<QSpinBox>("edtSkipRows")->setVisible(on);
  p.Control<QLabel>("lblSkipRows")->setVisible(on);
}

void TConvertRowsSelectController::CreateView() {
  auto* rows = UIPackage()->Control<QComboBox>("cbbConvertRows");
  rows->setCurrentIndex(0);
  ShowCounts(false);
  QObject::connect(rows, &QComboBox::currentIndexChanged, Page(), [this](int index) { ShowCounts(index > 0); });
}

void TConvertRowsSelectController::OptionsToView() {
  const TUIPackage& p = *UIPackage();
  const TRowsWindow window = RowsWindowFromOptions(options_);
  auto* rows = p.Control<QComboBox>("cbbConvertRows");
  const int index = rows->findText(Q(window.Choice));
  if (index >= 0) rows->setCurrentIndex(index);
  ShowCounts(window.ShowsCounts());
  p.Control<QSpinBox>("edtConvertRows")->setValue(window.Rows);
  p.Control<QSpinBox>("edtSkipRows")->setValue(window.Skip);
}

void TConvertRowsSelectController::ViewToOptions() {
  const TUIPackage& p = *UIPackage();
  RowsWindowToOptions({S(p.Control<QComboBox>("cbbConvertRows")->currentText()),
                       p.Control<QSpinBox>("edtConvertRows")->value(), p.Control<QSpinBox>("edtSkipRows")->value()},
                      options_);
}

// ---------------------------------------------------------------------------

TConvertMiscController::TConvertMiscController(TConvertMiscOptions& options)
    : TDataConvertController("TConvertMiscController"), options_(options) {}

void TConvertMiscController::SetLogFile(const std::string& name) {
  std::string checked = name;
  if (!name.empty()) {
    const std::string message = CheckLogFile(name);
    if (!message.empty()) {
      ShowPageMessage(Page(), message);
      checked.clear();
    }
  }
  UIPackage()->Control<QLineEdit>("edtLogFile")->setText(Q(checked));
}

void TConvertMiscController::CreateView() {
  auto* edit = UIPackage()->Control<QLineEdit>("edtLogFile");
  edit->setReadOnly(true);
  if (auto* browse = UIPackage()->OptionalControl<QToolButton>("btnLogFile")) {
    QObject::connect(browse, &QToolButton::clicked, Page(), [this, edit] {
      const QString chosen = QFileDialog::getSaveFileName(Page(), QStringLiteral("Log File"), edit->text(),
                                                          QStringLiteral("Log files (*.log);;All files (*)"),
                                                          nullptr, QFileDialog::DontConfirmOverwrite);
      if (!chosen.isEmpty()) SetLogFile(S(chosen));
    });
  }
  SetLogFile(DefaultSessionLogFile());
}

void TConvertMiscController::OptionsToView() {
  UIPackage()->Control<QSpinBox>("edtErrorsToAllow")->setValue(options_.ErrorsToAllow);
  if (!options_.LogFile.empty()) SetLogFile(options_.LogFile);
}

void TConvertMiscController::ViewToOptions() {
  options_.ErrorsToAllow = UIPackage()->Control<QSpinBox>("edtErrorsToAllow")->value();
  options_.LogFile = S(UIPackage()->Control<QLineEdit>("edtLogFile")->text());
}

}  // namespace velmora
