/*
 * Builds the widgets of the conversion wizard's pages. TWizardPage gives each page a steps list on
 * the left, a body layout and a button row with Back, Next and Cancel. Each derived page fills
 * Body() with its own controls, named so that code can find them by object name. CreateWizardPages
 * returns the pages of one ConvertKind in order: a source page, one or two MongoDB pages, the
 * summary and an output page. Pages report their buttons through signals, and TOutputDlg switches
 * its buttons between the running and the idle state through BeginRun and EndRun.
 */
#include "ui/wizard_pages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

#include <filesystem>

#include "ui/convert_run.h"
#include "ui/dialog_prompts.h"

namespace velmora {

namespace {

// Creates the widget and sets its object name from Latin-1 text; the widget belongs to the layout
// or parent it is later added to.
template <class T, class... Args>
T* Named(const char* name, Args&&... args) {
  T* widget = new T(std::forward<Args>(args)...);
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// An empty header list gives a grid with no columns, to be set when data arrives.
QTableWidget* Grid(const char* name, const QStringList& headers) {
  auto* grid = Named<QTableWidget>(name);
  grid->setColumnCount(static_cast<int>(headers.size()));
  grid->setHorizontalHeaderLabels(headers);
  grid->verticalHeader()->setVisible(false);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setWordWrap(false);
  // Each row is the font height plus 10 pixels high.
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 10);
  return grid;
}

QSpinBox* Spin(const char* name, int minimum) {
  auto* spin = Named<QSpinBox>(name);
  // The only upper limit is INT_MAX.
  spin->setRange(minimum, INT_MAX);
  return spin;
}

QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, bool stretch = true) {
  auto* row = new QHBoxLayout;
  for (QWidget* w : widgets) row->addWidget(w);
  // The trailing stretch keeps the widgets packed to the left.
  if (stretch) row->addStretch(1);
  return row;
}

// "Key Fields": the fields that identify a document for Upsert and Merge, one
// check box per mapped column; a few rows high.
QListWidget* KeyFieldList(const QWidget* page) {
  auto* list = Named<QListWidget>("clbKeyFields");
  list->setToolTip(QObject::tr("The fields that identify a document for Upsert and Merge"));
  // At most about six text lines high.
  list->setMaximumHeight(QFontMetrics(page->font()).height() * 6);
  // Check boxes flow left to right and wrap onto new rows, and they are laid out again when the
  // list is resized.
  list->setFlow(QListView::LeftToRight);
  list->setWrapping(true);
  list->setResizeMode(QListView::Adjust);
  list->setSpacing(2);
  return list;
}

// Where a page of the MongoDB side says that the server did not answer (hidden
// while it does).
QLabel* ServerStatusLabel() {
  auto* label = Named<QLabel>("lblServerStatus");
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: #b00000"));
  // Hidden until the server fails to answer.
  label->hide();
  return label;
}

// Width of `characters` average characters of the page font.
int TextWidth(const QWidget* widget, int characters) {
  return QFontMetrics(widget->font()).averageCharWidth() * characters;
}

}  // namespace

TWizardPage::TWizardPage(const QString& objectName, QWidget* parent, bool withBack) : QDialog(parent) {
  setObjectName(objectName);
  // Closing only hides the page, so it can be shown again from Back; the page is owned by the list
  // from CreateWizardPages.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* outer = new QHBoxLayout(this);
  steps_ = Named<QListWidget>("lstSteps");
  steps_->setFocusPolicy(Qt::NoFocus);
  steps_->setSelectionMode(QAbstractItemView::NoSelection);
  // The steps list is 26 average characters wide.
  steps_->setFixedWidth(TextWidth(this, 26));
  outer->addWidget(steps_);
  auto* right = new QVBoxLayout;
  outer->addLayout(right, 1);
  body_ = new QVBoxLayout;
  right->addLayout(body_, 1);
  buttons_ = new QHBoxLayout;
  buttons_->addStretch(1);
  right->addLayout(buttons_);
  // Owned by the page even where a layout does not take them (a first page
  // has no Back).
  btnBack_ = Named<QPushButton>("btnBack", tr("Back"), this);
  btnNext_ = Named<QPushButton>("btnNext", tr("Next"), this);
  btnCancel_ = Named<QPushButton>("btnCancel", tr("Cancel"), this);
  btnNext_->setDefault(true);
  if (withBack) buttons_->addWidget(btnBack_);
  else btnBack_->hide();
  buttons_->addWidget(btnNext_);
  buttons_->addWidget(btnCancel_);
  connect(btnBack_, &QPushButton::clicked, this, &TWizardPage::BackClicked);
  connect(btnNext_, &QPushButton::clicked, this, &TWizardPage::NextClicked);
  // Cancel goes through close(), so closeEvent and its close query decide whether the page really
  // closes.
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::close);
  // About 120 characters wide and 30 text lines high.
  resize(TextWidth(this, 120), fontMetrics().height() * 30);
}

