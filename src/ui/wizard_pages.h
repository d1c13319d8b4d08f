#pragma once

// The page windows of the conversion wizards. Every page has the step list on
// its left (the wizard's steps with the page's own step highlighted) and the
// buttons "Back", "Next" (default) and "Cancel" at the bottom; the run page
// has its own buttons. Each page hands out its controls as typed members
// (the controllers work on those); the controls keep their objectNames, which
// the UI packages check when they are bound. The pages hold no logic of their
// own beyond showing controls.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "session/convert_kind.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class TWizardPage : public QDialog {
  Q_OBJECT

 public:
  TWizardPage(const QString& objectName, QWidget* parent = nullptr, bool withBack = true);

  // The step list: (short name, description) pairs; `current` is highlighted.
  void SetSteps(const std::vector<std::pair<std::string, std::string>>& steps, int current);
  // Asked before the page closes (window close or Cancel); false keeps it open.
  void SetCloseQuery(std::function<bool()> query) { closeQuery_ = std::move(query); }

  QPushButton* BackButton() const { return btnBack_; }
  QPushButton* NextButton() const { return btnNext_; }
  QPushButton* CancelButton() const { return btnCancel_; }

 signals:
  void BackClicked();
  void NextClicked();
  // The page has closed (after its close query agreed).
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  QVBoxLayout* Body() const { return body_; }
  QBoxLayout* Buttons() const { return buttons_; }

 private:
  QListWidget* steps_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QBoxLayout* buttons_ = nullptr;
  QPushButton* btnBack_ = nullptr;
  QPushButton* btnNext_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  std::function<bool()> closeQuery_;
};

// One table: schema, "Show Views", table and ten sample rows.
class TOpenTableDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TOpenTableDlg(QWidget* parent = nullptr);

  QLabel* SchemaLabel() const { return lblSchema_; }
  QComboBox* Schema() const { return cbbSchema_; }
  QCheckBox* ShowViews() const { return chkShowViews_; }
  QLabel* TableLabel() const { return lblTable_; }
  QComboBox* Table() const { return cbbTable_; }
  // "View Data": every row of the table.
  QPushButton* ShowDataButton() const { return btnShowData_; }
  QCheckBox* IncludeDeleted() const { return chkIncludeDeleted_; }
  // The ten sample rows.
  QTableWidget* Data() const { return grdData_; }

 private:
  QLabel* lblSchema_ = nullptr;
  QComboBox* cbbSchema_ = nullptr;
  QCheckBox* chkShowViews_ = nullptr;
  QLabel* lblTable_ = nullptr;
  QComboBox* cbbTable_ = nullptr;
  QPushButton* btnShowData_ = nullptr;
  QCheckBox* chkIncludeDeleted_ = nullptr;
  QTableWidget* grdData_ = nullptr;
};

// A query and ten rows of its result.
class TOpenQueryDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TOpenQueryDlg(QWidget* parent = nullptr);

  QPlainTextEdit* Sql() const { return edtSql_; }
  // "Show Data": the query's columns and ten rows in the grid.
  QPushButton* ShowDataButton() const { return btnGetFields_; }
  // "Run": every row of the query.
  QToolButton* RunButton() const { return btnRun_; }
  QTableWidget* Data() const { return grdData_; }

 private:
  QPlainTextEdit* edtSql_ = nullptr;
  QPushButton* btnGetFields_ = nullptr;
  QToolButton* btnRun_ = nullptr;
  QTableWidget* grdData_ = nullptr;
};

// The tables of a many-item session.
class TSelectSourceDBSchemaDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TSelectSourceDBSchemaDlg(QWidget* parent = nullptr);

  QLabel* SchemaLabel() const { return lblSchema_; }
  QComboBox* Schema() const { return cbbSchema_; }
  QCheckBox* ShowViews() const { return chkShowViews_; }
  // Columns "Include" (check box) and "Table".
  QTableWidget* Tables() const { return grdTables_; }
  QPushButton* SelectAllButton() const { return btnSelectAll_; }
  QPushButton* SelectNoneButton() const { return btnSelectNone_; }

 private:
  QLabel* lblSchema_ = nullptr;
  QComboBox* cbbSchema_ = nullptr;
  QCheckBox* chkShowViews_ = nullptr;
  QTableWidget* grdTables_ = nullptr;
  QPushButton* btnSelectAll_ = nullptr;
  QPushButton* btnSelectNone_ = nullptr;
};

