/*
 * Builds and drives a conversion wizard whose pages are separate windows that take each other's
 * place: source, destination, an item map for a many-to-many run, summary and run page. Build
 * creates the UI packages and binds them to pages, creates the session, and lets the view
 * configuration pick one controller per slot by convert type and wire their OnChanged refreshes.
 * Each page's Next validates and saves its controller before the next page is shown. The save/load
 * agent tells changes by comparing the session's INI text with a snapshot taken after the last
 * load or save. StartRun hands the session to the execute controller, RunEnded draws the outcome,
 * and every close goes through PageCloseQuery, which stops a run or asks to save; the hooks at the
 * end open wizards over the main window.
 */
#include "ui/convert_wizard.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QEventLoop>
#include <QPushButton>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QListWidget>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "app/source_to_mongo.h"
#include "engine/mongo_convert_object_factory.h"
#include "log/log.h"
#include "mongo/mongo_logon.h"
#include "mongo/mongo_query_text.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "session/convert_session.h"
#include "session/db_source_options.h"
#include "session/mongo_collection_options.h"
#include "session/session_manager.h"
#include "session/session_object_factory.h"
#include "session/wizard_rules.h"
#include "ui/dialog_factory.h"
#include "ui/dialog_prompts.h"
#include "ui/main_form.h"
#include "ui/mongo_query_form.h"
#include "ui/screenshot_tour.h"

namespace velmora {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Throws runtime_error naming the expected type and the object's real type, so a session built for
// another convert type fails with a readable message instead of a null dereference.
template <class T, class From>
T& Cast(From& object, const char* expected) {
  T* typed = dynamic_cast<T*>(&object);
  if (typed == nullptr)
    throw std::runtime_error(std::string("Cast Error: TDataConvertModel to ") + expected +
                             ", Real type: " + ClassNameOf(typeid(object)));
  return *typed;
}

}  // namespace

// ---------------------------------------------------------------------------

void TConvertSessionFormMapper::OptionsToViews() {
  // Loads the controllers in the order they were added, which is slot order.
  for (TDataConvertController* c : controllers_) c->LoadSessionOptions();
}

void TConvertSessionFormMapper::ViewsToOptions() {
  for (TDataConvertController* c : controllers_) c->SaveSessionOptions();
}

bool TConvertSessionFormMapper::ValidateAll() {
  // Stops at the first controller that fails; later controllers are not validated.
  for (TDataConvertController* c : controllers_)
    if (!c->Validate()) return false;
  return true;
}

// ---------------------------------------------------------------------------

std::string TConvertSessionSaveLoadAgent::PagesText() {
  // Page values are saved into the session first, so edits not yet committed count as changes;
  // note the call writes to the session.
  mapper_.ViewsToOptions();
  IniFile ini;
  session_.WriteToIni(ini);
  return ini.Text();
}

// Snapshot taken after Load, Save or Build; Changed compares the current text with it.
void TConvertSessionSaveLoadAgent::MarkUnchanged() { unchanged_ = PagesText(); }

bool TConvertSessionSaveLoadAgent::Changed() { return PagesText() != unchanged_; }

bool TConvertSessionSaveLoadAgent::CloseQuery(QWidget* page) {
  const std::string previous = session_.FileName();
  try {
    // An untouched session, or one with no manager to save it, closes without asking.
    if (!Changed() || manager_ == nullptr) return true;
    switch (manager_->AskSaveQuestion(session_)) {
      case TSaveAnswer::No: return true;
      // Cancel keeps the wizard open; No closes it without saving.
      case TSaveAnswer::Cancel: return false;
      case TSaveAnswer::Yes: break;
    }
    // Invalid pages keep the wizard open, with no save attempted.
    if (!mapper_.ValidateAll()) return false;
    if (!manager_->Save(session_)) return false;
    MarkUnchanged();
    return true;
  } catch (const std::exception& e) {
    // The session is not saved: say so and keep the wizard open. A file that
    // could not be written is not the session's file.
    session_.SetFileName(previous);
    ShowPageMessage(page, e.what());
    return false;
  }
}

