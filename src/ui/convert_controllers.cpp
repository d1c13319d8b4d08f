#include "ui/convert_controllers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QFileDialog>
#include <algorithm>
#include <stdexcept>

#include "log/log.h"
#include "mongo/mongo_logon.h"
#include "platform/string_util.h"
#include "session/convert_session.h"
#include "session/db_source_options.h"
#include "session/mongo_collection_options.h"
#include "session/rows_misc_options.h"
#include "session/source_set_options.h"
#include "session/wizard_rules.h"
#include "ui/dialog_prompts.h"
#include "ui/map_fields_dlg.h"
#include "ui/view_data_form.h"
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

std::vector<std::string> SourceTables(const std::string& schema, bool views) {
  SourceSchemaProvider* provider = GetSourceSchemaProvider();
  return provider == nullptr ? std::vector<std::string>{} : provider->TableNames(schema, views);
}

std::vector<std::string> Collections() {
  TMongoObjectFactory* mongo = MongoObjectFactory();
  if (mongo == nullptr) return {};
  std::vector<std::string> names = mongo->Dictionary().GetCollectionNames();
  std::sort(names.begin(), names.end());
  return names;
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
  try {
    view_.Changed();
  } catch (const std::exception& e) {
    ShowPageMessage(Page(), e.what());
  }
  if (auto* grid = UIPackage()->OptionalControl<QTableWidget>("grdData")) FillSampleGrid(*grid, options_);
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
  options_.SourceChoice().Items.SelectedItems = std::move(selected);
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
  for (const std::string& name : Collections()) collection->addItem(Q(name));
  collection->setCurrentIndex(-1);
  QObject::connect(collection, &QComboBox::currentTextChanged, Page(), [this] {
    if (!view_.EventsDisabled()) CollectionChanged();
  });
  auto* grid = p.Control<QTableWidget>("grdFields");
  QObject::connect(p.Control<QPushButton>("btnSelectAll"), &QPushButton::clicked, Page(),
                   [grid] { CheckAll(*grid, true); });
  QObject::connect(p.Control<QPushButton>("btnSelectNone"), &QPushButton::clicked, Page(),
                   [grid] { CheckAll(*grid, false); });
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
    grid->setCellWidget(r, 2, field);
    grid->setItem(r, 4, TextItem("NULL"));
  }
}

void TMongoCollectionDestController::Refresh() {
  // A new source: every column included, destinations proposed by name. The
  // same columns again (Back and Next) keep what the user set.
  const auto& columns = source_.AllColumnNames();
  auto* grid = UIPackage()->Control<QTableWidget>("grdFields");
  std::vector<std::string> shown;
  for (int r = 0; r < grid->rowCount(); ++r) shown.push_back(S(grid->item(r, 1)->text()));
  if (!shown.empty() && shown == columns) return;
  if (Trim(S(UIPackage()->Control<QComboBox>("cbbDestCollection")->currentText())).empty()) {
    Quietly([&] {
      UIPackage()->Control<QComboBox>("cbbDestCollection")->setCurrentText(Q(BareItemName(source_.ItemName())));
    });
    options_.Collection = BareItemName(source_.ItemName());
    options_.ReadDestStructure();
  }
  Quietly([&] {
    FillRows(columns, std::vector<bool>(columns.size(), true),
             PrefillFieldsByName(columns, options_.ExistingFields, {}));
  });
}

void TMongoCollectionDestController::CollectionChanged() {
  // The destination drop-downs offer the fields of the chosen collection;
  // empty destinations are proposed by name again.
  options_.Collection = Trim(S(UIPackage()->Control<QComboBox>("cbbDestCollection")->currentText()));
  options_.ReadDestStructure();
  auto* grid = UIPackage()->Control<QTableWidget>("grdFields");
  std::vector<std::string> columns, destinations;
  std::vector<bool> included;
  for (int r = 0; r < grid->rowCount(); ++r) {
    columns.push_back(S(grid->item(r, 1)->text()));
    included.push_back(Checked(*grid, r));
    destinations.push_back(S(qobject_cast<QComboBox*>(grid->cellWidget(r, 2))->currentText()));
  }
  Quietly([&] { FillRows(columns, included, PrefillFieldsByName(columns, options_.ExistingFields, destinations)); });
}

