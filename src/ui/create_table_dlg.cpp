/*
 * Builds the "Create Table" dialog: a table name, a field-type mode and two grids, one for columns
 * and one for indexes, whose rows are read into a TTableInfo and handed to a TTableCreator.
 * SetCreator must come before rows are added, because it supplies each row's data-type list and
 * decides which columns and tabs are shown. Validate checks the grids in order and stops at the
 * first problem; SqlText previews the statements, and accept runs the creation in the background.
 * The creator is shared between the preview and a running creation, and running_ holds the
 * description the run uses. detectedTypes_ records the types each loaded column came with, so that
 * "Auto Detect" can restore them. A static initializer also registers a screenshot-tour builder
 * that opens the dialog with three sample columns.
 */
#include "ui/create_table_dlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "app/source_to_mongo.h"
#include "source/db_dictionary.h"
#include "source/db_object_factory.h"
#include "source/table_creator.h"
#include "ui/background_work.h"
#include "ui/dialog_prompts.h"
#include "ui/main_form.h"
#include "ui/screenshot_tour.h"
#include "ui/sql_form.h"
#include "ui/velmora_application.h"

namespace velmora {

namespace {

// Grid column positions, used both as widget column indexes and as the keys of hidden columns, so
// their order must match the header labels set in the constructor.
enum ColumnCell { kName, kType, kDefault, kNotNull, kKey, kAutoIncrement };
enum IndexCell { kIndexName, kIndexColumns, kIndexKind };

// Returns a tick box cell: it is checkable and selectable, but its text cannot be edited.
QTableWidgetItem* CheckItem(bool on) {
  auto* item = new QTableWidgetItem();
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}

// Turns a tick into the flag strings stored in TTableInfo, "-1" for ticked and "0" for unticked.
QString FlagText(bool on) { return on ? QStringLiteral("-1") : QStringLiteral("0"); }

}  // namespace

TCreateTableDlg::TCreateTableDlg(bool structureView, QWidget* parent) : QDialog(parent), structureView_(structureView) {
  setObjectName(QStringLiteral("CreateTableDlg"));
  setWindowTitle(QStringLiteral("Create Table"));
  // The default handlers open modal windows; they are public members, so an owner or a test can
  // replace them.
  ShowMessage = [this](const QString& message, bool failed, const QString& sql) {
    TSqlMessageForm form(message, failed, sql, this);
    form.exec();
  };
  ShowWarning = [this](const QString& message) { Prompts().Warn(this, QStringLiteral("Velmora"), message); };

  tableName_ = new QLineEdit(this);
  tableName_->setObjectName(QStringLiteral("edtTableName"));
  fieldTypeMode_ = new QComboBox(this);
  fieldTypeMode_->setObjectName(QStringLiteral("cbbFieldType"));
  auto* head = new QFormLayout();
  head->addRow(QStringLiteral("Table Name"), tableName_);
  head->addRow(QStringLiteral("Field Type "), fieldTypeMode_);

  columns_ = new QTableWidget(0, 6, this);
  columns_->setObjectName(QStringLiteral("grdColumns"));
  columns_->setHorizontalHeaderLabels({QStringLiteral("Field Name"), QStringLiteral("Data Type"), QStringLiteral("Default "),
                                       QStringLiteral("Not Null"), QStringLiteral("Primary Key"),
                                       QStringLiteral("Auto Increament")});
  indexes_ = new QTableWidget(0, 3, this);
  indexes_->setObjectName(QStringLiteral("grdIndexes"));
  indexes_->setHorizontalHeaderLabels({QStringLiteral("Index Name"), QStringLiteral("Columns"), QStringLiteral("Index Type")});
  // Both grids select whole rows, one at a time, so currentRow() picks the single row that
  // InsertRow and DeleteRow act on.
  for (QTableWidget* grid : {columns_, indexes_}) {
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 10);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
  }
  columns_->setColumnWidth(kName, 160);
  columns_->setColumnWidth(kType, 140);
  indexes_->setColumnWidth(kIndexName, 160);
  indexes_->setColumnWidth(kIndexColumns, 200);