bool TConvertSessionSaveLoadAgent::Save(QWidget* page) {
  const std::string previous = session_.FileName();
  try {
    // Validation runs before the page values are copied into the session, so an invalid page
    // leaves the session as it was.
    if (!mapper_.ValidateAll()) return false;
    mapper_.ViewsToOptions();
    if (manager_ == nullptr || !manager_->Save(session_)) return false;
    MarkUnchanged();
    return true;
  } catch (const std::exception& e) {
    session_.SetFileName(previous);
    ShowPageMessage(page, e.what());
    return false;
  }
}

void TConvertSessionSaveLoadAgent::Load(const std::filesystem::path& fileName) {
  session_.LoadFromFile(fileName);
  mapper_.OptionsToViews();
  // A loaded file counts as unchanged until the user edits it.
  MarkUnchanged();
}

// ---------------------------------------------------------------------------

TConvertSessionViewConfiguration::TConvertSessionViewConfiguration(TConvertSession& session,
                                                                   TConvertUIPackage& package,
                                                                   TSessionManager* manager)
    : agent_(session, mapper_, manager) {
  using Slot = TConvertUIPackage::Slot;
  const TConvertTypeOptions& type = session.ConvertTypeOptions();
  TSourceOptions& source = session.SourceSetOptions().SourceOptions();

  // A one-to-one source is a table or a query; every other type chooses a set of tables from a
  // schema.
  if (type.Is1To1()) {
    if (auto* table = dynamic_cast<TTableSourceOptions*>(&source))
      controllers_[Slot::SourceArea] = std::make_unique<TTableSourceController>(*table);
    else
      controllers_[Slot::SourceArea] =
          std::make_unique<TQuerySourceController>(Cast<TQuerySourceOptions>(source, "TQuerySourceOptions"));
  } else {
    controllers_[Slot::SourceArea] = std::make_unique<TSchemaChoiceController>(
        Cast<TNItemSourceSetOptions>(session.SourceSetOptions(), "TNItemSourceSetOptions"));
  }
  // Only the many-to-many type has a collections container and a real item map; the others write
  // one collection and keep an empty item map.
  if (type.IsNToN()) {
    auto& set = Cast<TNItemDestSetOptions>(session.DestSetOptions(), "TNItemDestSetOptions");
    controllers_[Slot::DestArea] = std::make_unique<TMongoCollectionsContainController>(
        Cast<TMongoCollectionsContainOptions>(set.ContainOptions(), "TMongoCollectionsContainOptions"), session);
    controllers_[Slot::ItemMap] = std::make_unique<TNToNItemMapController>(
        session, Cast<TNToNItemMapOptions>(session.ItemMapOptions(), "TNToNItemMapOptions"));
  } else {
    controllers_[Slot::DestArea] = std::make_unique<TMongoCollectionDestController>(
        Cast<TMongoCollectionDestOptions>(session.DestSetOptions().DestOptions(), "TMongoCollectionDestOptions"),
        source);
    controllers_[Slot::ItemMap] = std::make_unique<TNullController>();
  }
  // The column map is part of the collection page; the summary has no preview
  // for a MongoDB destination; the run page has its own controller.
  controllers_[Slot::FieldMap] = std::make_unique<TNullController>();
  controllers_[Slot::Preview] = std::make_unique<TNullController>();
  controllers_[Slot::RowsSelect] = std::make_unique<TConvertRowsSelectController>(session.RowsSelectOptions());
  controllers_[Slot::Execute] = std::make_unique<TNullController>();
  controllers_[Slot::Misc] = std::make_unique<TConvertMiscController>(session.MiscOptions());

  // The mapper takes the controllers in slot order, which sets the order of loading, saving and
  // validating.
  for (auto& controller : controllers_) mapper_.Add(*controller);
  // A new source refreshes the destination and the item map.
  TDataConvertController* dest = controllers_[Slot::DestArea].get();
  TDataConvertController* itemMap = controllers_[Slot::ItemMap].get();
  // Raw pointers into controllers_, which lives as long as the configuration, so the callbacks
  // stay valid for it.
  controllers_[Slot::SourceArea]->OnChanged = [dest, itemMap] {
    dest->Refresh();
    itemMap->Refresh();
  };
  controllers_[Slot::DestArea]->OnChanged = [itemMap] { itemMap->Refresh(); };

  for (int slot = 0; slot < Slot::SlotCount; ++slot) {
    TUIPackage& p = package.Package(static_cast<Slot>(slot));
    // A slot whose package was never bound to a page gets no UI package.
    if (p.IsBound()) controllers_[slot]->SetUIPackage(p);
  }
}