void TWizardPage::SetSteps(const std::vector<std::pair<std::string, std::string>>& steps, int current) {
  steps_->clear();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Each step shows its first text, then its second on an indented line below.
    auto* item = new QListWidgetItem(QString::fromStdString(steps[i].first + "\n  " + steps[i].second), steps_);
    QFont font = item->font();
    // Only the current step is bold; the others are drawn in the disabled text colour.
    font.setBold(static_cast<int>(i) == current);
    item->setFont(font);
    if (static_cast<int>(i) != current) item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
  }
  // A current index out of range, such as -1, draws every step as inactive and leaves the title
  // unchanged.
  if (current >= 0 && current < static_cast<int>(steps.size()))
    setWindowTitle(QString::fromStdString(steps[static_cast<std::size_t>(current)].first));
}

void TWizardPage::closeEvent(QCloseEvent* event) {
  // A close query that returns false keeps the page open, and Closed is not emitted.
  if (closeQuery_ && !closeQuery_()) {
    event->ignore();
    return;
  }
  event->accept();
  emit Closed();
}

// Escape goes through close() as well, so the same close query applies.
void TWizardPage::reject() { close(); }

TOpenTableDlg::TOpenTableDlg(QWidget* parent) : TWizardPage("OpenTableDlg", parent) {
  auto* grid = new QGridLayout;
  grid->addWidget(lblSchema_ = Named<QLabel>("lblSourceSchema", tr("Schema")), 0, 0);
  grid->addWidget(cbbSchema_ = Named<QComboBox>("cbbSourceSchema"), 0, 1);
  grid->addWidget(chkShowViews_ = Named<QCheckBox>("chkShowViews", tr("Show Views")), 0, 2);
  grid->addWidget(lblTable_ = Named<QLabel>("lblSourceTable", tr("Table")), 1, 0);
  grid->addWidget(cbbTable_ = Named<QComboBox>("cbbSourceTable"), 1, 1);
  btnShowData_ = Named<QPushButton>("btnShowSourceTableData", tr("View Data"));
  btnShowData_->setToolTip(tr("All rows of the table"));
  grid->addWidget(btnShowData_, 1, 2);
  grid->addWidget(chkIncludeDeleted_ = Named<QCheckBox>("chkIncludeDeleted", tr("Include Deleted Rows")), 2, 1);
  // Only the combo box column takes extra width.
  grid->setColumnStretch(1, 1);
  Body()->addLayout(grid);
  Body()->addWidget(new QLabel(tr("Max show 10 records in this grid")));
  Body()->addWidget(grdData_ = Grid("grdData", {}), 1);
}

TOpenQueryDlg::TOpenQueryDlg(QWidget* parent) : TWizardPage("OpenQueryDlg", parent) {
  Body()->addWidget(new QLabel(tr("Query")));
  edtSql_ = Named<QPlainTextEdit>("edtSql");
  edtSql_->setFont(QFont(QStringLiteral("Monospace")));
  edtSql_->setMinimumHeight(fontMetrics().height() * 5);
  Body()->addWidget(edtSql_, 1);
  btnRun_ = Named<QToolButton>("btnRun");
  btnRun_->setText(tr("Run"));
  btnRun_->setToolTip(tr("All rows of the query"));
  btnGetFields_ = Named<QPushButton>("btnGetFields", tr("Show Data"));
  Body()->addLayout(Row({btnGetFields_, btnRun_}));
  Body()->addWidget(new QLabel(tr("Max show 10 records in this grid")));
  auto* data = grdData_ = Grid("grdData", {});
  // Room for the ten rows before the query gets more.
  data->setMinimumHeight(data->verticalHeader()->defaultSectionSize() * 10 + data->horizontalHeader()->sizeHint().height() +
                         data->horizontalScrollBar()->sizeHint().height() + 2 * data->frameWidth());
  Body()->addWidget(data, 2);
}