// One collection, its load type and the column map.
class TSetMongoCollectionDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TSetMongoCollectionDlg(QWidget* parent = nullptr);

  QComboBox* Collection() const { return cbbCollection_; }
  // "Append", "Replace", "Upsert", "Merge".
  QComboBox* LoadType() const { return cbbLoadType_; }
  QLabel* KeyFieldsLabel() const { return lblKeyFields_; }
  QListWidget* KeyFields() const { return clbKeyFields_; }
  // The column map: "Include", "File Column", "Collection Field" and two hidden columns.
  QTableWidget* Fields() const { return grdFields_; }
  QPushButton* SelectAllButton() const { return btnSelectAll_; }
  QPushButton* SelectNoneButton() const { return btnSelectNone_; }
  QLabel* ServerStatus() const { return lblServerStatus_; }

 private:
  QComboBox* cbbCollection_ = nullptr;
  QComboBox* cbbLoadType_ = nullptr;
  QLabel* lblKeyFields_ = nullptr;
  QListWidget* clbKeyFields_ = nullptr;
  QTableWidget* grdFields_ = nullptr;
  QPushButton* btnSelectAll_ = nullptr;
  QPushButton* btnSelectNone_ = nullptr;
  QLabel* lblServerStatus_ = nullptr;
};

// The existing collections and the import type of a many-to-many session.
class TDestMongoCollectionListDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TDestMongoCollectionListDlg(QWidget* parent = nullptr);

  QTableWidget* Collections() const { return grdCollections_; }
  QGroupBox* LoadTypeGroup() const { return rgConvertType_; }
  // One button per load type, "Replace" (the default) first; each shows the
  // load type's name.
  const std::vector<QRadioButton*>& LoadTypeButtons() const { return loadTypes_; }
  QLabel* KeyFieldsLabel() const { return lblKeyFields_; }
  QListWidget* KeyFields() const { return clbKeyFields_; }
  QLabel* ServerStatus() const { return lblServerStatus_; }

 private:
  QTableWidget* grdCollections_ = nullptr;
  QGroupBox* rgConvertType_ = nullptr;
  std::vector<QRadioButton*> loadTypes_;
  QLabel* lblKeyFields_ = nullptr;
  QListWidget* clbKeyFields_ = nullptr;
  QLabel* lblServerStatus_ = nullptr;
};

// Which table goes to which collection, with each table's field map.
class TItemMapDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TItemMapDlg(QWidget* parent = nullptr);

  // "Include", "Source Item", "Destination Item", "Fields" and two hidden columns.
  QTableWidget* Tables() const { return grdTables_; }
  QPushButton* SelectAllButton() const { return btnSelectAll_; }
  QPushButton* SelectNoneButton() const { return btnSelectNone_; }
  QLabel* ServerStatus() const { return lblServerStatus_; }

 private:
  QTableWidget* grdTables_ = nullptr;
  QPushButton* btnSelectAll_ = nullptr;
  QPushButton* btnSelectNone_ = nullptr;
  QLabel* lblServerStatus_ = nullptr;
};

// The session's summary, the rows window, the error limit and the log file.
class TSimpleSummaryDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TSimpleSummaryDlg(QWidget* parent = nullptr, const QString& objectName = "SimpleSummaryDlg");
  void ShowSummary(const std::string& text);

  QPlainTextEdit* Summary() const { return memSummary_; }
  // "All" or "Part"; Part shows the two counts.
  QComboBox* ConvertRows() const { return cbbConvertRows_; }
  QSpinBox* RowCount() const { return edtConvertRows_; }
  QLabel* SkipRowsLabel() const { return lblSkipRows_; }
  QSpinBox* SkipRows() const { return edtSkipRows_; }
  QSpinBox* ErrorsToAllow() const { return edtErrorsToAllow_; }
  QLineEdit* LogFile() const { return edtLogFile_; }
  QToolButton* LogFileButton() const { return btnLogFile_; }
  QPushButton* DryRunButton() const { return btnDryRun_; }

 signals:
  // "Dry Run": read and type every row as the run would, write nothing.
  void DryRunClicked();

 private:
  QPlainTextEdit* memSummary_ = nullptr;
  QComboBox* cbbConvertRows_ = nullptr;
  QSpinBox* edtConvertRows_ = nullptr;
  QLabel* lblSkipRows_ = nullptr;
  QSpinBox* edtSkipRows_ = nullptr;
  QSpinBox* edtErrorsToAllow_ = nullptr;
  QLineEdit* edtLogFile_ = nullptr;
  QToolButton* btnLogFile_ = nullptr;
  QPushButton* btnDryRun_ = nullptr;
};