// ---------------------------------------------------------------------------

TConvertWizard::TConvertWizard(ConvertKind kind, TSessionManager* manager) : kind_(kind), manager_(manager) {}

TConvertWizard::~TConvertWizard() {
  // The worker is stopped and joined first, since it uses the session and the relay.
  if (execute_) execute_->StopAndWait();
  // Controllers hold the packages and the session; pages go last.
  configuration_.reset();
  execute_.reset();
  package_.reset();
  session_.reset();
  // Set after the members are gone, with the close queries emptied, so pages closed during
  // teardown ask nothing.
  closing_ = true;
  for (auto& page : pages_) page->SetCloseQuery({});
}

void TConvertWizard::Build() {
  TConvertSessionObjectFactory* factory = SessionObjectFactory();
  if (factory == nullptr) throw std::runtime_error("No session object factory");
  // Pages: source, destination, [item map], summary, run.
  const ConvertKindTraits& traits = TraitsOf(kind_);
  pages_ = CreateWizardPages(kind_);
  // The destination page is always second; the summary is second to last and the run page last, so
  // five pages put the summary at 3 and the item map at 2.
  destIndex_ = 1;
  summaryIndex_ = static_cast<int>(pages_.size()) - 2;

  package_ = NewConvertUIPackage();
  // The hook runs once the pages exist and before binding; the many-to-many wizard uses it to
  // connect its item map page.
  AfterUIPackageCreated();
  BindUIPackages();

  std::unique_ptr<TTaskSession> session = factory->NewSession(kind_);
  auto* typed = dynamic_cast<TConvertSession*>(session.get());
  if (typed == nullptr) throw std::runtime_error("Cast Error: TTaskSession to TConvertSession");
  // Ownership moves to session_ only after the cast succeeded.
  session.release();
  session_.reset(typed);
  AfterSessionCreated();
  configuration_ = std::make_unique<TConvertSessionViewConfiguration>(*session_, *package_, manager_);
  // A one-item type gets a single progress display; the others also get the items display.
  if (traits.OneItem())
    execute_ = std::make_unique<TConvertSessionExecuteController>(*session_);
  else
    execute_ = std::make_unique<TNItemConvertSessionExecuteController>(*session_);
  execute_->Bind(package_->Package(TConvertUIPackage::Execute));
  // A new session shows its defaults (the error limit, the rows window).
  configuration_->Controller(TConvertUIPackage::RowsSelect).LoadSessionOptions();
  configuration_->Controller(TConvertUIPackage::Misc).LoadSessionOptions();
  // Closing an untouched wizard asks nothing.
  configuration_->Agent().MarkUnchanged();

  steps_.clear();
  for (int i = 0; i < traits.StepCount; ++i) steps_.emplace_back(traits.Steps[i].Name, traits.Steps[i].Description);
  for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
    TWizardPage* page = pages_[static_cast<std::size_t>(i)].get();
    page->SetSteps(steps_, i);
    // Back always shows the page before; the run page goes back to the summary.
    if (i > 0) connect(page, &TWizardPage::BackClicked, this, [this, i] { ShowPage(i - 1); });
    page->SetCloseQuery([this, page] { return PageCloseQuery(page); });
    connect(page, &TWizardPage::Closed, this, &TConvertWizard::PageClosed);
  }
  // The first page has nowhere to go back to.
  pages_[0]->BackButton()->setEnabled(false);
  connect(pages_[0].get(), &TWizardPage::NextClicked, this, [this] { SourcePageNext(); });
  connect(&DestPage(), &TWizardPage::NextClicked, this, [this] { DestPageNext(); });
  // The summary's Next starts a real run, its dry-run button a dry run.
  connect(&SummaryPage(), &TWizardPage::NextClicked, this, [this] { StartRun(); });
  connect(&SummaryPage(), &TSimpleSummaryDlg::DryRunClicked, this, [this] { StartRun(true); });
  TOutputDlg& run = ConvertPage();
  connect(&run, &TOutputDlg::StopClicked, this, [this] {
    // Remembered so the outcome reads as stopped rather than failed.
    stopAsked_ = true;
    execute_->Stop();
  });
  connect(&run, &TOutputDlg::SaveSessionClicked, this,
          [this, &run] { configuration_->Agent().Save(&run); });
  connect(&run, &TOutputDlg::ViewClicked, this, [this] { ViewLastCollection(); });
  // Resume starts a real run that continues from the checkpoint.
  connect(&run, &TOutputDlg::ResumeClicked, this, [this] { StartRun(false, true); });
  connect(execute_.get(), &TConvertSessionExecuteController::Finished, this, &TConvertWizard::RunEnded);
}