TSelectSourceDBSchemaDlg::TSelectSourceDBSchemaDlg(QWidget* parent)
    : TWizardPage("SelectSourceDBSchemaDlg", parent, false) {
  lblSchema_ = Named<QLabel>("lblSourceSchema", tr("Schema"));
  cbbSchema_ = Named<QComboBox>("cbbSourceSchema");
  chkShowViews_ = Named<QCheckBox>("chkShowViews", tr("Show Views"));
  Body()->addLayout(Row({lblSchema_, cbbSchema_, chkShowViews_}));
  grdTables_ = Grid("grdTableList", {tr("Include"), tr("Table")});
  Body()->addWidget(grdTables_, 1);
  btnSelectAll_ = Named<QPushButton>("btnSelectAll", tr("Select All"));
  btnSelectNone_ = Named<QPushButton>("btnSelectNone", tr("Select None"));
  Body()->addLayout(Row({btnSelectAll_, btnSelectNone_}));
}

TSetMongoCollectionDlg::TSetMongoCollectionDlg(QWidget* parent) : TWizardPage("SetMongoCollectionDlg", parent) {
  auto* grid = new QGridLayout;
  cbbCollection_ = Named<QComboBox>("cbbDestCollection");
  // The collection can be typed in; NoInsert keeps a typed name out of the list.
  cbbCollection_->setEditable(true);
  cbbCollection_->setInsertPolicy(QComboBox::NoInsert);
  grid->addWidget(new QLabel(tr("Collection")), 0, 0);
  grid->addWidget(cbbCollection_, 0, 1);
  cbbLoadType_ = Named<QComboBox>("cbbLoadType");
  // The item order sets the index the combo box reports for each load type.
  cbbLoadType_->addItems(
      {QStringLiteral("Append"), QStringLiteral("Replace"), QStringLiteral("Upsert"), QStringLiteral("Merge")});
  grid->addWidget(new QLabel(tr("Load Type")), 1, 0);
  grid->addWidget(cbbLoadType_, 1, 1);
  grid->addWidget(lblKeyFields_ = Named<QLabel>("lblKeyFields", tr("Key Fields")), 2, 0, Qt::AlignTop);
  grid->addWidget(clbKeyFields_ = KeyFieldList(this), 2, 1);
  grid->setColumnStretch(1, 1);
  Body()->addLayout(grid);
  Body()->addWidget(new QLabel(tr("Columns Map")));
  auto* fields = grdFields_ =
      Grid("grdFields", {tr("Include"), tr("File Column"), tr("Collection Field"), tr("Date/Number Format"),
                         tr("NULLIF")});
  // The format and NULLIF columns start hidden.
  fields->setColumnHidden(3, true);
  fields->setColumnHidden(4, true);
  // Include is 9 characters wide, and File Column 28.
  fields->setColumnWidth(0, TextWidth(this, 9));
  fields->setColumnWidth(1, TextWidth(this, 28));
  Body()->addWidget(fields, 1);
  btnSelectAll_ = Named<QPushButton>("btnSelectAll", tr("Select All"));
  btnSelectNone_ = Named<QPushButton>("btnSelectNone", tr("Select None"));
  Body()->addLayout(Row({btnSelectAll_, btnSelectNone_}));
  Body()->addWidget(lblServerStatus_ = ServerStatusLabel());
}