void TMongoCollectionDestController::OptionsToView() {
  const TUIPackage& p = *UIPackage();
  p.Control<QComboBox>("cbbDestCollection")->setCurrentText(Q(options_.Collection));
  auto* load = p.Control<QComboBox>("cbbLoadType");
  const int index = load->findText(Q(options_.Settings.LoadType));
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
  FillRows(columns, included, destinations);
}

void TMongoCollectionDestController::ViewToOptions() {
  const TUIPackage& p = *UIPackage();
  options_.Collection = Trim(S(p.Control<QComboBox>("cbbDestCollection")->currentText()));
  options_.Settings.LoadType = S(p.Control<QComboBox>("cbbLoadType")->currentText());
  auto* grid = p.Control<QTableWidget>("grdFields");
  std::vector<TFieldsMapStringTranslator::Part> parts;
  for (int r = 0; r < grid->rowCount(); ++r) {
    TFieldsMapStringTranslator::Part part;
    part.SourceColumn = S(grid->item(r, 1)->text());
    part.Selected = Checked(*grid, r);
    if (part.Selected) {
      // A column without a chosen field keeps its own name.
      part.DestField = Trim(S(qobject_cast<QComboBox*>(grid->cellWidget(r, 2))->currentText()));
      if (part.DestField.empty()) part.DestField = part.SourceColumn;
    }
    parts.push_back(part);
  }
  if (!parts.empty()) {
    TFieldsMapStringTranslator::Apply(TFieldsMapStringTranslator::Format(parts), source_, options_);
    source_.MapColumns = true;
  }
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
  return true;
}

// ---------------------------------------------------------------------------

TMongoCollectionsContainController::TMongoCollectionsContainController(TMongoCollectionsContainOptions& options)
    : TDataConvertController("TMongoCollectionsContainController"), options_(options) {}

void TMongoCollectionsContainController::CreateView() {
  options_.Refresh();
  auto* grid = UIPackage()->Control<QTableWidget>("grdCollectionList");
  grid->setRowCount(static_cast<int>(options_.ExistingCollections.size()));
  for (int r = 0; r < grid->rowCount(); ++r)
    grid->setItem(r, 0, TextItem(options_.ExistingCollections[static_cast<std::size_t>(r)]));
}

namespace {
// The load types of the collection-list page besides its default, "Replace".
constexpr const char* kKeyedAndAppendTypes[] = {"Append", "Upsert", "Merge"};
}  // namespace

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
}

void TMongoCollectionsContainController::ViewToOptions() {
  auto* group = UIPackage()->Control<QWidget>("rgConvertType");
  options_.Settings.LoadType = "Replace";
  for (const char* type : kKeyedAndAppendTypes) {
    if (group->findChild<QRadioButton*>(QStringLiteral("rb") + QString::fromLatin1(type))->isChecked()) {
      options_.Settings.LoadType = type;
    }
  }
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
  return box == nullptr ? std::string() : S(box->currentText());
}

void TNToNItemMapController::AddRow(const std::string& source, bool included, const std::string& dest) {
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
  auto* box = new QComboBox;
  box->setObjectName(QStringLiteral("cbbDest%1").arg(r));
  for (const std::string& c : collections_) box->addItem(Q(c));
  box->addItem(QString::fromLatin1(kToBeCreated));
  box->setCurrentText(Q(dest));
  grid->setCellWidget(r, 2, box);
  auto* fields = new QPushButton(QStringLiteral("..."));
  fields->setObjectName(QStringLiteral("btnFields%1").arg(r));
  QObject::connect(fields, &QPushButton::clicked, Page(), [this, r] { ConfigFields(r); });
  grid->setCellWidget(r, 3, fields);
}

void TNToNItemMapController::Refresh() {
  auto* dest = dynamic_cast<TMongoCollectionsContainOptions*>(
      &dynamic_cast<TNItemDestSetOptions&>(session_.DestSetOptions()).ContainOptions());
  if (dest != nullptr) {
    dest->Refresh();
    collections_ = dest->ExistingCollections;
  }
  Quietly([&] {
    UIPackage()->Control<QTableWidget>("grdTables")->setRowCount(0);
    for (const std::string& name : session_.SourceSetOptions().ItemNames())
      AddRow(name, true, DefaultDestCollection(name, collections_));
  });
}