  // Builds one tab: "+" and "-" buttons above a grid. `what` names the row kind in DeleteRow's
  // warning. In structure view the buttons are hidden, so rows cannot be added or removed.
  auto page = [this](QTableWidget* grid, const QString& what) {
    auto* w = new QWidget(this);
    auto* layout = new QVBoxLayout(w);
    auto* buttons = new QHBoxLayout();
    auto* insert = new QToolButton(w);
    insert->setText(QStringLiteral("+"));
    insert->setToolTip(QStringLiteral("Insert Column"));
    auto* remove = new QToolButton(w);
    remove->setText(QStringLiteral("-"));
    remove->setToolTip(QStringLiteral("Delete Column"));
    connect(insert, &QToolButton::clicked, this, [this, grid] { InsertRow(*grid); });
    connect(remove, &QToolButton::clicked, this, [this, grid, what] { DeleteRow(*grid, what); });
    insert->setVisible(!structureView_);
    remove->setVisible(!structureView_);
    buttons->addWidget(insert);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(grid, 1);
    return w;
  };
  pages_ = new QTabWidget(this);
  pages_->addTab(page(columns_, QStringLiteral("COLUMN")), QStringLiteral("Columns"));
  pages_->addTab(page(indexes_, QStringLiteral("INDEX")), QStringLiteral("Indexes"));

  design_ = new QWidget(this);
  auto* designLayout = new QVBoxLayout(design_);
  designLayout->setContentsMargins(0, 0, 0, 0);
  designLayout->addLayout(head);
  designLayout->addWidget(pages_, 1);
  sql_ = new QPlainTextEdit(this);
  sql_->setObjectName(QStringLiteral("memSql"));
  sql_->setReadOnly(true);
  sql_->hide();

