#pragma once

// The conversion wizards: a row of pages (source, destination, [item map],
// summary, run) that edit one TConvertSession through the controllers of a
// TConvertSessionViewConfiguration. T1To1Wizard serves one table or a query
// into one collection, TNTo1Wizard several tables into one collection and
// TNToNWizard several tables into as many collections.
//
// While a run is going the wizard reports Running(true): the main window then
// disables every action that uses either connection; closing the run page
// asks whether to stop the run, and the wizard closes once the run has ended.

#include <QObject>
#include <QRect>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/convert_controllers.h"
#include "ui/convert_run.h"
#include "ui/ui_package.h"
#include "ui/wizard_pages.h"

namespace velmora {

class TConvertSession;
class TConvertTypeOptions;
class TSessionManager;

// Loads, saves and validates all eight controllers in order.
class TConvertSessionFormMapper {
 public:
  void Add(TDataConvertController& controller) { controllers_.push_back(&controller); }
  void OptionsToViews();
  void ViewsToOptions();
  // Stops at the first controller whose checks fail.
  bool ValidateAll();

 private:
  std::vector<TDataConvertController*> controllers_;
};

// Saving and loading the session of a wizard.
class TConvertSessionSaveLoadAgent {
 public:
  TConvertSessionSaveLoadAgent(TConvertSession& session, TConvertSessionFormMapper& mapper,
                               TSessionManager* manager)
      : session_(session), mapper_(mapper), manager_(manager) {}

  // A page is closing: a session changed since it was loaded, saved or made
  // is offered for saving (Yes, No, Cancel). True lets the wizard close;
  // Cancel, and a save that fails or is cancelled, keep it open.
  bool CloseQuery(QWidget* page);
  // The run page's "Save Session": checks every page, then saves.
  bool Save(QWidget* page);
  // Loads a session file into the session and the pages.
  void Load(const std::filesystem::path& fileName);
  // The session as the pages give it now counts as unchanged.
  void MarkUnchanged();
  // Whether the pages give another session than when it was last marked
  // unchanged (they may show a file's values in their own spelling, "All"
  // for an empty rows choice: that is no change).
  bool Changed();

 private:
  // The session's keys as the pages give them.
  std::string PagesText();

  TConvertSession& session_;
  TConvertSessionFormMapper& mapper_;
  TSessionManager* manager_;
  std::string unchanged_;
};

// The controllers of a session, in the order: source set, destination set,
// item map, field map, preview, rows selection, execute, miscellaneous.
class TConvertSessionViewConfiguration {
 public:
  TConvertSessionViewConfiguration(TConvertSession& session, TConvertUIPackage& package, TSessionManager* manager);

  TDataConvertController& Controller(TConvertUIPackage::Slot slot) { return *controllers_[slot]; }
  TConvertSessionFormMapper& FormMapper() { return mapper_; }
  TConvertSessionSaveLoadAgent& Agent() { return agent_; }

 private:
  std::unique_ptr<TDataConvertController> controllers_[TConvertUIPackage::SlotCount];
  TConvertSessionFormMapper mapper_;
  TConvertSessionSaveLoadAgent agent_;
};

class TConvertWizard : public QObject {
  Q_OBJECT

 public:
  // Use CreateConvertWizard, which also builds the pages.
  TConvertWizard(ConvertKind kind, TSessionManager* manager);
  ~TConvertWizard() override;

  // Shows the first page and returns at once.
  void Start();
  // Loads a session file and shows its summary page; returns at once.
  void StartForSession(const std::filesystem::path& fileName);
  // Start, then waits until every page has closed.
  void Run();
  // StartForSession, then waits until every page has closed.
  void OpenSession(const std::filesystem::path& fileName);
  // Starts with a table of the source chosen (the wizard was opened on it): the
  // table page selects it, the table-set page ticks it alone, the query page
  // gets "select * from" it. A name the source does not hold changes nothing.
  void ChooseSourceTable(const std::string& table);
  bool IsOpen() const { return open_; }
  // Pages block every other window of the program while they are shown.
  void SetApplicationModal(bool on);
  bool Running() const;