void TConvertWizard::BindUIPackages() {
  using Slot = TConvertUIPackage::Slot;
  package_->Package(Slot::SourceArea).Bind(*pages_[0]);
  package_->Package(Slot::DestArea).Bind(DestPage());
  package_->Package(Slot::RowsSelect).Bind(SummaryPage());
  package_->Package(Slot::Misc).Bind(SummaryPage());
  package_->Package(Slot::Execute).Bind(ConvertPage());
}

TSimpleSummaryDlg& TConvertWizard::SummaryPage() const {
  return dynamic_cast<TSimpleSummaryDlg&>(*pages_[static_cast<std::size_t>(summaryIndex_)]);
}

TOutputDlg& TConvertWizard::ConvertPage() const { return dynamic_cast<TOutputDlg&>(*pages_.back()); }

bool TConvertWizard::Running() const { return execute_ && execute_->Running(); }

void TConvertWizard::SetApplicationModal(bool on) {
  for (auto& page : pages_) page->setWindowModality(on ? Qt::ApplicationModal : Qt::NonModal);
}

void TConvertWizard::ShowPage(int index) {
  // The pages take each other's place: the page shown next opens where the
  // user left the one before, at its size.
  TWizardPage* page = pages_[static_cast<std::size_t>(index)].get();
  // The geometry is taken from the visible page being replaced; placed_ stays set, so a page shown
  // later opens at the last known place.
  for (const auto& other : pages_)
    if (other.get() != page && other->isVisible()) {
      geometry_ = other->geometry();
      placed_ = true;
    }
  // Until a page has been placed, the first page opens where Qt puts it.
  if (placed_) page->setGeometry(geometry_);
  page->show();
  page->raise();
  page->activateWindow();
  // The new page is shown before the others are hidden, so a wizard page stays visible during the
  // switch.
  for (const auto& other : pages_)
    if (other.get() != page) other->hide();
}

void TConvertWizard::Start() {
  open_ = true;
  ShowPage(0);
}

void TConvertWizard::StartForSession(const std::filesystem::path& fileName) {
  TLog::GetLogger("Global").Debug("Load session file: " + fileName.string());
  // A loaded session goes straight to the summary, skipping the earlier pages.
  configuration_->Agent().Load(fileName);
  open_ = true;
  ShowForSession();
}

void TConvertWizard::ShowForSession() { ShowSummary(); }

void TConvertWizard::Run() {
  Start();
  QEventLoop loop;
  connect(this, &TConvertWizard::Closed, &loop, &QEventLoop::quit);
  // Blocks in a nested event loop until Closed; when the wizard closed already during Start, the
  // loop is not entered.
  if (open_) loop.exec();
}

void TConvertWizard::OpenSession(const std::filesystem::path& fileName) {
  StartForSession(fileName);
  QEventLoop loop;
  connect(this, &TConvertWizard::Closed, &loop, &QEventLoop::quit);
  if (open_) loop.exec();
}

void TConvertWizard::ReportError(QWidget* page, const std::exception& e) { ShowPageMessage(page, e.what()); }

void TConvertWizard::SourcePageNext() {
  TDataConvertController& source = configuration_->Controller(TConvertUIPackage::SourceArea);
  try {
    // A page that fails validation stays shown, and errors from Commit are reported on it.
    if (!source.Validate()) return;
    source.Commit();
  } catch (const std::exception& e) {
    ReportError(pages_[0].get(), e);
    return;
  }
  ShowPage(destIndex_);
}

void TConvertWizard::DestPageNext() {
  TDataConvertController& dest = configuration_->Controller(TConvertUIPackage::DestArea);
  TDataConvertController& fields = configuration_->Controller(TConvertUIPackage::FieldMap);
  try {
    // Both controllers must validate before either one saves.
    if (!dest.Validate() || !fields.Validate()) return;
    dest.SaveSessionOptions();
    fields.Commit();
  } catch (const std::exception& e) {
    ReportError(&DestPage(), e);
    return;
  }
  ShowSummary();
}