  view_ = new QToolButton(this);
  view_->setObjectName(QStringLiteral("btnView"));
  view_->setText(QStringLiteral("View Form"));
  view_->setPopupMode(QToolButton::MenuButtonPopup);
  auto* viewMenu = new QMenu(view_);
  // The menu's entries choose a view directly; a plain click on the button toggles between the SQL
  // text and the form.
  viewMenu->addAction(QStringLiteral("View SQL"), this, [this] { ShowSql(true); });
  viewMenu->addAction(QStringLiteral("View Form"), this, [this] { ShowSql(false); });
  view_->setMenu(viewMenu);
  connect(view_, &QToolButton::clicked, this, [this] { ShowSql(sql_->isHidden()); });
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  // OK goes to this class's accept override, which validates and creates before the dialog closes.
  connect(ok, &QPushButton::clicked, this, &TCreateTableDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* bottom = new QHBoxLayout();
  bottom->addWidget(view_);
  bottom->addStretch(1);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(design_, 1);
  layout->addWidget(sql_, 1);
  layout->addLayout(bottom);
  // Changing the mode rewrites every row's data type through ApplyMode. SetCreator and
  // ShowStructure block this signal while they refill or reset the box.
  connect(fieldTypeMode_, &QComboBox::currentIndexChanged, this, [this] { ApplyMode(); });
  // Structure view keeps the name fixed and hides Cancel, so OK is the only way to close.
  tableName_->setReadOnly(structureView_);
  cancel->setVisible(!structureView_);
  resize(720, 460);
}

TCreateTableDlg::~TCreateTableDlg() = default;

// Stores the creator without taking ownership, then hides the grid columns and the Indexes tab
// (tab 1) that the creator does not show. Mode 0 is always "Auto Detect"; the creator's own modes
// follow it. Signals are blocked so that rebuilding the list does not set every row's type.
void TCreateTableDlg::SetCreator(TTableCreator& creator) {
  creator_ = &creator;
  columns_->setColumnHidden(kAutoIncrement, !creator.ShowsAutoIncrement());
  columns_->setColumnHidden(kDefault, !creator.ShowsDefault());
  columns_->setColumnHidden(kNotNull, !creator.ShowsNotNull());
  pages_->setTabVisible(1, creator.ShowsIndexes());
  const QSignalBlocker block(fieldTypeMode_);
  fieldTypeMode_->clear();
  fieldTypeMode_->addItem(QStringLiteral("Auto Detect"));
  for (const std::string& mode : creator.FieldTypeModes()) fieldTypeMode_->addItem(QString::fromStdString(mode));
}

// Appends a row and returns its index. The data-type cell is an editable combo box listing the
// creator's types, and it is empty when no creator is set yet. A primary-key row starts with both
// "Not Null" and "Primary Key" ticked.
int TCreateTableDlg::AddColumnRow(const QString& name, const QString& type, bool primaryKey) {
  const int row = columns_->rowCount();
  columns_->insertRow(row);
  columns_->setItem(row, kName, new QTableWidgetItem(name));
  auto* types = new QComboBox(columns_);
  types->setEditable(true);
  if (creator_ != nullptr)
    for (const std::string& t : creator_->DataTypes()) types->addItem(QString::fromStdString(t));
  types->setCurrentText(type);
  columns_->setCellWidget(row, kType, types);
  columns_->setItem(row, kDefault, new QTableWidgetItem());
  columns_->setItem(row, kNotNull, CheckItem(primaryKey));
  columns_->setItem(row, kKey, CheckItem(primaryKey));
  columns_->setItem(row, kAutoIncrement, CheckItem(false));
  return row;
}

// Appends an index row. Its kind is a combo box with UNIQUE and NON_UNIQUE; a kind outside that
// list leaves the combo's text as it is.
int TCreateTableDlg::AddIndexRow(const QString& name, const QString& columns, const QString& kind) {
  const int row = indexes_->rowCount();
  indexes_->insertRow(row);
  indexes_->setItem(row, kIndexName, new QTableWidgetItem(name));
  indexes_->setItem(row, kIndexColumns, new QTableWidgetItem(columns));
  auto* kinds = new QComboBox(indexes_);
  kinds->addItems({QStringLiteral("UNIQUE"), QStringLiteral("NON_UNIQUE")});
  kinds->setCurrentText(kind);
  indexes_->setCellWidget(row, kIndexKind, kinds);
  return row;
}

// The row is first appended at the end and then carried up by swapping it with the row above. For
// example, with rows 0–3 and row 1 selected, the new row 4 swaps with row 3 and then with row 2,
// ending at row 2. With nothing selected, or with the last row selected, it stays at the end.
void TCreateTableDlg::InsertRow(QTableWidget& grid) {
  if (&grid == columns_) {
    AddColumnRow(QString(), QString(), false);
  } else {
    AddIndexRow(QString(), QString(), QStringLiteral("NON_UNIQUE"));
  }
  // The new row goes after the selected one.
  const int from = grid.rowCount() - 1;
  const int selected = grid.currentRow();
  if (selected >= 0 && selected + 1 < from) {
    for (int r = from; r > selected + 1; --r) {
      for (int c = 0; c < grid.columnCount(); ++c) {
        // takeItem detaches both items without deleting them, so they can be put back in the other
        // row.
        QTableWidgetItem* a = grid.takeItem(r, c);
        QTableWidgetItem* b = grid.takeItem(r - 1, c);
        grid.setItem(r, c, b);
        grid.setItem(r - 1, c, a);
      }
      // Cell widgets are not moved. Only the combo texts are swapped, so each combo stays in its
      // row and keeps its own type list.
      for (int c = 0; c < grid.columnCount(); ++c) {
        auto* a = qobject_cast<QComboBox*>(grid.cellWidget(r, c));
        auto* b = qobject_cast<QComboBox*>(grid.cellWidget(r - 1, c));
        if (a == nullptr || b == nullptr) continue;
        const QString text = a->currentText();
        a->setCurrentText(b->currentText());
        b->setCurrentText(text);
      }
    }
  }
}

// Removes the current row. An empty grid does nothing silently, and a grid with rows but no
// current row shows a warning.
void TCreateTableDlg::DeleteRow(QTableWidget& grid, const QString& what) {
  if (grid.rowCount() == 0) return;
  if (grid.currentRow() < 0) {
    ShowWarning(QStringLiteral("Please select the ") + what + QStringLiteral(" you want to delete."));
    return;
  }
  grid.removeRow(grid.currentRow());
}

// A combo box in the cell takes precedence over an item. The text is trimmed, and a missing cell
// reads as an empty string.
QString TCreateTableDlg::CellText(QTableWidget& grid, int row, int column) const {
  if (auto* combo = qobject_cast<QComboBox*>(grid.cellWidget(row, column))) return combo->currentText().trimmed();
  const QTableWidgetItem* item = grid.item(row, column);
  return item != nullptr ? item->text().trimmed() : QString();
}

// A cell without an item counts as unticked.
bool TCreateTableDlg::Checked(QTableWidget& grid, int row, int column) const {
  const QTableWidgetItem* item = grid.item(row, column);
  return item != nullptr && item->checkState() == Qt::Checked;
}

// Replaces all rows with the given columns. It also clears the index grid and rebuilds
// detectedTypes_ in the same order, so that "Auto Detect" restores these types.
void TCreateTableDlg::SetColumns(const std::vector<std::pair<std::string, std::string>>& nameTypes) {
  columns_->setRowCount(0);
  indexes_->setRowCount(0);
  detectedTypes_.clear();
  for (const auto& [name, type] : nameTypes) {
    AddColumnRow(QString::fromStdString(name), QString::fromStdString(type), false);
    detectedTypes_.emplace_back(QString::fromStdString(name), QString::fromStdString(type));
  }
}

// Loads an existing table. When a creator is set, the table and field names are passed through its
// cleaning. Without a creator, repeated names are shortened against a limit of 255.
void TCreateTableDlg::ShowStructure(const TTableInfo& info) {
  tableName_->setText(creator_ != nullptr ? QString::fromStdString(creator_->CleanTableName(info.TableName))
                                          : QString::fromStdString(info.TableName));
  columns_->setRowCount(0);
  indexes_->setRowCount(0);
  detectedTypes_.clear();
  std::vector<std::string> used;
  const int max = creator_ != nullptr ? creator_->MaxFieldNameLength() : 255;
  for (const std::string& column : info.ColumnNames) {
    std::string name = creator_ != nullptr ? creator_->CleanFieldName(column) : column;
    // A repeated name gets a counter: its first (max - 4) characters, "_" and three digits.
    if (std::find(used.begin(), used.end(), name) != used.end()) {
      // The stem keeps at least one character, even when the limit is 4 or less.
      const std::string stem = name.substr(0, static_cast<size_t>(std::max(max - 4, 1)));
      for (int n = 1; n < 1000; ++n) {
        char counter[8];
        std::snprintf(counter, sizeof counter, "_%03d", n);
        if (std::find(used.begin(), used.end(), stem + counter) == used.end()) {
          name = stem + counter;
          break;
        }
      }
    }
    used.push_back(name);
    std::string type;
    // Types are looked up by the column's name before cleaning, and the last match wins. A column
    // with no type gets the creator's default type.
    for (const auto& [key, value] : info.ColumnTypes)
      if (key == column) type = value;
    if (type.empty() && creator_ != nullptr) type = creator_->DefaultType();
    AddColumnRow(QString::fromStdString(name), QString::fromStdString(type), false);
    detectedTypes_.emplace_back(QString::fromStdString(name), QString::fromStdString(type));
  }
  // Each index keeps its listed kind and is NON_UNIQUE when no kind is listed. Index names and
  // column lists are not cleaned.
  for (const auto& [index, columns] : info.IndexColumns) {
    std::string kind = "NON_UNIQUE";
    for (const auto& [key, value] : info.IndexKinds)
      if (key == index) kind = value;
    AddIndexRow(QString::fromStdString(index), QString::fromStdString(columns), QString::fromStdString(kind));
  }
  // Resets the mode to "Auto Detect" without firing ApplyMode, so the types just loaded stay as
  // they are.
  const QSignalBlocker block(fieldTypeMode_);
  fieldTypeMode_->setCurrentIndex(0);
}

// Index 0, or no selection (-1), restores each row's detected type by matching the row's current
// field name against detectedTypes_; a row with no match gets an empty type. Any other mode writes
// the mode's text into every row.
void TCreateTableDlg::ApplyMode() {
  const bool automatic = fieldTypeMode_->currentIndex() <= 0;
  for (int r = 0; r < columns_->rowCount(); ++r) {
    auto* combo = qobject_cast<QComboBox*>(columns_->cellWidget(r, kType));
    if (combo == nullptr) continue;
    if (!automatic) {
      combo->setCurrentText(fieldTypeMode_->currentText());
      continue;
    }
    QString type;
    for (const auto& [name, detected] : detectedTypes_)
      if (name == CellText(*columns_, r, kName)) type = detected;
    combo->setCurrentText(type);
  }
}

QString TCreateTableDlg::TableName() const { return tableName_->text().trimmed(); }

// Reads every grid row in order, keyed by field name. The "Not Null", "Primary Key" and
// auto-increment ticks go in as "-1"/"0" flags into ColumnNullable, Reserved1 and Reserved2. Any
// index kind other than UNIQUE is stored as NON_UNIQUE.
std::unique_ptr<TTableInfo> TCreateTableDlg::ReadInfo() const {
  auto info = std::make_unique<TTableInfo>("", TableName().toStdString());
  for (int r = 0; r < columns_->rowCount(); ++r) {
    const std::string name = CellText(*columns_, r, kName).toStdString();
    info->ColumnNames.push_back(name);
    info->ColumnTypes.emplace_back(name, CellText(*columns_, r, kType).toStdString());
    info->ColumnNullable.emplace_back(name, FlagText(Checked(*columns_, r, kNotNull)).toStdString());
    info->Reserved1.emplace_back(name, FlagText(Checked(*columns_, r, kKey)).toStdString());
    info->Reserved2.emplace_back(name, FlagText(Checked(*columns_, r, kAutoIncrement)).toStdString());
    info->DefaultValues.emplace_back(name, CellText(*columns_, r, kDefault).toStdString());
  }
  for (int r = 0; r < indexes_->rowCount(); ++r) {
    const std::string name = CellText(*indexes_, r, kIndexName).toStdString();
    info->IndexColumns.emplace_back(name, CellText(*indexes_, r, kIndexColumns).toStdString());
    info->IndexKinds.emplace_back(name, CellText(*indexes_, r, kIndexKind) == QStringLiteral("UNIQUE") ? "UNIQUE"
                                                                                                      : "NON_UNIQUE");
  }
  return info;
}

// Checks run in a fixed order: table name, creator, then each column row, then each index row. The
// first failure returns its message and focuses the widget involved. Column failures show the
// Columns tab; index failures switch to the Indexes tab.
QString TCreateTableDlg::Validate() {
  auto fail = [&](QWidget* place, const QString& message) {
    if (place != nullptr) place->setFocus();
    return message;
  };
  const QString table = TableName();
  if (table.isEmpty()) return fail(tableName_, QStringLiteral("Please input Table Name"));
  if (creator_ == nullptr) return QStringLiteral("No table creator");
  const std::string tableProblem = creator_->CheckTableName(table.toStdString());
  if (!tableProblem.empty()) return fail(tableName_, QString::fromStdString(tableProblem));
  // The Columns tab is shown before the column checks, so a failing row is visible.
  pages_->setCurrentIndex(0);
  if (columns_->rowCount() == 0) return fail(columns_, QStringLiteral("No Field, Please add"));
  for (int r = 0; r < columns_->rowCount(); ++r) {
    const QString n = QString::number(r + 1);
    const QString name = CellText(*columns_, r, kName);
    if (name.isEmpty()) return fail(columns_, QStringLiteral("Please input Field Name, Row: ") + n);
    const std::string problem = creator_->CheckFieldName(name.toStdString());
    if (!problem.empty()) return fail(columns_, QString::fromStdString(problem) + QStringLiteral(" Row: ") + n);
    const QString type = CellText(*columns_, r, kType);
    if (type.isEmpty()) return fail(columns_, QStringLiteral("Please select Data Type, Row: ") + n);
    // A primary key is refused on any of the creator's no-key types; the type name is compared
    // without regard to case.
    if (Checked(*columns_, r, kKey))
      for (const std::string& noKey : creator_->NoKeyTypes())
        if (QString::fromStdString(noKey).compare(type, Qt::CaseInsensitive) == 0)
          return fail(columns_, QStringLiteral("can not set primary key to data type ") + type);
    // Names are compared exactly with all earlier rows, and the first earlier match is reported.
    // For example, "ID" in rows 2 and 5 gives "at row 2 and row 5".
    for (int j = 0; j < r; ++j)
      if (CellText(*columns_, j, kName) == name)
        return fail(columns_, QStringLiteral("Duplicate column name \"") + name + QStringLiteral("\" at row ") +
                                  QString::number(j + 1) + QStringLiteral(" and row ") + n);
  }
  for (int r = 0; r < indexes_->rowCount(); ++r) {
    const QString n = QString::number(r + 1);
    const QString name = CellText(*indexes_, r, kIndexName);
    // Shows the Indexes tab before focusing the grid.
    auto indexFail = [&](const QString& message) {
      pages_->setCurrentIndex(1);
      return fail(indexes_, message);
    };
    if (name.isEmpty()) return indexFail(QStringLiteral("Please input Index Name, Row: ") + n);
    const std::string problem = creator_->CheckIndexName(name.toStdString());
    if (!problem.empty()) return indexFail(QString::fromStdString(problem) + QStringLiteral(" Row: ") + n);
    if (CellText(*indexes_, r, kIndexColumns).isEmpty()) return indexFail(QStringLiteral("Please input Columns, Row: ") + n);
    for (int j = 0; j < r; ++j)
      if (CellText(*indexes_, j, kIndexName) == name)
        return indexFail(QStringLiteral("Duplicate index name \"") + name + QStringLiteral("\" at row ") +
                         QString::number(j + 1) + QStringLiteral(" and row ") + n);
  }
  return {};
}

// Loads the grids into the shared creator to build the preview text. If a creation is running, its
// own description is loaded back afterwards, so the run keeps working from the rows it started
// with.
QString TCreateTableDlg::SqlText() const {
  if (creator_ == nullptr) return {};
  std::unique_ptr<TTableInfo> info = ReadInfo();
  creator_->SetTableInfo(*info);
  creator_->BuildStatements();
  const QString text = QString::fromStdString(creator_->SqlText());
  if (running_) creator_->SetTableInfo(*running_);
  return text;
}

// Loads the SQL text only when switching to it. Each switch rebuilds the text from the current
// grids.
void TCreateTableDlg::ShowSql(bool show) {
  if (show) sql_->setPlainText(SqlText());
  design_->setVisible(!show);
  sql_->setVisible(show);
  view_->setText(show ? QStringLiteral("View SQL") : QStringLiteral("View Form"));
}

// In structure view, OK only closes. Otherwise a click while running_ is set is ignored, so the
// same creation cannot be started twice.
void TCreateTableDlg::accept() {
  if (structureView_) {
    QDialog::accept();
    return;
  }
  if (running_) return;
  const QString problem = Validate();
  if (!problem.isEmpty()) {
    ShowWarning(problem);
    return;
  }
  // running_ keeps the description loaded in the creator for as long as the run lasts, and SqlText
  // restores it after a preview. Disabling the dialog stops edits meanwhile.
  running_ = ReadInfo();
  creator_->SetTableInfo(*running_);
  setEnabled(false);
  // The shared flag carries Execute's result from the background work to the completion callback.
  auto created = std::make_shared<bool>(false);
  TTableCreator& creator = *creator_;
  RunInBackground(
      this, [created, &creator] { *created = creator.Execute(); },
      [this, created](const QString& error) {
        setEnabled(true);
        // The SQL text is read before running_ is cleared, so the message window shows the
        // statements that were run.
        const QString sql = QString::fromStdString(creator_->SqlText());
        running_.reset();
        if (!error.isEmpty()) {
          // The dialog stays open for another try.
          ShowErrorBox(error.toStdString());
          emit CreateFinished(false);
          return;
        }
        // A run that returns false still reports through the message window and CreateFinished,
        // but the dialog stays open.
        ShowMessage(*created ? QStringLiteral("Table created.") : QStringLiteral("Table create failed."), !*created, sql);
        emit CreateFinished(*created);
        if (*created) QDialog::accept();
      });
}

}  // namespace velmora