TDestMongoCollectionListDlg::TDestMongoCollectionListDlg(QWidget* parent)
    : TWizardPage("DestMongoCollectionListDlg", parent) {
  Body()->addWidget(grdCollections_ = Grid("grdCollectionList", {tr("Collection")}), 1);
  rgConvertType_ = Named<QGroupBox>("rgConvertType", tr("Load Type"));
  auto* radios = new QHBoxLayout(rgConvertType_);
  loadTypes_ = {Named<QRadioButton>("rbReplace", QStringLiteral("Replace")),
                Named<QRadioButton>("rbAppend", QStringLiteral("Append")),
                Named<QRadioButton>("rbUpsert", QStringLiteral("Upsert")),
                Named<QRadioButton>("rbMerge", QStringLiteral("Merge"))};
  // Replace, the first radio button, is the default load type.
  loadTypes_.front()->setChecked(true);
  for (QRadioButton* radio : loadTypes_) radios->addWidget(radio);
  radios->addStretch(1);
  Body()->addWidget(rgConvertType_);
  auto* keys = new QHBoxLayout;
  keys->addWidget(lblKeyFields_ = Named<QLabel>("lblKeyFields", tr("Key Fields")), 0, Qt::AlignTop);
  keys->addWidget(clbKeyFields_ = KeyFieldList(this), 1);
  Body()->addLayout(keys);
  Body()->addWidget(lblServerStatus_ = ServerStatusLabel());
}

TItemMapDlg::TItemMapDlg(QWidget* parent) : TWizardPage("ItemMapDlg", parent) {
  auto* grid = grdTables_ = Grid("grdTables", {tr("Include"), tr("Source Item"), tr("Destination Item"),
                                               tr("Fields"), tr("Result"), tr("Rows")});
  // Result and Rows start hidden.
  grid->setColumnHidden(4, true);
  grid->setColumnHidden(5, true);
  grid->setColumnWidth(0, TextWidth(this, 9));
  grid->setColumnWidth(1, TextWidth(this, 30));
  grid->setColumnWidth(2, TextWidth(this, 30));
  Body()->addWidget(grid, 1);
  btnSelectAll_ = Named<QPushButton>("btnSelectAll", tr("Select All"));
  btnSelectNone_ = Named<QPushButton>("btnSelectNone", tr("Select None"));
  Body()->addLayout(Row({btnSelectAll_, btnSelectNone_}));
  Body()->addWidget(lblServerStatus_ = ServerStatusLabel());
}

TSimpleSummaryDlg::TSimpleSummaryDlg(QWidget* parent, const QString& objectName) : TWizardPage(objectName, parent) {
  Body()->addWidget(new QLabel(tr("Summary")));
  memSummary_ = Named<QPlainTextEdit>("memSummary");
  memSummary_->setReadOnly(true);
  Body()->addWidget(memSummary_, 1);
  auto* grid = new QGridLayout;
  cbbConvertRows_ = Named<QComboBox>("cbbConvertRows");
  cbbConvertRows_->addItems({QStringLiteral("All"), QStringLiteral("Part")});
  // The row count and the skip count both start at 0.
  edtConvertRows_ = Spin("edtConvertRows", 0);
  lblSkipRows_ = Named<QLabel>("lblSkipRows", tr("Skip Rows"));
  edtSkipRows_ = Spin("edtSkipRows", 0);
  grid->addWidget(new QLabel(tr("Convert Rows ")), 0, 0);
  grid->addLayout(Row({cbbConvertRows_, edtConvertRows_, lblSkipRows_, edtSkipRows_}), 0, 1);
  grid->addWidget(new QLabel(tr("Errors to allow")), 1, 0);
  grid->addLayout(Row({edtErrorsToAllow_ = Spin("edtErrorsToAllow", 0)}), 1, 1);
  edtLogFile_ = Named<QLineEdit>("edtLogFile");
  // Read-only; the file is chosen through btnLogFile_.
  edtLogFile_->setReadOnly(true);
  btnLogFile_ = Named<QToolButton>("btnLogFile");
  btnLogFile_->setText(QStringLiteral("..."));
  grid->addWidget(new QLabel(tr("Log File")), 2, 0);
  // Without a stretch, the line edit takes the row's width.
  grid->addLayout(Row({edtLogFile_, btnLogFile_}, false), 2, 1);
  grid->setColumnStretch(1, 1);
  Body()->addLayout(grid);
  btnDryRun_ = Named<QPushButton>("btnDryRun", tr("Dry Run"));
  btnDryRun_->setToolTip(tr("Read and type every row as the conversion would, and write nothing to the server"));
  connect(btnDryRun_, &QPushButton::clicked, this, &TSimpleSummaryDlg::DryRunClicked);
  Body()->addLayout(Row({btnDryRun_}));
}