// The summary page with a preview grid of the mapped columns.
class TPreviewSummaryDlg : public TSimpleSummaryDlg {
  Q_OBJECT
 public:
  explicit TPreviewSummaryDlg(QWidget* parent = nullptr);

  QTableWidget* Preview() const { return grdPreview_; }

 private:
  QTableWidget* grdPreview_ = nullptr;
};

// The run page of one item: progress, run log and the buttons Back, Stop,
// Close, Save Session and View.
class TOutputDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TOutputDlg(QWidget* parent = nullptr, const QString& objectName = "OutputDlg");

  // Back, Close, Save Session and View off, Stop on; EndRun the reverse.
  // `dryRun`: the page says that nothing is written.
  void BeginRun(bool dryRun = false);
  // `resumable`: the run stopped before its end and left a checkpoint, so Resume shows.
  void EndRun(bool resumable = false);
  bool Running() const { return running_; }
  QPushButton* ResumeButton() const { return btnResume_; }
  // "Dry run: nothing was written", shown for a dry run.
  QLabel* DryRunLabel() const { return lblDryRun_; }
  // "Open Bad-Record File": opens the file of the refused rows (the folder when
  // several were written); hidden when `files` is empty.
  void ShowBadFiles(const std::vector<std::string>& files);
  QPushButton* BadFilesButton() const { return btnBadFiles_; }

  QPushButton* StopButton() const { return btnStop_; }
  QPushButton* CloseButton() const { return btnClose_; }
  QPushButton* SaveButton() const { return btnSaveSession_; }
  QPushButton* ViewButton() const { return btnView_; }

  // The row progress of the running item.
  QLabel* Notify() const { return lblNotify_; }
  QProgressBar* Progress() const { return pbConvert_; }
  QLabel* Percent() const { return lblPercent_; }
  QLabel* Message() const { return lblMessage_; }
  // The run log.
  QPlainTextEdit* Output() const { return memOutput_; }

 signals:
  void StopClicked();
  void SaveSessionClicked();
  void ViewClicked();
  void ResumeClicked();

 protected:
  // Where the item progress of TOutputAllDlg goes (below the row progress).
  QVBoxLayout* ProgressArea() const { return progress_; }

 private:
  QVBoxLayout* progress_ = nullptr;
  QLabel* lblNotify_ = nullptr;
  QProgressBar* pbConvert_ = nullptr;
  QLabel* lblPercent_ = nullptr;
  QLabel* lblMessage_ = nullptr;
  QPlainTextEdit* memOutput_ = nullptr;
  QPushButton* btnStop_ = nullptr;
  QPushButton* btnClose_ = nullptr;
  QPushButton* btnSaveSession_ = nullptr;
  QPushButton* btnView_ = nullptr;
  QPushButton* btnResume_ = nullptr;
  QPushButton* btnBadFiles_ = nullptr;
  QLabel* lblDryRun_ = nullptr;
  std::vector<std::string> badFiles_;
  bool running_ = false;
};

// The run page of several items: a second progress display for the items.
class TOutputAllDlg : public TOutputDlg {
  Q_OBJECT
 public:
  explicit TOutputAllDlg(QWidget* parent = nullptr);

  // The item progress of the run.
  QLabel* BatchNotify() const { return lblBatchNotify_; }
  QProgressBar* BatchProgress() const { return pbBatch_; }
  QLabel* BatchPercent() const { return lblBatchPercent_; }
  QLabel* BatchMessage() const { return lblBatchMessage_; }

 private:
  QLabel* lblBatchNotify_ = nullptr;
  QProgressBar* pbBatch_ = nullptr;
  QLabel* lblBatchPercent_ = nullptr;
  QLabel* lblBatchMessage_ = nullptr;
};

// The pages of a kind's wizard, in order: source, destination, [item map of
// several tables into several collections], summary, run.
std::vector<std::unique_ptr<TWizardPage>> CreateWizardPages(ConvertKind kind);

}  // namespace velmora
