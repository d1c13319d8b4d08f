#include "app/source_to_mongo.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>

#include "app/logon_batch_file_creator.h"
#include "app/source_to_mongo_cmd_line_processor.h"
#include "app/startup.h"
#include "engine/db_convert_object_factory.h"
#include "engine/mongo_convert_object_factory.h"
#include "log/debug_log.h"
#include "log/log.h"
#include "log/log_appender.h"
#include "mongo/bson_document.h"
#include "mongo/mongo_logon.h"
#include "platform/folders.h"
#include "platform/process_values.h"
#include "session/db_source_options.h"
#include "session/session_manager.h"
#include "session/session_object_factory.h"
#include "session/task_session.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"

namespace velmora {

namespace {

TSourceToMongo* g_instance = nullptr;

struct CommandLine {
  std::vector<std::string> arguments;
  std::string executable;
};

CommandLine& TheCommandLine() {
  static CommandLine commandLine;
  return commandLine;
}

std::mutex& RunnerMutex() {
  static std::mutex m;
  return m;
}
TSourceToMongo::WindowRunner& Runner() {
  static TSourceToMongo::WindowRunner runner;
  return runner;
}

std::unique_ptr<TSourceToMongo>& OwnedInstance() {
  static std::unique_ptr<TSourceToMongo> instance;
  return instance;
}

// The operating system, its language and decimal separator.
std::string OperatingSystemInfo() {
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

}  // namespace

void TSourceToMongo::SetCommandLine(std::vector<std::string> arguments, std::string executable) {
  TheCommandLine() = {std::move(arguments), std::move(executable)};
}

const std::vector<std::string>& TSourceToMongo::Arguments() { return TheCommandLine().arguments; }

TSourceToMongo& TSourceToMongo::GetInstance() {
  auto& instance = OwnedInstance();
  if (!instance) {
    RunStaticStartup();
    // A second application object (one made elsewhere) refuses itself.
    std::unique_ptr<TSourceToMongo> created(new TSourceToMongo());
    try {
      created->Create();
    } catch (...) {
      created->Destroy();
      throw;
    }
    instance = std::move(created);
  }
  return *instance;
}

void TSourceToMongo::FreeInstance() {
  auto& instance = OwnedInstance();
  if (!instance) return;
  instance->Destroy();
  instance.reset();
}

TSourceToMongo& TSourceToMongo::GetSourceToMongo() {
  if (g_instance == nullptr) throw std::runtime_error("TSourceToMongo not create.");
  return *g_instance;
}

TSourceToMongo* TSourceToMongo::Instance() { return g_instance; }

std::string TSourceToMongo::AppNameOf(const std::string& executable) {
  std::string name = std::filesystem::path(executable).filename().string();
  if (const auto pos = name.find(".exe"); pos != std::string::npos) name.erase(pos, 4);
  return name;
}

std::string TSourceToMongo::SourceTypeAlias(const std::string& prefix) {
  if (prefix == "My") return "Mysql";
  if (prefix == "Ora") return "Oracle";
  if (prefix == "PG") return "Postgres";
  if (prefix == "Sql") return "MsSql";
  if (prefix == "Mdb") return "Access";
  return prefix;
}

std::string TSourceToMongo::SourceTypeName() { return SourceTypeAlias("Dbf"); }

TSourceToMongo::TSourceToMongo() {
  // A second application object is refused silently.
  if (g_instance != nullptr) throw EAbort();
  appName_ = AppNameOf(TheCommandLine().executable);
  if (appName_.empty()) appName_ = "velmora";
  g_instance = this;
}

TSourceToMongo::~TSourceToMongo() {
  // Destroy() has normally run; this only covers an object that was never
  // fully created.
  if (sessionObjectFactory_ && velmora::SessionObjectFactory() == sessionObjectFactory_.get())
    velmora::SetSessionObjectFactory(nullptr);
  StopWindowLogging();
  if (g_instance == this) g_instance = nullptr;
}

void TSourceToMongo::Create() {
  sessionObjectFactory_ = std::make_unique<TConvertSessionObjectFactory>();
  CreateObjectFactories();
  velmora::SetSessionObjectFactory(sessionObjectFactory_.get());
  // Dates are read as the source gives them, not as ISO texts.
  SetDateTimeAsIsoText(false);
  logonBatchFileCreator_ = std::make_shared<TLogonBatchFileCreator>(GetSourceLogonOption(), GetDestLogonOption());
  sessionManager_ = std::make_unique<TSessionManager>();
}

void TSourceToMongo::Destroy() {
  if (velmora::SessionObjectFactory() == sessionObjectFactory_.get()) velmora::SetSessionObjectFactory(nullptr);
  sessionObjectFactory_.reset();
  FreeObjectFactories();
  sessionManager_.reset();
  logonBatchFileCreator_.reset();
}

void TSourceToMongo::CreateObjectFactories() {
  // The source database, MongoDB and converter factories are created here, in
  // that order, for the source type SourceTypeName(); the converters are then
  // given the connections of the logons. A slot that this build does not fill
  // stays empty.
  TDBObjectFactory::RegisterClasses();
  dbObjectFactory_ = std::make_shared<TDBObjectFactory>(SourceTypeName());
  mongoObjectFactory_ = std::make_shared<TMongoObjectFactory>();
  dbConvertObjectFactory_ = std::make_shared<TDBConvertObjectFactory>();
  dbConvertObjectFactory_->SetConnection(dbObjectFactory_->Connection());
  mongoConvertObjectFactory_ = std::make_shared<TMongoConvertObjectFactory>();
  mongoConvertObjectFactory_->SetConnection(mongoObjectFactory_->Connection());
  SetMongoObjectFactory(mongoObjectFactory_.get());
  SetMongoConvertObjectFactory(mongoConvertObjectFactory_.get());
  SetSourceObjectFactories(dbObjectFactory_.get(), dbConvertObjectFactory_.get());
}

void TSourceToMongo::FreeObjectFactories() {
  SetSourceObjectFactories(nullptr, nullptr);
  SetMongoConvertObjectFactory(nullptr);
  SetMongoObjectFactory(nullptr);
  mongoConvertObjectFactory_.reset();
  dbConvertObjectFactory_.reset();
  mongoObjectFactory_.reset();
  dbObjectFactory_.reset();
}

TLogonOption* TSourceToMongo::GetSourceLogonOption() const {
  return dbObjectFactory_ ? &dbObjectFactory_->Logon().Option() : nullptr;
}
TLogonOption* TSourceToMongo::GetDestLogonOption() const {
  return mongoObjectFactory_ ? &mongoObjectFactory_->Logon().Option() : nullptr;
}

bool TSourceToMongo::IsCommandLineMode() const { return !TheCommandLine().arguments.empty(); }

TExitCode TSourceToMongo::Run() {
  TLog::GetLogger("Global").Debug("Start " + appName_);
  SetProgressStepCap(1000);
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

void TSourceToMongo::StartWindowLogging() {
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

void TSourceToMongo::StopWindowLogging() {
  if (exceptionLogAppender_) {
    TLog::GetLogger("Global").RemoveAppender(*exceptionLogAppender_);
    exceptionLogAppender_.reset();
  }
  TExceptionStat::Destroy();
}

void TSourceToMongo::HandleException(const std::string& message) {
  try {
    TLog::GetLogger("Global").Error(message);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora: %s (%s)\n", message.c_str(), e.what());
  }
  if (WindowMode()) TExceptionStat::ReportIfErrors(message);
  TExceptionStat::Clear();
}

TExitCode TSourceToMongo::RunCommandLine() {
  TSourceToMongoCmdLineProcessor processor(SessionObjectFactory(), dbObjectFactory_.get(), mongoObjectFactory_.get(),
                                           dbConvertObjectFactory_.get(), mongoConvertObjectFactory_.get());
  processor.SetProgramName(AppName());
  processor.Execute(Arguments());
  return processor.ExitCode();
}

void TSourceToMongo::SetWindowRunner(WindowRunner runner) {
  std::lock_guard<std::mutex> guard(RunnerMutex());
  Runner() = std::move(runner);
}

bool TSourceToMongo::HasWindow() const {
  std::lock_guard<std::mutex> guard(RunnerMutex());
  return static_cast<bool>(Runner());
}

TExitCode TSourceToMongo::RunWindow() {
  WindowRunner runner;
  {
    std::lock_guard<std::mutex> guard(RunnerMutex());
    runner = Runner();
  }
  if (!runner) return TExitCode::Usage;
  return runner(*this);
}

std::string TSourceToMongo::GetSystemInfo() const {
  std::string info = OperatingSystemInfo();
  if (dbObjectFactory_ && dbObjectFactory_->Connection().Connected())
    info += "\r\nSource DB Version: " + dbObjectFactory_->Connection().ServerVersion();
  if (mongoObjectFactory_ && mongoObjectFactory_->Connection().IsOpen()) {
    try {
      auto command = TBSONDocument::Create();
      command->Set_Item("buildInfo", int32_t{1});
      const TBSONDocumentRef reply = mongoObjectFactory_->Connection().RunCommand(command);
      const TBSONValue& version = reply->Get_Item("version");
      if (version.Kind() == TBSONKind::Text) info += "\r\nDest DB Version: " + version.AsText();
    } catch (const std::exception& e) {
      TLog::GetLogger("Global").Debug(std::string("GetSystemInfo: ") + e.what());
    }
  }
  return info;
}

}  // namespace velmora
