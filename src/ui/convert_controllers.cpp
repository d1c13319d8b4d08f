/*
 * Page controllers of the conversion wizard and their shared base. SetUIPackage binds a page and
 * runs CreateView with events off. LoadSessionOptions runs OptionsToView the same way, so filling
 * controls is never taken for user input. A control's change goes through view_.Changed to
 * ViewChanged, which writes the controls into the options. Changed then lets the model's AfterLoad
 * run before OnChanged tells the wizard. Each concrete controller works on one option group held
 * by reference and reaches its controls through PageAs.
 */
#include "ui/convert_controllers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>
#include <stdexcept>

#include "log/log.h"
#include "platform/string_util.h"
#include "session/db_source_options.h"
#include "session/rows_misc_options.h"
#include "session/source_set_options.h"
#include "session/wizard_rules.h"
#include "source/db_dictionary.h"
#include "source/db_object_factory.h"
#include "ui/background_work.h"
#include "ui/convert_controller_support.h"
#include "ui/dialog_prompts.h"
#include "ui/wizard_pages.h"

namespace velmora {

namespace {

// The schema part of the source pages: the DBF source has no schemas, so the
// label and list are hidden; "Show Views" stays (the dictionary has none).
void HideSchemaList(QLabel& label, QComboBox& list) {
  label.hide();
  list.hide();
}

}  // namespace

void ShowPageMessage(QWidget* page, const std::string& text) {
  Prompts().Warn(page, QStringLiteral("Velmora"), Q(text));
}

// ---------------------------------------------------------------------------

void TDataConvertController::SetUIPackage(TUIPackage& package) {
  package_ = &package;
  // Hooked before CreateView so that signals connected there reach ViewChanged; CreateView itself
  // runs quietly, so lists filled during creation report no change.
  view_.OnChanged = [this] { ViewChanged(); };
  Quietly([this] { CreateView(); });
}

void TDataConvertController::LoadSessionOptions() {
  try {
    // Quietly, so that setting controls from the options does not flow back through ViewChanged
    // into the options halfway through the load.
    Quietly([this] { OptionsToView(); });
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Error("Class: " + className_ + ".LoadSessionOptions, " + e.what());
    // The original message reaches only the log; the caller gets the generic one.
    throw std::runtime_error("Can not load session");
  }
}

void TDataConvertController::SaveSessionOptions() {
  try {
    // Not wrapped in Quietly: reading controls into options emits no control signals.
    ViewToOptions();
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Error("Class: " + className_ + ".SaveSessionOptions, " + e.what());
    throw std::runtime_error("Can not save session");
  }
}

void TDataConvertController::Commit() {
  SaveSessionOptions();
  // Lets the wizard save and report a change without any control having signalled one.
  Changed();
}

void TDataConvertController::ViewChanged() {
  ViewToOptions();
  Changed();
}

void TDataConvertController::Changed() {
  // AfterLoad runs first so that listeners of OnChanged see the model already brought up to date.
  if (TDataConvertModel* model = ChangedModel()) model->AfterLoad();
  if (OnChanged) OnChanged();
}

void TDataConvertController::Quietly(const std::function<void()>& fill) {
  // The earlier state is kept so that a nested Quietly inside an already quiet fill does not
  // switch events back on when it returns.
  const bool was = view_.EventsDisabled();
  view_.DisableEvents();
  try {
    fill();
  } catch (...) {
    // On an exception the event switch is restored before rethrowing; otherwise the view would
    // stay deaf to every later change.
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
  // Column 0 holds row numbers. At least two columns are kept, so a source with no column names
  // still shows one data column.
  grid.setColumnCount(std::max<int>(2, static_cast<int>(names.size()) + 1));
  grid.setRowCount(static_cast<int>(rows.size()));
  // Empty header over the row-number column.
  QStringList headers{QString()};
  for (const std::string& name : names) headers << Q(name);
  grid.setHorizontalHeaderLabels(headers);
  const QFontMetrics metrics(grid.font());
  // The cap scales with the font: an average character width of 8 gives 8 * 200 / 8 = 200 pixels,
  // and 6 gives 150.
  const int cap = metrics.averageCharWidth() * 200 / 8;  // about 200 pixels at an 8-pixel font
  std::vector<int> widths(static_cast<std::size_t>(grid.columnCount()), 0);
  // Each data column starts as wide as its header text plus 12 pixels of padding.
  for (std::size_t c = 0; c < names.size(); ++c) widths[c + 1] = metrics.horizontalAdvance(Q(names[c])) + 12;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    grid.setItem(r, 0, TextItem(std::to_string(r + 1)));
    const auto& values = rows[static_cast<std::size_t>(r)];
    // The `c + 1 < widths.size()` bound drops values past the last header, so a row with more
    // values than column names writes no cell outside the grid.
    for (std::size_t c = 0; c < values.size() && c + 1 < widths.size(); ++c) {
      grid.setItem(r, static_cast<int>(c) + 1, TextItem(values[c]));
      // A column widens to its widest value; a value measuring 350 with a cap of 200 ends up at
      // 200 below.
      widths[c + 1] = std::max(widths[c + 1], metrics.horizontalAdvance(Q(values[c])) + 12);
    }
  }
  // The row-number column is sized for four digits.
  grid.setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("0000")));
  for (std::size_t c = 1; c < widths.size(); ++c) grid.setColumnWidth(static_cast<int>(c), std::min(widths[c], cap));
}

