#include "app/app.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "log/debug_log.h"
#include "log/log.h"
#include "log/log_appender.h"
#include "platform/folders.h"
#include "platform/process_values.h"

namespace velmora {

namespace {

TApp* g_instance = nullptr;

struct CommandLine {
  std::vector<std::string> arguments;
  std::string executable;
};

CommandLine& TheCommandLine() {
  static CommandLine commandLine;
  return commandLine;
}

}  // namespace

void TApp::SetCommandLine(std::vector<std::string> arguments, std::string executable) {
  TheCommandLine() = {std::move(arguments), std::move(executable)};
}

const std::vector<std::string>& TApp::Arguments() { return TheCommandLine().arguments; }

TApp& TApp::GetInstance() {
  if (g_instance == nullptr) throw std::runtime_error("TApp not create.");
  return *g_instance;
}

TApp* TApp::Instance() { return g_instance; }

std::string TApp::AppNameOf(const std::string& executable) {
  std::string name = std::filesystem::path(executable).filename().string();
  if (const auto pos = name.find(".exe"); pos != std::string::npos) name.erase(pos, 4);
  return name;
}

TApp::TApp() {
  // A second application object is refused silently.
  if (g_instance != nullptr) throw EAbort();
  appName_ = AppNameOf(TheCommandLine().executable);
  if (appName_.empty()) appName_ = "velmora";
  g_instance = this;
}

TApp::~TApp() {
  StopWindowLogging();
  if (g_instance == this) g_instance = nullptr;
}

bool TApp::IsCommandLineMode() const { return !TheCommandLine().arguments.empty(); }

TExitCode TApp::Run() {
  TLog::GetLogger("Global").Debug("Start " + appName_);
  Initialize();
  if (IsCommandLineMode()) {
    try {
      return RunCommandLine();
    } catch (const std::exception& e) {
      // The run's own log may be the file that failed; say it where it is seen.
      TLog::GetLogger("Global").Debug(e.what());
      std::fprintf(stderr, "velmora: %s\n", e.what());
      return TExitCode::Failure;
    }
  }
  if (!HasWindow()) {
    std::fputs(
        "velmora: this build has no window; run it with command-line arguments "
        "(session=<file> logfile=<file>)\n",
        stderr);
    return TExitCode::Usage;
  }
  SetWindowMode(true);
  StartWindowLogging();
  TExitCode code = TExitCode::Failure;
  try {
    code = RunWindow();
  } catch (...) {
    StopWindowLogging();
    SetWindowMode(false);
    throw;
  }
  StopWindowLogging();
  SetWindowMode(false);
  return code;
}

void TApp::StartWindowLogging() {
  if (exceptionLogAppender_) return;
  std::filesystem::path file;
  try {
    file = AppDataFolder(appName_) / "exception.log";
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Debug(e.what());
  }
  exceptionLogAppender_ = std::make_unique<TFileLogAppender>(file, TLogLevel::Error);
  TLog::GetLogger("Global").AddAppender(*exceptionLogAppender_);
  TExceptionStat::Create();
}

void TApp::StopWindowLogging() {
  if (exceptionLogAppender_) {
    TLog::GetLogger("Global").RemoveAppender(*exceptionLogAppender_);
    exceptionLogAppender_.reset();
  }
  TExceptionStat::Destroy();
}

void TApp::HandleException(const std::string& message) {
  try {
    TLog::GetLogger("Global").Error(message);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora: %s (%s)\n", message.c_str(), e.what());
  }
  if (WindowMode()) TExceptionStat::ReportIfErrors(message);
  TExceptionStat::Clear();
}

std::string TApp::GetSystemInfo() const {
  std::string info;
  utsname u{};
  if (uname(&u) == 0)
    info = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
  else
    info = "Linux";
  const char* lang = std::getenv("LC_ALL");
  if (lang == nullptr || *lang == '\0') lang = std::getenv("LANG");
  info += "\r\nSystem Language: ";
  info += (lang != nullptr && *lang != '\0') ? lang : "C";
  std::string separator = ".";
  if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
    if (const char* radix = nl_langinfo_l(RADIXCHAR, loc); radix != nullptr && *radix != '\0') separator = radix;
    freelocale(loc);
  }
  info += "\r\nSystem Decimal Separator: " + separator;
  return info;
}

void TDataApp::Initialize() { SetProgressStepCap(1000); }

}  // namespace velmora