void TSimpleSummaryDlg::ShowSummary(const std::string& text) { memSummary_->setPlainText(QString::fromStdString(text)); }

TPreviewSummaryDlg::TPreviewSummaryDlg(QWidget* parent) : TSimpleSummaryDlg(parent, "PreviewSummaryDlg") {
  Body()->addWidget(new QLabel(tr("Preview")));
  Body()->addWidget(grdPreview_ = Grid("grdPreview", {}), 1);
}

TOutputDlg::TOutputDlg(QWidget* parent, const QString& objectName) : TWizardPage(objectName, parent) {
  lblDryRun_ = Named<QLabel>("lblDryRun", QString::fromLatin1(kDryRunNote));
  lblDryRun_->setStyleSheet(QStringLiteral("font-weight: bold; color: #a05000"));
  // Shown only by BeginRun(true).
  lblDryRun_->hide();
  Body()->addWidget(lblDryRun_);
  progress_ = new QVBoxLayout;
  lblNotify_ = Named<QLabel>("lblNotify");
  lblNotify_->setWordWrap(true);
  lblNotify_->setMinimumHeight(fontMetrics().height() * 2);
  lblNotify_->setStyleSheet(QStringLiteral("color: blue"));
  progress_->addWidget(lblNotify_);
  // The percentage has its own label; the bar's text would repeat it rounded
  // another way.
  pbConvert_ = Named<QProgressBar>("pbConvert");
  pbConvert_->setTextVisible(false);
  progress_->addWidget(pbConvert_);
  progress_->addWidget(lblPercent_ = Named<QLabel>("lblPercent"));
  lblMessage_ = Named<QLabel>("lblMessage");
  lblMessage_->setWordWrap(true);
  lblMessage_->setMinimumHeight(fontMetrics().height() * 2 + 4);
  progress_->addWidget(lblMessage_);
  Body()->addLayout(progress_);
  Body()->addWidget(new QLabel(tr("Output")));
  memOutput_ = Named<QPlainTextEdit>("memOutput");
  memOutput_->setReadOnly(true);
  memOutput_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Body()->addWidget(memOutput_, 1);

  // The run page's own buttons replace Next and Cancel.
  NextButton()->hide();
  CancelButton()->hide();
  btnStop_ = Named<QPushButton>("btnStop", tr("Stop"));
  btnClose_ = Named<QPushButton>("btnClose", tr("Close"));
  btnClose_->setToolTip(tr("Close wizard and see import results"));
  btnSaveSession_ = Named<QPushButton>("btnSaveSession", tr("Save Session"));
  btnView_ = Named<QPushButton>("btnView", tr("View"));
  btnResume_ = Named<QPushButton>("btnResume", tr("Resume"));
  btnResume_->setToolTip(tr("Continue the stopped run where it stopped"));
  btnResume_->hide();
  btnBadFiles_ = Named<QPushButton>("btnBadFiles", tr("Open Bad-Record File"));
  btnBadFiles_->hide();
  btnStop_->setEnabled(false);
  btnView_->setEnabled(false);
  // Inserted at index 0, before the stretch, so it sits at the left end of the row.
  Buttons()->insertWidget(0, btnBadFiles_);
  for (QPushButton* b : {btnResume_, btnStop_, btnClose_, btnSaveSession_, btnView_}) Buttons()->addWidget(b);
  connect(btnBadFiles_, &QPushButton::clicked, this, [this] {
    if (badFiles_.empty()) return;
    // One file opens that file; several open the directory of the first.
    const std::string target =
        badFiles_.size() == 1 ? badFiles_.front() : std::filesystem::path(badFiles_.front()).parent_path().string();
    Prompts().OpenTextFile(QString::fromStdString(target));
  });
  connect(btnResume_, &QPushButton::clicked, this, &TOutputDlg::ResumeClicked);
  // Stop only asks for the stop: Back, Save Session and View stay disabled until EndRun.
  connect(btnStop_, &QPushButton::clicked, this, [this] {
    emit StopClicked();
    memOutput_->appendPlainText(QStringLiteral("Stopped"));
    btnStop_->setEnabled(false);
    btnClose_->setEnabled(true);
  });
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::close);
  connect(btnSaveSession_, &QPushButton::clicked, this, &TOutputDlg::SaveSessionClicked);
  connect(btnView_, &QPushButton::clicked, this, &TOutputDlg::ViewClicked);
}