void TConvertWizard::ShowSummary() {
  SummaryPage().ShowSummary(SessionSummaryText(*session_));
  ShowPage(summaryIndex_);
}

void TConvertWizard::ChooseSourceTable(const std::string& table) {
  if (table.empty()) return;
  TWizardPage& first = *pages_[0];
  // The source page is told apart by which named control it has: a table list, an SQL editor or a
  // table grid.
  if (auto* tables = first.findChild<QComboBox*>(QStringLiteral("cbbSourceTable"))) {
    // Qt::MatchFixedString compares without regard to case; a table not in the list leaves the
    // selection as it was.
    const int index = tables->findText(Q(table), Qt::MatchFixedString);
    if (index >= 0) tables->setCurrentIndex(index);
  } else if (auto* sql = first.findChild<QPlainTextEdit*>(QStringLiteral("edtSql"))) {
    // Only an empty SQL editor is filled, so SQL the user typed is kept.
    if (sql->toPlainText().trimmed().isEmpty()) sql->setPlainText(QStringLiteral("select * from ") + Q(table));
  } else if (auto* grid = first.findChild<QTableWidget*>(QStringLiteral("grdTableList"))) {
    // Column 1 holds the table name and column 0 its check box; when no row matches, no check box
    // changes.
    bool found = false;
    for (int r = 0; r < grid->rowCount(); ++r)
      found = found || (grid->item(r, 1) != nullptr && grid->item(r, 1)->text().compare(Q(table), Qt::CaseInsensitive) == 0);
    if (!found) return;
    for (int r = 0; r < grid->rowCount(); ++r) {
      // Every matching row is checked and every other row unchecked, so "Orders" selects "orders"
      // alone.
      const bool on = grid->item(r, 1) != nullptr && grid->item(r, 1)->text().compare(Q(table), Qt::CaseInsensitive) == 0;
      if (QTableWidgetItem* item = grid->item(r, 0)) item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
  }
}

namespace {
// The writers made for the next run send nothing while a dry run is on.
void SetDryRun(bool on) {
  // Without a MongoDB convert factory nothing is set.
  if (TMongoConvertObjectFactory* factory = MongoConvertObjectFactory()) factory->SetDryRun(on);
}
}  // namespace

void TConvertWizard::StartRun(bool dryRun, bool resume) {
  TOutputDlg& run = ConvertPage();
  try {
    // A page value that fails to save keeps the wizard on the summary, with no run started.
    configuration_->FormMapper().ViewsToOptions();
  } catch (const std::exception& e) {
    ReportError(&SummaryPage(), e);
    return;
  }
  ShowPage(static_cast<int>(pages_.size()) - 1);
  run.BeginRun(dryRun);
  // Set before Run, which reads the writers' dry-run setting when it builds the run's settings.
  SetDryRun(dryRun);
  stopAsked_ = false;
  // Run returns false with nothing started; the dry-run setting is undone and the run page leaves
  // its running state.
  if (!execute_->Run(resume)) {
    SetDryRun(false);
    run.EndRun();
    ShowPageMessage(&run, "Can not convert: the source and the MongoDB server must both be logged on.");
    return;
  }
  emit RunningChanged(true);
}

void TConvertWizard::ShowRunOutcome(bool result) {
  TOutputDlg& run = ConvertPage();
  auto* message = run.findChild<QLabel*>(QStringLiteral("lblMessage"));
  const TConvertSessionExecutor& executor = execute_->Executor();
  // Whether the run was a dry run is read back from the run page's dry-run label.
  const bool dryRun = run.DryRunLabel()->isVisible();
  const std::string& failure = execute_->Failure();
  const int refused = executor.RefusedRecords();
  std::string text;
  bool reachedEnd = false;
  // Precedence: a failure to start, then a stop, then a failed result, then success; a success
  // with 1000 rows and 3 refused reads "1000 rows converted; 3 rows refused; see the bad-record
  // file".
  if (!failure.empty()) {
    text = failure;
  } else if (stopAsked_) {
    text = "Stopped: " + std::to_string(executor.TotalRecords()) + " rows converted before the stop.";
  } else if (!result) {
    text = "Failed: see the output below.";
  } else {
    reachedEnd = true;
    const std::string rows = std::to_string(executor.TotalRecords()) + (dryRun ? " rows would be written" : " rows converted");
    const int failedItems = static_cast<int>(executor.FailedItems().size());
    if (refused > 0)
      text = rows + "; " + std::to_string(refused) + " rows refused; see the bad-record file";
    else if (failedItems > 0)
      text = rows + "; " + std::to_string(failedItems) + " of " + std::to_string(executor.ItemCount()) +
             " items failed: see the output below.";
    else
      text = (dryRun ? "Dry run done: " : "Done: ") + rows + ".";
  }
  // A run that went through every row ends at 100 %, refused rows or not.
  if (reachedEnd) {
    auto* bar = run.findChild<QProgressBar*>(QStringLiteral("pbConvert"));
    // A bar with no maximum gets 1, so setting the value to the maximum draws it full.
    if (bar->maximum() <= 0) bar->setMaximum(1);
    bar->setValue(bar->maximum());
    run.findChild<QLabel*>(QStringLiteral("lblPercent"))->setText(QStringLiteral("100 %"));
  }
  message->setText(Q(text));
  message->setToolTip(Q(text));
  // Bad-record files are listed only when rows were refused; otherwise the list is emptied.
  run.ShowBadFiles(refused > 0 ? executor.BadFiles() : std::vector<std::string>{});
  // A dry run wrote nothing to look at.
  if (dryRun) run.ViewButton()->setEnabled(false);
  // A failure to start is also shown as a message on the run page.
  if (!failure.empty()) ShowPageMessage(&run, failure);
}

void TConvertWizard::RunEnded(bool result) {
  // Writers made after this run send again.
  SetDryRun(false);
  // Resume is offered only when the run left a checkpoint file.
  ConvertPage().EndRun(execute_->CanResume());
  ShowRunOutcome(result);
  emit RunningChanged(false);
  // The user asked to close while the run went; it closes now without asking again.
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    closing_ = true;  // the user already answered on closing
    PageClosed();
  }
}