namespace velmora {
namespace {

// The screenshot tour shows the dialog for a new table with a few columns. The
// creator lives as long as the dialog.
QWidget* TableDialogShot(TMainForm& main, TSourceToMongo& app) {
  TDBObjectFactory* factory = app.DBObjectFactory();
  if (factory == nullptr) return nullptr;
  std::shared_ptr<TTableCreator> creator;
  try {
    // A creator that cannot be made or wired up leaves the tour without this dialog; the reason
    // goes to stderr.
    creator = CreateTableCreator(factory->DatabaseTypeName());
    creator->SetExecutor(factory->SqlExecutor());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora: screenshot tour: %s\n", e.what());
    return nullptr;
  }
  auto* dialog = new TCreateTableDlg(false, &main);
  dialog->SetCreator(*creator);
  // The empty lambda holds a copy of the shared pointer, which keeps the creator alive until the
  // dialog's destroyed signal disconnects it.
  QObject::connect(dialog, &QObject::destroyed, [creator] {});
  dialog->TableNameEdit().setText(QStringLiteral("ORDERS_COPY"));
  dialog->AddColumnRow(QStringLiteral("ID"), QStringLiteral("Integer"), true);
  dialog->AddColumnRow(QStringLiteral("NAME"), QStringLiteral("Varchar(254)"), false);
  dialog->AddColumnRow(QStringLiteral("NOTE"), QStringLiteral("Memo"), false);
  return dialog;
}

// Initializing this namespace-scope constant registers the builder when the program's statics are
// initialized, without any explicit call.
const bool kScreenshotsRegistered = [] {
  RegisterScreenshotDialog("table_dialog_create",
                           [](TMainForm& main, TSourceToMongo& app) { return TableDialogShot(main, app); });
  return true;
}();

}  // namespace
}  // namespace velmora
