/*
 * Runs a conversion on a worker thread while the GUI thread draws its progress. Outputers on the
 * worker write lines and monitor snapshots into TRunRelay under its mutex. Wake limits how often a
 * queued Deliver is sent, and a 250 ms timer delivers whatever a dropped wake left behind.
 * TRunTitle mirrors the row and item snapshots in a window title between Begin and End. The
 * controller captures the session as INI text, starts the worker on a copy made from it, and the
 * worker queues Done back to the GUI thread, which joins it, draws the last batch and emits
 * Finished.
 */
#include "ui/convert_run.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>

#include <filesystem>
#include <system_error>

#include "app/run_session.h"
#include "engine/mongo_convert_object_factory.h"
#include "engine/session_executor.h"
#include "mongo/mongo_logon.h"
#include "platform/ini_file.h"
#include "session/convert_session.h"
#include "session/db_source_options.h"
#include "session/session_object_factory.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "ui/ui_package.h"

namespace velmora {

// Run writes this as the first output line of a dry run, before "Converting...".
const char* const kDryRunNote = "Dry run: nothing was written";

namespace {
// Minimum gap between two queued wakes, so at most about ten per second; a change that comes
// sooner is drawn by the fallback timer or by the next wake past the gap.
constexpr auto kWakeInterval = std::chrono::milliseconds(100);
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

// Called by Post under the relay's lock, on the thread that changed the monitor, so the copy is
// never read half-written by Deliver.
TProgressSnapshot TProgressSnapshot::Of(const TGUIProgressMonitor& monitor) {
  return {monitor.BarMax, monitor.BarPosition, monitor.StatusText, monitor.PercentText, monitor.ErrorText};
}

void TProgressControls::Show(const TProgressSnapshot& s) const {
  // Each control is skipped when unset or, being a QPointer, when its widget has been destroyed.
  if (Bar) {
    // A negative maximum is drawn as 0 and the position is clamped to [0, max]: BarMax 100 with
    // BarPosition 130 shows 100; BarMax -1 with position 5 shows 0 of 0.
    Bar->setMaximum(std::max(s.BarMax, 0));
    Bar->setValue(std::min(std::max(s.BarPosition, 0), std::max(s.BarMax, 0)));
  }
  if (Status) {
    Status->setText(Q(s.StatusText));
    Status->setToolTip(Q(s.StatusText));
  }
  if (Percent) Percent->setText(Q(s.PercentText));
  if (Error) {
    Error->setText(Q(s.ErrorText));
    Error->setToolTip(Q(s.ErrorText));
  }
}

// ---------------------------------------------------------------------------

TRunRelay::TRunRelay(QObject* parent) : QObject(parent) {
  // A burst of rows that ends just after a wake is drawn by the fallback.
  fallback_.setInterval(250);
  // The timer lives as long as the relay; Deliver returns early when nothing has gathered, so idle
  // ticks draw nothing and are not counted.
  connect(&fallback_, &QTimer::timeout, this, &TRunRelay::Deliver);
  fallback_.start();
}

void TRunRelay::Clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    // Lines not yet drawn are dropped here, and the flag makes Deliver empty the memo before it
    // appends any line added after this call.
    clear_ = true;
  }
  Wake();
}

void TRunRelay::AddLine(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  Wake();
}

void TRunRelay::Post(Display display, const TGUIProgressMonitor& monitor) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the latest snapshot of each display is kept; snapshots posted between two deliveries
    // overwrite each other, and the flag tells Deliver to draw it.
    snapshots_[display] = TProgressSnapshot::Of(monitor);
    dirty_[display] = true;
  }
  Wake();
}

// Two gates: under the lock, a wake within kWakeInterval of the last one is dropped; then posted_
// allows only one queued Deliver at a time. Changes at 0, 30 and 80 ms queue one call; the data
// from 30 and 80 ms waits for a change at 100 ms or later, or for the fallback tick.
void TRunRelay::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastWake_ < kWakeInterval) return;
    lastWake_ = now;
  }
  // exchange returns the earlier value, so when a call is already queued nothing more is sent;
  // Deliver clears the flag.
  if (posted_.exchange(true)) return;
  // Queued, so Deliver runs on the relay's own thread even when Wake is called from the worker.
  QMetaObject::invokeMethod(this, &TRunRelay::Deliver, Qt::QueuedConnection);
}