bool TConvertWizard::PageCloseQuery(QWidget* page) {
  // While the wizard itself closes its pages, each close is let through.
  if (closing_) return true;
  // A running conversion always keeps the page open; when the user agrees, the run is stopped and
  // RunEnded closes the wizard after it ends.
  if (Running()) {
    const bool stop = Prompts().Confirm(page, QStringLiteral("Velmora"),
                                        QStringLiteral("A conversion is running. Stop it and close the wizard?"));
    if (stop) {
      closeAfterRun_ = true;
      execute_->Stop();
    }
    return false;
  }
  // When idle, the agent asks about saving unsaved changes.
  return configuration_->Agent().CloseQuery(page);
}

void TConvertWizard::PageClosed() {
  // A second close of an already closed wizard does nothing.
  if (!open_) return;
  const bool was = closing_;
  // Set while the other pages are closed, so their close queries pass; the earlier value is put
  // back afterwards.
  closing_ = true;
  for (auto& page : pages_)
    if (page->isVisible()) page->close();
  closing_ = was;
  open_ = false;
  // Ends the nested loop of Run or OpenSession.
  emit Closed();
}

void TConvertWizard::ViewLastCollection() {
  // The query window over the collection the run wrote (of a many-item run,
  // the last one).
  TMongoObjectFactory* mongo = MongoObjectFactory();
  TConvertSession* ran = execute_->RunSession();
  // The run's copy is preferred, since it holds the collection the run itself pointed at; before
  // any run the session's own destination is used.
  const std::string collection = (ran != nullptr ? *ran : *session_).DestSetOptions().DestOptions().DestName();
  if (mongo == nullptr || collection.empty()) return;
  try {
    ShowQuery(&ConvertPage(), *mongo, Q(FindAllQueryText(collection)));
  } catch (const std::exception& e) {
    ReportError(&ConvertPage(), e);
  }
}

// ---------------------------------------------------------------------------

std::unique_ptr<TConvertUIPackage> T1To1Wizard::NewConvertUIPackage() const {
  std::unique_ptr<TUIPackage> source;
  // A query wizard gets the query source page; every other one-to-one kind gets the table source
  // page.
  if (kind_ == ConvertKind::Query) source = std::make_unique<TQuerySourceUIPackage>();
  else source = std::make_unique<TTableSourceUIPackage>();
  return std::make_unique<TConvertUIPackage>(std::move(source), std::make_unique<TMongoCollectionDestUIPackage>(),
                                             std::make_unique<TPartUIPackage>(), std::make_unique<TPartUIPackage>(),
                                             std::make_unique<TPartUIPackage>(),
                                             std::make_unique<TConvertExecuteUIPackage>());
}

