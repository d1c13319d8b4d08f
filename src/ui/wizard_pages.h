#pragma once

// The page windows of the conversion wizards. Every page has the step list on
// its left (the wizard's steps with the page's own step highlighted) and the
// buttons "Back", "Next" (default) and "Cancel" at the bottom; the run page
// has its own buttons. Controls carry the objectNames that the UI packages
// look up; the pages hold no logic of their own beyond showing controls.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "session/convert_kind.h"

class QBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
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
};

// A query and ten rows of its result.
class TOpenQueryDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TOpenQueryDlg(QWidget* parent = nullptr);
};

// The tables of a many-item session.
class TSelectSourceDBSchemaDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TSelectSourceDBSchemaDlg(QWidget* parent = nullptr);
};

// One collection, its load type and the column map.
class TSetMongoCollectionDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TSetMongoCollectionDlg(QWidget* parent = nullptr);
};

// The existing collections and the import type of a many-to-many session.
class TDestMongoCollectionListDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TDestMongoCollectionListDlg(QWidget* parent = nullptr);
};

// Which table goes to which collection, with each table's field map.
class TItemMapDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TItemMapDlg(QWidget* parent = nullptr);
};

// The session's summary, the rows window, the error limit and the log file.
class TSimpleSummaryDlg : public TWizardPage {
  Q_OBJECT
 public:
  explicit TSimpleSummaryDlg(QWidget* parent = nullptr, const QString& objectName = "SimpleSummaryDlg");
  void ShowSummary(const std::string& text);

 signals:
  // "Dry Run": read and type every row as the run would, write nothing.
  void DryRunClicked();
};

// The summary page with a preview grid of the mapped columns.
class TPreviewSummaryDlg : public TSimpleSummaryDlg {
  Q_OBJECT
 public:
  explicit TPreviewSummaryDlg(QWidget* parent = nullptr);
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
};

// The pages of a kind's wizard, in order: source, destination, [item map of
// several tables into several collections], summary, run.
std::vector<std::unique_ptr<TWizardPage>> CreateWizardPages(ConvertKind kind);

}  // namespace velmora