void TRunRelay::Deliver() {
  // Cleared before the data is taken, so a wake arriving during this call can queue another, and
  // that call draws what was added after the swap below.
  posted_ = false;
  std::vector<std::string> lines;
  bool clear = false;
  TProgressSnapshot snapshots[2];
  bool dirty[2];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is held only while the pending data is moved out; the widgets are drawn after it is
    // released.
    lines.swap(lines_);
    clear = clear_;
    clear_ = false;
    for (int i = 0; i < 2; ++i) {
      dirty[i] = dirty_[i];
      dirty_[i] = false;
      // Each flag is set on every pass of the loop; a snapshot is copied only when its display
      // changed.
      if (dirty[i]) snapshots[i] = snapshots_[i];
    }
  }
  // With nothing new, no delivery is counted and Delivered is not emitted.
  if (!clear && lines.empty() && !dirty[0] && !dirty[1]) return;
  ++deliveries_;
  for (int i = 0; i < 2; ++i)
    if (dirty[i]) shown_[i] = snapshots[i];
  if (memo_) {
    // Clearing comes before appending, so lines added after a Clear in the same batch stay in the
    // memo.
    if (clear) memo_->clear();
    for (const std::string& line : lines) memo_->appendPlainText(Q(line));
    // Scrolls to the end only when lines were appended.
    if (!lines.empty()) memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
  }
  for (int i = 0; i < 2; ++i)
    if (dirty[i]) controls_[i].Show(snapshots[i]);
  emit Delivered();
}

// ---------------------------------------------------------------------------

QString TRunTitle::Text(const TProgressSnapshot& rows, const TProgressSnapshot* items, const QString& title) {
  // Example: PercentText "42 %" with items "40 %" and title "Main" gives "Converting 42 % (all: 40
  // %) - Main"; with no percent and BarPosition 1200 it gives "Converting 1200 rows"; an empty
  // title drops the " - " part.
  QString text = QStringLiteral("Converting");
  if (!rows.PercentText.empty())
    text += QLatin1Char(' ') + Q(rows.PercentText);
  else if (rows.BarPosition > 0)
    text += QLatin1Char(' ') + QString::number(rows.BarPosition) + QStringLiteral(" rows");
  if (items != nullptr && !items->PercentText.empty()) text += QStringLiteral(" (all: ") + Q(items->PercentText) + ")";
  return title.isEmpty() ? text : text + QStringLiteral(" - ") + title;
}

void TRunTitle::Begin(QWidget* window) {
  // Restores any earlier window first, so calling Begin twice never saves a "Converting" title as
  // the one to restore.
  End();
  window_ = window;
  // With no window the title stays inactive, and Show and Stopped do nothing.
  if (window_ == nullptr) return;
  saved_ = window_->windowTitle();
  active_ = true;
  stopped_ = false;
  window_->setWindowTitle(Text({}, nullptr, saved_));
}

void TRunTitle::Show(const TProgressSnapshot& rows, const TProgressSnapshot* items) {
  // After Stopped, progress no longer replaces the stop title; only End takes it away.
  if (!active_ || stopped_ || window_ == nullptr) return;
  window_->setWindowTitle(Text(rows, items, saved_));
}

void TRunTitle::Stopped() {
  if (!active_ || window_ == nullptr) return;
  stopped_ = true;
  window_->setWindowTitle(QStringLiteral("VelmoraConvert Stop"));
}

void TRunTitle::End() {
  // The saved title is put back only when Begin took one and the window still exists.
  if (active_ && window_ != nullptr) window_->setWindowTitle(saved_);
  active_ = false;
  stopped_ = false;
  window_ = nullptr;
}

// ---------------------------------------------------------------------------