// ---------------------------------------------------------------------------

void TNTo1Wizard::AfterSessionCreated() { session_->DestSetOptions().DestOptions().IsNTo1Flag = true; }

void TNTo1Wizard::SourcePageNext() {
  TDataConvertController& source = configuration_->Controller(TConvertUIPackage::SourceArea);
  try {
    if (!source.Validate()) return;
    source.SaveSessionOptions();
    // The first table stands for the set on the collection page.
    session_->SourceSetOptions().SelectItem(0);
    session_->SourceSetOptions().SourceOptions().ClearColumnSelection();
    // The destination page is refreshed from the newly chosen tables.
    configuration_->Controller(TConvertUIPackage::DestArea).Refresh();
  } catch (const std::exception& e) {
    ReportError(pages_[0].get(), e);
    return;
  }
  ShowPage(destIndex_);
}

std::unique_ptr<TConvertUIPackage> TNTo1Wizard::NewConvertUIPackage() const {
  return std::make_unique<TConvertUIPackage>(
      std::make_unique<TSchemaChoiceUIPackage>(), std::make_unique<TMongoCollectionDestUIPackage>(),
      std::make_unique<TPartUIPackage>(), std::make_unique<TPartUIPackage>(), std::make_unique<TPartUIPackage>(),
      std::make_unique<TBatchConvertUIPackage>());
}

// ---------------------------------------------------------------------------

void TNToNWizard::AfterUIPackageCreated() {
  // Runs before the packages are bound, while the item map page at destIndex_ + 1 already exists.
  ConvertPage().ViewButton()->setText(QStringLiteral("View Last"));
  connect(pages_[static_cast<std::size_t>(destIndex_ + 1)].get(), &TWizardPage::NextClicked, this,
          [this] { ItemMapNext(); });
}

void TNToNWizard::BindUIPackages() {
  TConvertWizard::BindUIPackages();
  package_->Package(TConvertUIPackage::ItemMap).Bind(*pages_[static_cast<std::size_t>(destIndex_ + 1)]);
}

void TNToNWizard::SourcePageNext() {
  TDataConvertController& source = configuration_->Controller(TConvertUIPackage::SourceArea);
  try {
    if (!source.Validate()) return;
    source.SaveSessionOptions();
    session_->SourceSetOptions().SelectItem(0);
    // The key fields offered are the columns of the chosen tables.
    configuration_->Controller(TConvertUIPackage::DestArea).Refresh();
  } catch (const std::exception& e) {
    ReportError(pages_[0].get(), e);
    return;
  }
  ShowPage(destIndex_);
}

void TNToNWizard::DestPageNext() {
  TDataConvertController& dest = configuration_->Controller(TConvertUIPackage::DestArea);
  TDataConvertController& itemMap = configuration_->Controller(TConvertUIPackage::ItemMap);
  try {
    if (!dest.Validate()) return;
    dest.SaveSessionOptions();
    // The map is filled again only when the chosen tables changed.
    const std::vector<std::string> items = session_->SourceSetOptions().ItemNames();
    // The comparison keeps order, so the same tables chosen in another order also rebuild the map.
    if (items != mappedItems_) {
      itemMap.Refresh();
      mappedItems_ = items;
    }
  } catch (const std::exception& e) {
    ReportError(&DestPage(), e);
    return;
  }
  // The many-to-many destination page leads to the item map page, not the summary.
  ShowPage(destIndex_ + 1);
}

void TNToNWizard::ShowForSession() {
  // The map shows what the file says; it is built again only when the tables change.
  mappedItems_ = session_->SourceSetOptions().ItemNames();
  TConvertWizard::ShowForSession();
}

void TNToNWizard::ItemMapNext() {
  TDataConvertController& itemMap = configuration_->Controller(TConvertUIPackage::ItemMap);
  try {
    if (!itemMap.Validate()) return;
    itemMap.SaveSessionOptions();
  } catch (const std::exception& e) {
    ReportError(pages_[static_cast<std::size_t>(destIndex_ + 1)].get(), e);
    return;
  }
  ShowSummary();
}