// ---------------------------------------------------------------------------

TTableSourceController::TTableSourceController(TTableSourceOptions& options)
    : TDataConvertController("TTableSourceController"), options_(options) {}

TOpenTableDlg& TTableSourceController::Dlg() const { return PageAs<TOpenTableDlg>(); }

void TTableSourceController::CreateView() {
  TOpenTableDlg& page = Dlg();
  HideSchemaList(*page.SchemaLabel(), *page.Schema());
  // Filled before the signals are connected, so the first fill triggers none of the handlers
  // below.
  FillTables();
  QObject::connect(page.Table(), &QComboBox::currentTextChanged, Page(), [this] {
    // The handler checks the switch itself, because it also refills the sample grid, which a quiet
    // refill of the list must not do.
    if (view_.EventsDisabled()) return;
    try {
      // Goes through ViewChanged: the options take the new table and AfterLoad reads it. A failure
      // is shown, and the grid below is refilled from the options either way.
      view_.Changed();
    } catch (const std::exception& e) {
      ShowPageMessage(Page(), e.what());
    }
    FillSampleGrid(*Dlg().Data(), options_);
  });
  QObject::connect(page.ShowViews(), &QCheckBox::toggled, Page(), [this] {
    // Refilling can change the current text and so emit currentTextChanged; done quietly, so it is
    // not taken as a change of table.
    Quietly([this] { FillTables(); });
  });
  QObject::connect(page.ShowDataButton(), &QPushButton::clicked, Page(), [this] {
    const std::string table = S(Dlg().Table()->currentText());
    TDBObjectFactory* factory = SourceDBObjectFactory();
    // With no table chosen or no source factory the button does nothing.
    if (table.empty() || factory == nullptr) return;
    ViewSourceData(Page(), factory->Dictionary().SelectAllSql(options_.SourceSchema.SourceSchema, table));
  });
}

void TTableSourceController::FillTables() {
  QComboBox* list = Dlg().Table();
  // The current table is kept across the refill. If it is gone from the new list, for example a
  // view after "Show Views" is unticked, findText gives -1 and nothing is selected.
  const QString current = list->currentText();
  list->clear();
  for (const std::string& table : SourceTables(options_.SourceSchema.SourceSchema, Dlg().ShowViews()->isChecked()))
    list->addItem(Q(table));
  list->setCurrentIndex(list->findText(current));
}

void TTableSourceController::OptionsToView() {
  TOpenTableDlg& page = Dlg();
  page.ShowViews()->setChecked(options_.SourceSchema.ShowViews);
  FillTables();
  const std::string& table = options_.SourceTable.SourceTable;
  const int index = page.Table()->findText(Q(table));
  page.Table()->setCurrentIndex(index);
  page.IncludeDeleted()->setChecked(options_.IncludeDeleted);
  // A table stored in the session but missing from the list leaves the selection empty and warns;
  // an empty stored name warns nothing.
  if (index < 0 && !table.empty())
    ShowPageMessage(Page(), "Source DB Table: \"" + table + "\" not exists.");
  FillSampleGrid(*page.Data(), options_);
}

