#include "app/convert_session_cmd_handler.h"

#include <csignal>
#include <memory>
#include <stdexcept>

#include "app/cmd_line_log.h"
#include "app/cmd_line_outputers.h"
#include "engine/session_executor.h"
#include "platform/interrupt.h"
#include "session/session_object_factory.h"
#include "session/task_session.h"

namespace velmora {

namespace {

extern "C" void OnStopSignal(int) { RequestInterrupt(); }

// Installs the stop handlers for the scope of a run and puts the previous
// ones back. A second signal after the first ends the process as usual.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// The item's name on one short line: its table, or the start of its query.
std::string ProgressItemName(TConvertSessionExecutor& executor) {
  std::string name = executor.ReportedItemTableName();
  if (name.empty()) name = executor.ReportedItemSourceText();
  std::string line;
  for (const char c : name) {
    const bool blank = c == '\r' || c == '\n' || c == '\t' || c == ' ';
    if (blank && (line.empty() || line.back() == ' ')) continue;
    line += blank ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  constexpr size_t kMax = 48;
  if (line.size() > kMax) {
    size_t cut = kMax - 3;
    // Never cut inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line = line.substr(0, cut) + "...";
  }
  return line;
}

}  // namespace

bool CmdLineStopRequested() { return InterruptRequested(); }
void RequestCmdLineStop() { RequestInterrupt(); }
void ClearCmdLineStop() { ClearInterrupt(); }

TConvertSessionCmdHandler::TConvertSessionCmdHandler(TConvertSessionObjectFactory& factory,
                                                     const RunContext& context, CmdLineLogFile& log,
                                                     std::FILE* progress)
    : factory_(factory), context_(context), log_(log), progress_(progress) {}

TExitCode TConvertSessionCmdHandler::Run(const std::string& sessionFile, const std::string& logFile) {
  (void)logFile;  // the outputer writes through the run's log file, which has this name
  std::unique_ptr<TTaskSession> session = factory_.CreateSession(sessionFile);
  if (!session) throw std::runtime_error("Cast Error: TTaskSession to ExecutableSession, Real type: nil");
  const TExitCode code = Run(*session);
  session.reset();
  return code;
}

TExitCode TConvertSessionCmdHandler::Run(TTaskSession& session) {
  auto* executable = dynamic_cast<ExecutableSession*>(&session);
  if (executable == nullptr) {
    throw std::runtime_error("Cast Error: TTaskSession to ExecutableSession, Real type: " + session.ClassName());
  }
  auto outputer = std::make_unique<TCmdLineConvertOutputer>(log_, progress_);
  TCmdLineItemResults results;
  auto executor = std::make_unique<TConvertSessionExecutor>();
  // "[2/4] ORDERS" in sessions of several items.
  outputer->SetItemNamer([executor = executor.get(), &results] {
    std::string name = ProgressItemName(*executor);
    if (results.ItemCount() > 1) {
      name = "[" + std::to_string(results.Items().size() + 1) + "/" + std::to_string(results.ItemCount()) + "] " + name;
    }
    return name;
  });

  RunOptions options;
  options.Resume = resume_;
  options.LogFile = logFile_;
  options.SessionFile = sessionFile_;
  options.Executor = executor.get();
  options.Items = &results;
  // Called by every item running; the first to see the request stops them all.
  options.MessagePump = [executor = executor.get()] {
    if (CmdLineStopRequested() && !executor->Converter().IsStopped()) executor->Stop();
  };

  bool ok = false;
  bool stopped = false;
  {
    ClearCmdLineStop();
    const StopSignals signals;
    ok = RunSession(context_, *executable, options, *outputer).WentThrough;
    stopped = CmdLineStopRequested();
    ClearCmdLineStop();
  }
  outputer->FinishLine();

  TExitCode code = TExitCode::Success;
  if (!ok || results.Count("Failed") > 0) {
    code = TExitCode::Failure;
  } else {
    const int ran = static_cast<int>(results.Items().size());
    if (results.Count("Partly") > 0 || stopped || ran < results.ItemCount()) code = TExitCode::Partial;
  }
  executor.reset();
  outputer.reset();
  return code;
}

}  // namespace velmora