std::unique_ptr<TConvertUIPackage> TNToNWizard::NewConvertUIPackage() const {
  return std::make_unique<TConvertUIPackage>(
      std::make_unique<TSchemaChoiceUIPackage>(), std::make_unique<TMongoCollectionsContainUIPackage>(),
      std::make_unique<TItemMapUIPackage>(), std::make_unique<TPartUIPackage>(), std::make_unique<TPartUIPackage>(),
      std::make_unique<TBatchConvertUIPackage>());
}

// ---------------------------------------------------------------------------

std::unique_ptr<TConvertWizard> CreateConvertWizard(ConvertKind kind, TSessionManager* manager) {
  std::unique_ptr<TConvertWizard> wizard;
  switch (kind) {
    case ConvertKind::Table:
    case ConvertKind::Query: wizard = std::make_unique<T1To1Wizard>(kind, manager); break;
    case ConvertKind::TablesToOne: wizard = std::make_unique<TNTo1Wizard>(kind, manager); break;
    case ConvertKind::TablesToMany: wizard = std::make_unique<TNToNWizard>(kind, manager); break;
  }
  // Build may throw; the wizard is then freed by its unique_ptr and the error reaches the caller.
  wizard->Build();
  return wizard;
}

std::unique_ptr<TConvertWizard> CreateConvertWizard(const std::string& convertType, TSessionManager* manager) {
  const std::optional<ConvertKind> kind = KindOfConvertType(convertType);
  // An unknown convert type is reported with the text of its convert type options.
  if (!kind)
    throw ESessionFactoryError("TConvertSessionObjectFactory.NewConvertUIPackage Error ConvertTypeOptions: " +
                               TConvertTypeOptions::FromConvertType(convertType)->ToText());
  return CreateConvertWizard(*kind, manager);
}

}  // namespace velmora

namespace velmora {

namespace {

// Runs a wizard over the main window; the window's actions stay off while a
// conversion runs (they use the connections the run is using).
void RunOver(QWidget* parent, TConvertWizard& wizard, const std::function<void()>& run) {
  wizard.SetApplicationModal(true);
  // The title shown is the parent's top-level window; with no parent no title changes.
  wizard.ExecuteController().SetTitleWindow(parent == nullptr ? nullptr : parent->window());
  // Held by reference in the lambda below; it only has to last while run() blocks in the wizard's
  // nested loop.
  std::vector<std::pair<QPointer<QAction>, bool>> saved;
  QObject::connect(&wizard, &TConvertWizard::RunningChanged, &wizard, [parent, &saved](bool running) {
    if (parent == nullptr) return;
    if (running) {
      saved.clear();
      for (QAction* action : parent->findChildren<QAction*>()) {
        // The exit action stays on during a run.
        if (action->objectName() == QStringLiteral("actExit")) continue;
        // Each action's earlier state is kept, so an action that was already off stays off
        // afterwards.
        saved.emplace_back(action, action->isEnabled());
        action->setEnabled(false);
      }
    } else {
      for (auto& [action, enabled] : saved)
        if (action) action->setEnabled(enabled);
      saved.clear();
      // The MongoDB tree shows the collections the run made (the main window's
      // slot or invokable RefreshMongoTree; nothing happens without one).
      QMetaObject::invokeMethod(parent, "RefreshMongoTree", Qt::QueuedConnection);
    }
  });
  run();
}

}  // namespace

void InstallConvertWizardHooks(TSessionManager* manager) {
  WindowHooks& hooks = TheWindowHooks();
  hooks.RunWizard = [manager](QWidget* parent, const std::string& convertType, const std::string& table) {
    try {
      std::unique_ptr<TConvertWizard> wizard = CreateConvertWizard(convertType, manager);
      // The named table is chosen on the source page before the wizard opens.
      wizard->ChooseSourceTable(table);
      RunOver(parent, *wizard, [&] { wizard->Run(); });
    } catch (const std::exception& e) {
      // Errors in building or running the wizard are shown over the parent window instead of
      // propagating.
      ShowPageMessage(parent, e.what());
    }
  };
  hooks.OpenSession = [manager](QWidget* parent, const std::string& convertType, const std::string& fileName) {
    try {
      std::unique_ptr<TConvertWizard> wizard = CreateConvertWizard(convertType, manager);
      RunOver(parent, *wizard, [&] { wizard->OpenSession(fileName); });
    } catch (const std::exception& e) {
      ShowPageMessage(parent, e.what());
    }
  };
}

}  // namespace velmora