TConvertSessionExecuteController::TConvertSessionExecuteController(TConvertSession& session, QObject* parent)
    : QObject(parent), session_(session), relay_(std::make_unique<TRunRelay>()) {
  // The outputer writes its lines into the relay; the controller owns both, so the callbacks below
  // may hold this.
  outputer_ = std::make_unique<TProgressConvertOutputer>(relay_.get());
  // Runs on whatever thread changes the rows monitor, normally the worker; Post copies the monitor
  // under the relay's lock.
  outputer_->Monitor().OnChanged = [this] { relay_->Post(TRunRelay::Rows, outputer_->Monitor()); };
  executor_ = std::make_unique<TConvertSessionExecutor>();
  // Set before any run, so that a Stop is reported even before the run's thread starts.
  executor_->SetOutputer(*outputer_);
  // The title follows only the snapshots already drawn, and only while running; hasItems_ is read
  // at each call, so the value set later by the derived constructor counts.
  connect(relay_.get(), &TRunRelay::Delivered, this, [this] {
    if (!running_) return;
    title_.Show(relay_->Shown(TRunRelay::Rows), hasItems_ ? &relay_->Shown(TRunRelay::Items) : nullptr);
  });
}

// The worker uses the outputer, the executor and the run session, so it is stopped and joined
// before those members are destroyed.
TConvertSessionExecuteController::~TConvertSessionExecuteController() { StopAndWait(); }

void TConvertSessionExecuteController::StopAndWait() {
  // Nothing to do when no worker was started or Done has already joined it.
  if (!worker_.joinable()) return;
  executor_->Stop();
  worker_.join();
  title_.End();
}

void TConvertSessionExecuteController::Bind(TUIPackage& package) {
  // Controls are looked up by object name on the run page; Show skips any that come back null.
  relay_->SetMemo(package.Control<QPlainTextEdit>("memOutput"));
  relay_->SetControls(TRunRelay::Rows, {package.Control<QProgressBar>("pbConvert"), package.Control<QLabel>("lblMessage"),
                                        package.Control<QLabel>("lblPercent"), package.Control<QLabel>("lblNotify")});
}

std::string TConvertSessionExecuteController::CheckpointPath() const {
  // The window's runs keep their checkpoint beside the log file only.
  return RunCheckpointPath(false, session_.MiscOptions().LogFile, std::string());
}