  TConvertSession& Session() { return *session_; }
  const std::vector<std::unique_ptr<TWizardPage>>& Pages() const { return pages_; }
  TWizardPage& DestPage() const { return *pages_[destIndex_]; }
  TSimpleSummaryDlg& SummaryPage() const;
  TOutputDlg& ConvertPage() const;
  TConvertSessionViewConfiguration& Configuration() { return *configuration_; }
  TConvertUIPackage& UIPackage() { return *package_; }
  TConvertSessionExecuteController& ExecuteController() { return *execute_; }
  const std::vector<std::pair<std::string, std::string>>& StepCaptions() const { return steps_; }

 signals:
  void RunningChanged(bool running);
  // Every page has closed.
  void Closed();

 protected:
  friend std::unique_ptr<TConvertWizard> CreateConvertWizard(ConvertKind, TSessionManager*);
  void Build();
  virtual void BindUIPackages();
  virtual void AfterSessionCreated() {}
  virtual void AfterUIPackageCreated() {}
  virtual void SourcePageNext();
  virtual void DestPageNext();
  virtual void ShowForSession();
  virtual std::unique_ptr<TConvertUIPackage> NewConvertUIPackage() const = 0;

  void ShowPage(int index);
  void ShowSummary();
  // dryRun: the writers send nothing (the summary page's "Dry Run").
  // `resume`: continue the stopped run recorded in the checkpoint.
  void StartRun(bool dryRun = false, bool resume = false);
  void RunEnded(bool result);
  // The run page after a run: what it did, at 100 % when it went through every
  // row, with the bad-record files when rows were refused.
  void ShowRunOutcome(bool result);
  bool PageCloseQuery(QWidget* page);
  void PageClosed();
  void ViewLastCollection();
  void ReportError(QWidget* page, const std::exception& e);

  ConvertKind kind_;
  TSessionManager* manager_;
  std::vector<std::unique_ptr<TWizardPage>> pages_;
  std::vector<std::pair<std::string, std::string>> steps_;
  std::unique_ptr<TConvertUIPackage> package_;
  std::unique_ptr<TConvertSession> session_;
  std::unique_ptr<TConvertSessionViewConfiguration> configuration_;
  std::unique_ptr<TConvertSessionExecuteController> execute_;
  int destIndex_ = 1;
  int summaryIndex_ = 2;
  bool closing_ = false;
  bool stopAsked_ = false;
  // Where the pages stand: each page shown takes the place and size of the one before.
  QRect geometry_;
  bool placed_ = false;
  bool closeAfterRun_ = false;
  bool open_ = false;
};

class T1To1Wizard : public TConvertWizard {
 public:
  using TConvertWizard::TConvertWizard;

 protected:
  std::unique_ptr<TConvertUIPackage> NewConvertUIPackage() const override;
};

class TNTo1Wizard : public TConvertWizard {
 public:
  using TConvertWizard::TConvertWizard;

 protected:
  void AfterSessionCreated() override;
  void SourcePageNext() override;
  std::unique_ptr<TConvertUIPackage> NewConvertUIPackage() const override;
};

class TNToNWizard : public TConvertWizard {
 public:
  using TConvertWizard::TConvertWizard;

 protected:
  void AfterUIPackageCreated() override;
  void BindUIPackages() override;
  void SourcePageNext() override;
  void DestPageNext() override;
  void ShowForSession() override;
  std::unique_ptr<TConvertUIPackage> NewConvertUIPackage() const override;

 private:
  void ItemMapNext();
  std::vector<std::string> mappedItems_;
};

// Fills the main window's wizard and open-session hooks: the wizard runs
// modally over the window; while its run goes, the window's actions are off.
void InstallConvertWizardHooks(TSessionManager* manager);

// The wizard of a kind, built.
std::unique_ptr<TConvertWizard> CreateConvertWizard(ConvertKind kind, TSessionManager* manager);
// The wizard of a convert type ("TableToMongoCollection" ...); raises
// "TConvertSessionObjectFactory.NewConvertUIPackage Error ConvertTypeOptions: "
// and the type's options for a type of no kind.
std::unique_ptr<TConvertWizard> CreateConvertWizard(const std::string& convertType, TSessionManager* manager);

}  // namespace velmora