void TNToNItemMapController::OptionsToView() {
  auto* grid = UIPackage()->Control<QTableWidget>("grdTables");
  if (grid->rowCount() == 0) {
    for (const TItemMapItem& item : options_.Items()) AddRow(item.SourceName, item.Selected, item.DestName);
    return;
  }
  for (int r = 0; r < grid->rowCount(); ++r) {
    const std::string source = S(grid->item(r, 1)->text());
    const auto it = std::find_if(options_.Items().begin(), options_.Items().end(),
                                 [&](const TItemMapItem& i) { return i.SourceName == source; });
    grid->item(r, 0)->setCheckState(it != options_.Items().end() && it->Selected ? Qt::Checked : Qt::Unchecked);
    if (it == options_.Items().end()) continue;
    std::string shown = it->DestName;
    if (EqualsIgnoreCase(shown, kToBeCreated)) shown = DefaultDestCollection(source, collections_);
    qobject_cast<QComboBox*>(grid->cellWidget(r, 2))->setCurrentText(Q(shown));
  }
}

void TNToNItemMapController::ViewToOptions() {
  auto* grid = UIPackage()->Control<QTableWidget>("grdTables");
  TItemMapItems items;
  bool all = true;
  for (int r = 0; r < grid->rowCount(); ++r) {
    const bool on = Checked(*grid, r);
    all = all && on;
    items.push_back({on, S(grid->item(r, 1)->text()), RowDest(r)});
  }
  options_.Items() = std::move(items);
  options_.SourceColumnOptions().IncludeAllSourceItems = all;
}

void TNToNItemMapController::ConfigFields(int row) {
  const std::string dest = RowDest(row);
  if (dest == kToBeCreated) {
    ShowPageMessage(Page(), "You need choice a destination item before config fields.");
    return;
  }
  auto* columns = dynamic_cast<TMongoCollectionItemMapDestColumnOptions*>(&options_.DestColumnOptions());
  if (columns == nullptr) return;
  auto* grid = UIPackage()->Control<QTableWidget>("grdTables");
  const std::string source = S(grid->item(row, 1)->text());
  // The table's columns and the collection's fields, read for this row.
  TSourceSetOptions& sourceSet = session_.SourceSetOptions();
  sourceSet.SourceOptions().SetItemName(source);
  sourceSet.SourceOptions().ReadStructure();
  TMongoObjectFactory* mongo = MongoObjectFactory();
  const std::vector<std::string> fields = mongo == nullptr ? std::vector<std::string>{}
                                                           : mongo->Dictionary().GetFieldNames(dest);
  TFieldsMapper mapper(*columns);
  mapper.SetDialogRunner([&](const std::string& sourceName, std::string& text) {
    return TMapFieldsDlg::Run(Page(), sourceName, fields, text);
  });
  mapper.Execute(source, sourceSet.SourceOptions().AllColumnNames());
}

bool TNToNItemMapController::ValidateOptions() {
  auto* grid = UIPackage()->Control<QTableWidget>("grdTables");
  auto* columns = dynamic_cast<TMongoCollectionItemMapDestColumnOptions*>(&options_.DestColumnOptions());
  std::vector<TItemMapRow> rows;
  for (int r = 0; r < grid->rowCount(); ++r) {
    const std::string source = S(grid->item(r, 1)->text());
    rows.push_back({Checked(*grid, r), source, RowDest(r), columns == nullptr ? "" : columns->FieldsMapOf(source)});
    // An existing collection without a stored map gets one of all columns.
    if (rows.back().Included && rows.back().DestCollection != kToBeCreated && rows.back().FieldsMap.empty() &&
        columns != nullptr) {
      TSourceOptions& options = session_.SourceSetOptions().SourceOptions();
      options.SetItemName(source);
      options.ReadStructure();
      TFieldsMapper mapper(*columns);
      const std::string text = mapper.FieldsMapFor(source, options.AllColumnNames());
      columns->SetFieldsMap(source, text);
      rows.back().FieldsMap = text;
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