bool TConvertSessionExecuteController::CanResume() const {
  const std::string path = CheckpointPath();
  std::error_code ec;
  // An empty path gives false without touching the filesystem; the error_code overload turns a
  // missing or unreadable path into false rather than an exception.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

namespace {

// Whether both sides answer, checked on the run's thread: the source is opened
// again when it was closed; the MongoDB server must answer a ping within its
// connect time-out (a server that takes connections and answers nothing would
// otherwise hold the run for the whole reply time-out). Empty when both do;
// otherwise what to tell the user.
std::string CheckBothSides(TDBObjectFactory& source, TMongoObjectFactory& mongo) {
  if (!source.Logon().EnsureConnected())
    return "Can not convert: the source database is not open; log on to the source again.";
  TMongoConnection& connection = mongo.Connection();
  if (!connection.IsOpen()) return "Can not convert: the MongoDB server is not logged on.";
  TMongoClient& client = connection.Client();
  // Read before switching time-outs; the message rounds up to whole seconds, so 2500 ms reads "3
  // s".
  const int waited = client.Options().ConnectTimeoutMs;
  client.UseConnectTimeout();
  const bool answered = connection.Ping();
  // The reply time-out is put back only when the connection survived the ping.
  if (connection.IsOpen() && client.Connected()) client.UseReplyTimeout();
  if (answered) return {};
  return "Can not convert: the MongoDB server " + connection.Description() + " did not answer within " +
         std::to_string((waited + 999) / 1000) + " s. Log on to it again when it is back.";
}

}  // namespace

bool TConvertSessionExecuteController::Run(bool resume) {
  // A second Run while one is going changes nothing.
  if (running_) return false;
  // The run works on the sides the window has logged on to.
  RunContext context{SourceDBObjectFactory(), SourceDBConvertObjectFactory(), MongoObjectFactory(),
                     MongoConvertObjectFactory(), {}};
  if (context.Source == nullptr || context.Mongo == nullptr) return false;
  // The wizard's last page chose between a run and a dry run.
  context.Settings.DryRun = context.Writers != nullptr && context.Writers->DryRun();
  if (context.Writers != nullptr) context.Settings.InsertWorkers = context.Writers->InsertWorkers();
  RunOptions options;
  options.Resume = resume;
  options.LogFile = session_.MiscOptions().LogFile;
  options.Executor = executor_.get();
  options.Items = items_;
  outputer_->SetLogFile(session_.MiscOptions().LogFile);
  // The relay's Clear empties the run log before the notes of this run are written.
  outputer_->Clear();
  if (context.Settings.DryRun) outputer_->Output(kDryRunNote);
  outputer_->Output("Converting...");
  // The run works on a copy of the session: what it changes while it runs (the
  // item it points at, the field maps of new collections) never reaches the
  // pages or the session file.
  auto ini = std::make_shared<IniFile>();
  // The pages' values are captured here on the GUI thread, before the worker starts, and reach the
  // worker only as this INI text.
  session_.WriteToIni(*ini);
  const std::string extension = "." + session_.DefaultExt();
  const std::string fileName = session_.FileName();
  // A Stop pressed from here on ends this run, even before its first row.
  executor_->BeginRun();
  running_ = true;
  // RunSession() returns null while running, so the previous copy can be dropped here.
  failure_.clear();
  runSession_.reset();
  title_.Begin(titleWindow_);
  // Everything the worker needs apart from the controller's members is captured by value; the INI
  // is shared, not copied.
  worker_ = std::thread([this, context, options, ini, extension, fileName] {
    bool result = false;
    std::string failure;
    try {
      failure = CheckBothSides(*context.Source, *context.Mongo);
      if (failure.empty()) {
        std::unique_ptr<TTaskSession> copy = session_.NewEmpty();
        copy->LoadFromIni(*ini, extension);
        copy->SetFileName(fileName);
        auto* typed = dynamic_cast<TConvertSession*>(copy.get());
        if (typed == nullptr) throw std::runtime_error("Cast Error: TTaskSession to TConvertSession");
        // Ownership passes to runSession_ only after the cast succeeded; a failed cast frees the
        // copy and is caught below as a failure.
        copy.release();
        runSession_.reset(typed);
        result = velmora::RunSession(context, *runSession_, options, *outputer_).WentThrough;
      }
    } catch (const std::exception& e) {
      // Any exception becomes the failure text, and the result stays false.
      failure = e.what();
    }
    if (!failure.empty()) outputer_->Output(failure);
    // Queued to the controller's thread, so failure_ and Done are only touched on the GUI thread.
    QMetaObject::invokeMethod(
        this, [this, result, failure] {
          failure_ = failure;
          Done(result);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void TConvertSessionExecuteController::Done(bool result) {
  // The worker has posted this call as its last step; join waits for the thread to finish.
  if (worker_.joinable()) worker_.join();
  running_ = false;
  lastResult_ = result;
  // A direct call draws the lines and snapshots held back by the wake gate before Finished is
  // emitted.
  relay_->Deliver();
  // The title is restored before Finished, so handlers see the window's own title.
  title_.End();
  emit Finished(result);
}

void TConvertSessionExecuteController::Stop() {
  // Ignored when idle; the run itself ends whenever the executor next reads its stop flag.
  if (!running_) return;
  executor_->Stop();
  title_.Stopped();
}

// ---------------------------------------------------------------------------

TNItemConvertSessionExecuteController::TNItemConvertSessionExecuteController(TConvertSession& session,
                                                                             QObject* parent)
    : TConvertSessionExecuteController(session, parent) {
  // Item progress goes through its own outputer and monitor into the relay's Items display.
  batchOutputer_ = std::make_unique<TProgressBatchOutputer>(ItemSetNoun(session.ConvertTypeOptions().SourceType));
  hasItems_ = true;
  batchOutputer_->Monitor().OnChanged = [this] { relay_->Post(TRunRelay::Items, batchOutputer_->Monitor()); };
  // Run passes this pointer in RunOptions; the derived class owns the outputer.
  items_ = batchOutputer_.get();
}

TNItemConvertSessionExecuteController::~TNItemConvertSessionExecuteController() {
  // The worker must be gone before the batch outputer it writes to.
  StopAndWait();
}

void TNItemConvertSessionExecuteController::Bind(TUIPackage& package) {
  TConvertSessionExecuteController::Bind(package);
  // The base binding of the rows display comes first; this adds the batch controls for the items
  // display.
  relay_->SetControls(TRunRelay::Items,
                      {package.Control<QProgressBar>("pbBatch"), package.Control<QLabel>("lblBatchMessage"),
                       package.Control<QLabel>("lblBatchPercent"), package.Control<QLabel>("lblBatchNotify")});
}

}  // namespace velmora