void TTableSourceController::ViewToOptions() {
  const TOpenTableDlg& page = Dlg();
  const std::string table = S(page.Table()->currentText());
  options_.SourceSchema.ShowViews = page.ShowViews()->isChecked();
  options_.IncludeDeleted = page.IncludeDeleted()->isChecked();
  // Only a change of table resets the column selection; toggling the check boxes keeps it.
  if (table != options_.SourceTable.SourceTable) {
    // Another table: its columns are all selected until the map says otherwise.
    options_.SetItemName(table);
    options_.ClearColumnSelection();
  }
}

TDataConvertModel* TTableSourceController::ChangedModel() { return &options_; }

void TTableSourceController::SetItemName(const std::string& name) {
  options_.SetItemName(name);
  // Quietly, so the combo box change neither goes back through ViewChanged nor refills the sample
  // grid.
  Quietly([&] {
    QComboBox* list = Dlg().Table();
    list->setCurrentIndex(list->findText(Q(name)));
  });
}

bool TTableSourceController::ValidateOptions() {
  QComboBox* list = Dlg().Table();
  // Trimmed, so a name of only spaces counts as none.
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

TOpenQueryDlg& TQuerySourceController::Dlg() const { return PageAs<TOpenQueryDlg>(); }

void TQuerySourceController::CreateView() {
  QObject::connect(Dlg().ShowDataButton(), &QPushButton::clicked, Page(), [this] { ShowData(); });
  QObject::connect(Dlg().RunButton(), &QToolButton::clicked, Page(), [this] {
    // Run shows the editor's trimmed text directly, without storing it in the options or reading
    // its structure.
    const std::string sql = Trim(S(Dlg().Sql()->toPlainText()));
    if (!sql.empty()) ViewSourceData(Page(), sql);
  });
}

void TQuerySourceController::ShowData() {
  // A second click while a read is in flight is ignored.
  if (reading_) return;
  // The editor's statement is moved into the options first, so the probe reads what the user sees.
  ViewToOptions();
  // The statement runs on a worker over options of its own; the page's options
  // take what it read when it is done.
  auto probe = std::make_shared<TQuerySourceOptions>();
  // Only the SQL is copied; the probe reads its own structure, and the page's options stay
  // untouched until the answer comes.
  probe->SourceQuery.Sql = options_.SourceQuery.Sql;
  TOpenQueryDlg& page = Dlg();
  QPushButton* button = page.ShowDataButton();
  QTableWidget* grid = page.Data();
  QPushButton* next = page.NextButton();
  reading_ = true;
  // "Show Data" and Next stay disabled until the answer arrives, so the page can't be left with
  // its structure half read.
  for (QPushButton* b : {button, next}) b->setEnabled(false);
  // Guard() ties the answer to the controller's lifetime, so the captured `this` is not reached
  // after the controller is gone.
  RunInBackground(Guard(), [probe] { probe->ReadStructure(); },
                  [this, probe, button, next, grid](const QString& error) {
                    // The flag is reset and the buttons enabled before the error check, so a
                    // failed read still frees the page.
                    reading_ = false;
                    for (QPushButton* b : {button, next}) b->setEnabled(true);
                    if (!error.isEmpty()) {
                      ShowPageMessage(Page(), S(error));
                      return;
                    }
                    // The structure is taken over only after a successful read.
                    options_.TakeStructureOf(*probe);
                    try {
                      // ReportChange rather than Changed: the options already hold the fresh
                      // structure, so AfterLoad must not read it again on the window thread.
                      ReportChange();
                    } catch (const std::exception& e) {
                      ShowPageMessage(Page(), e.what());
                    }
                    // The grid is refilled even when a listener threw.
                    FillSampleGrid(*grid, options_);
                  },
                  BackgroundWorkOptions{grid, {}});
}

void TQuerySourceController::OptionsToView() {
  Dlg().Sql()->setPlainText(Q(options_.SourceQuery.Sql));
  FillSampleGrid(*Dlg().Data(), options_);
}

void TQuerySourceController::ViewToOptions() {
  // Compared in the form SqlTextWithCrLf gives, so an unchanged statement keeps its column
  // selection.
  const std::string sql = SqlTextWithCrLf(S(Dlg().Sql()->toPlainText()));
  if (sql != options_.SourceQuery.Sql) {
    options_.SourceQuery.Sql = sql;
    options_.ClearColumnSelection();
  }
}

TDataConvertModel* TQuerySourceController::ChangedModel() { return &options_; }

bool TQuerySourceController::ValidateOptions() {
  QPlainTextEdit* editor = Dlg().Sql();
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

TSelectSourceDBSchemaDlg& TSchemaChoiceController::Dlg() const { return PageAs<TSelectSourceDBSchemaDlg>(); }

void TSchemaChoiceController::CreateView() {
  TSelectSourceDBSchemaDlg& page = Dlg();
  HideSchemaList(*page.SchemaLabel(), *page.Schema());
  QTableWidget* grid = page.Tables();
  // The buttons only change ticks in the grid; the options take them in ViewToOptions.
  QObject::connect(page.SelectAllButton(), &QPushButton::clicked, Page(), [grid] { CheckAll(*grid, true); });
  QObject::connect(page.SelectNoneButton(), &QPushButton::clicked, Page(), [grid] { CheckAll(*grid, false); });
  const auto& schema = options_.SourceChoice().Schema;
  QObject::connect(page.ShowViews(), &QCheckBox::toggled, Page(), [this](bool on) {
    // "Show Views" goes straight into the options, and the refill ticks every row again, so
    // earlier ticks are lost.
    options_.SourceChoice().Schema.ShowViews = on;
    Quietly([this] {
      FillGrid(SourceTables(options_.SourceChoice().Schema.SourceSchema, options_.SourceChoice().Schema.ShowViews));
    });
  });
  FillGrid(SourceTables(schema.SourceSchema, schema.ShowViews));
}

void TSchemaChoiceController::FillGrid(const std::vector<std::string>& names) {
  QTableWidget* grid = Dlg().Tables();
  // The grid is first emptied to zero rows, so every row gets new items.
  grid->setRowCount(0);
  grid->setRowCount(static_cast<int>(names.size()));
  for (int r = 0; r < static_cast<int>(names.size()); ++r) {
    // Every table starts ticked; OptionsToView then narrows the ticks to the stored selection.
    grid->setItem(r, 0, CheckItem(true));
    grid->setItem(r, 1, TextItem(names[static_cast<std::size_t>(r)]));
  }
}

void TSchemaChoiceController::OptionsToView() {
  Dlg().ShowViews()->setChecked(options_.SourceChoice().Schema.ShowViews);
  QTableWidget* grid = Dlg().Tables();
  const auto& selected = options_.SourceChoice().Items.SelectedItems;
  for (int r = 0; r < grid->rowCount(); ++r) {
    const std::string name = S(grid->item(r, 1)->text());
    // Exact, case-sensitive match against the stored names.
    const bool on = std::find(selected.begin(), selected.end(), name) != selected.end();
    grid->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

void TSchemaChoiceController::ViewToOptions() {
  const QTableWidget* grid = Dlg().Tables();
  std::vector<std::string> selected;
  for (int r = 0; r < grid->rowCount(); ++r)
    if (Checked(*grid, r)) selected.push_back(S(grid->item(r, 1)->text()));
  options_.SourceChoice().Schema.ShowViews = Dlg().ShowViews()->isChecked();
  // The same tables keep the order they have in the session (a session file may
  // list them in another order than the page shows them).
  std::vector<std::string>& stored = options_.SourceChoice().Items.SelectedItems;
  // Compared as sorted copies. Stored {B, A} with A and B ticked compare equal and stay {B, A};
  // any difference in membership replaces them with the grid's order.
  std::vector<std::string> a = selected, b = stored;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a != b) stored = std::move(selected);
}

bool TSchemaChoiceController::ValidateOptions() {
  QTableWidget* grid = Dlg().Tables();
  // Passes as soon as one row is ticked.
  for (int r = 0; r < grid->rowCount(); ++r)
    if (Checked(*grid, r)) return true;
  ShowPageMessage(Page(), "Please select items.");
  grid->setFocus();
  return false;
}

// ---------------------------------------------------------------------------

TConvertRowsSelectController::TConvertRowsSelectController(TConvertRowsSelectOptions& options)
    : TDataConvertController("TConvertRowsSelectController"), options_(options) {}

TSimpleSummaryDlg& TConvertRowsSelectController::Dlg() const { return PageAs<TSimpleSummaryDlg>(); }

void TConvertRowsSelectController::ShowCounts(bool on) {
  const TSimpleSummaryDlg& page = Dlg();
  page.RowCount()->setVisible(on);
  page.SkipRows()->setVisible(on);
  page.SkipRowsLabel()->setVisible(on);
}

void TConvertRowsSelectController::CreateView() {
  QComboBox* rows = Dlg().ConvertRows();
  // Starts on the first choice with the counts hidden; OptionsToView sets the session's choice
  // later.
  rows->setCurrentIndex(0);
  ShowCounts(false);
  // Any choice but the first shows the row count and skip fields.
  QObject::connect(rows, &QComboBox::currentIndexChanged, Page(), [this](int index) { ShowCounts(index > 0); });
}

void TConvertRowsSelectController::OptionsToView() {
  const TSimpleSummaryDlg& page = Dlg();
  const TRowsWindow window = RowsWindowFromOptions(options_);
  const int index = page.ConvertRows()->findText(Q(window.Choice));
  // A choice not in the list leaves the combo box as it was, but the counts still follow the
  // stored window.
  if (index >= 0) page.ConvertRows()->setCurrentIndex(index);
  ShowCounts(window.ShowsCounts());
  page.RowCount()->setValue(window.Rows);
  page.SkipRows()->setValue(window.Skip);
}

void TConvertRowsSelectController::ViewToOptions() {
  const TSimpleSummaryDlg& page = Dlg();
  RowsWindowToOptions({S(page.ConvertRows()->currentText()), page.RowCount()->value(), page.SkipRows()->value()},
                      options_);
}

// ---------------------------------------------------------------------------

TConvertMiscController::TConvertMiscController(TConvertMiscOptions& options)
    : TDataConvertController("TConvertMiscController"), options_(options) {}

TSimpleSummaryDlg& TConvertMiscController::Dlg() const { return PageAs<TSimpleSummaryDlg>(); }

void TConvertMiscController::SetLogFile(const std::string& name) {
  std::string checked = name;
  if (!name.empty()) {
    // A non-empty message means the file can't be used; the box is then emptied.
    const std::string message = CheckLogFile(name);
    if (!message.empty()) {
      ShowPageMessage(Page(), message);
      checked.clear();
    }
  }
  Dlg().LogFile()->setText(Q(checked));
}

void TConvertMiscController::CreateView() {
  QLineEdit* edit = Dlg().LogFile();
  // Read-only, so every name arrives through the dialog and SetLogFile's check.
  edit->setReadOnly(true);
  QObject::connect(Dlg().LogFileButton(), &QToolButton::clicked, Page(), [this, edit] {
    const QString chosen = QFileDialog::getSaveFileName(Page(), QStringLiteral("Log File"), edit->text(),
                                                        QStringLiteral("Log files (*.log);;All files (*)"), nullptr,
                                                        QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog returns an empty name and leaves the box as it was.
    if (!chosen.isEmpty()) SetLogFile(S(chosen));
  });
  // The default is set at creation; OptionsToView replaces it only when the session names a log
  // file.
  SetLogFile(DefaultSessionLogFile());
}

void TConvertMiscController::OptionsToView() {
  Dlg().ErrorsToAllow()->setValue(options_.ErrorsToAllow);
  if (!options_.LogFile.empty()) SetLogFile(options_.LogFile);
}

void TConvertMiscController::ViewToOptions() {
  options_.ErrorsToAllow = Dlg().ErrorsToAllow()->value();
  // Stores whatever the box shows, which is empty after a failed check.
  options_.LogFile = S(Dlg().LogFile()->text());
}

}  // namespace velmora