void TOutputDlg::BeginRun(bool dryRun) {
  running_ = true;
  btnResume_->hide();
  ShowBadFiles({});
  lblDryRun_->setVisible(dryRun);
  // The mark is removed before it is added again, so repeated runs never stack it; for example,
  // "Run (dry run)" becomes "Run", then "Run (dry run)" again.
  static const QString kMark = QStringLiteral(" (dry run)");
  QString title = windowTitle();
  if (title.endsWith(kMark)) title.chop(kMark.size());
  setWindowTitle(dryRun ? title + kMark : title);
  // During a run, the only button left enabled is Stop.
  for (QPushButton* b : {BackButton(), btnClose_, btnSaveSession_, btnView_}) b->setEnabled(false);
  btnStop_->setEnabled(true);
}

void TOutputDlg::EndRun(bool resumable) {
  running_ = false;
  // Resume shows only when the run can continue where it stopped.
  btnResume_->setVisible(resumable);
  for (QPushButton* b : {BackButton(), btnClose_, btnSaveSession_, btnView_}) b->setEnabled(true);
  btnStop_->setEnabled(false);
}

void TOutputDlg::ShowBadFiles(const std::vector<std::string>& files) {
  badFiles_ = files;
  QString tip;
  // The tooltip lists one path per line.
  for (const std::string& file : files) tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(file);
  btnBadFiles_->setToolTip(tip);
  btnBadFiles_->setVisible(!files.empty());
}

TOutputAllDlg::TOutputAllDlg(QWidget* parent) : TOutputDlg(parent, "OutputAllDlg") {
  lblBatchNotify_ = Named<QLabel>("lblBatchNotify");
  lblBatchNotify_->setWordWrap(true);
  lblBatchNotify_->setStyleSheet(QStringLiteral("color: blue"));
  // The batch widgets are added after the item widgets in the same progress area.
  ProgressArea()->addWidget(lblBatchNotify_);
  pbBatch_ = Named<QProgressBar>("pbBatch");
  pbBatch_->setTextVisible(false);
  ProgressArea()->addWidget(pbBatch_);
  ProgressArea()->addWidget(lblBatchPercent_ = Named<QLabel>("lblBatchPercent"));
  lblBatchMessage_ = Named<QLabel>("lblBatchMessage");
  lblBatchMessage_->setWordWrap(true);
  lblBatchMessage_->setMinimumHeight(fontMetrics().height() * 2 + 4);
  ProgressArea()->addWidget(lblBatchMessage_);
}

std::vector<std::unique_ptr<TWizardPage>> CreateWizardPages(ConvertKind kind) {
  std::vector<std::unique_ptr<TWizardPage>> pages;
  // The switch has no default, so a kind it does not list gets no source page.
  switch (kind) {
    case ConvertKind::Table: pages.push_back(std::make_unique<TOpenTableDlg>()); break;
    case ConvertKind::Query: pages.push_back(std::make_unique<TOpenQueryDlg>()); break;
    case ConvertKind::TablesToOne:
    case ConvertKind::TablesToMany: pages.push_back(std::make_unique<TSelectSourceDBSchemaDlg>()); break;
  }
  // TablesToMany gets a collection list and an item map; every other kind gets a single collection
  // page.
  if (kind == ConvertKind::TablesToMany) {
    pages.push_back(std::make_unique<TDestMongoCollectionListDlg>());
    pages.push_back(std::make_unique<TItemMapDlg>());
  } else {
    pages.push_back(std::make_unique<TSetMongoCollectionDlg>());
  }
  pages.push_back(std::make_unique<TSimpleSummaryDlg>());
  // One-item kinds get the single progress page; the others get the page with the extra batch
  // progress.
  if (TraitsOf(kind).OneItem())
    pages.push_back(std::make_unique<TOutputDlg>());
  else
    pages.push_back(std::make_unique<TOutputAllDlg>());
  return pages;
}

}  // namespace velmora
