#include "app/source_to_mongo.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/command_line_args.h"
#include "app/startup.h"
#include "app/version.h"
#include "engine/mongo_convert_object_factory.h"
#include "mongo/mongo_logon.h"
#include "log/log.h"
#include "log/log_appender.h"
#include "session/session_object_factory.h"
#include "session/source_to_mongo_session_object_factory.h"
#include "session/task_session.h"

namespace velmora {

namespace {

std::mutex& RunnerMutex() {
  static std::mutex m;
  return m;
}
TSourceToMongo::WindowRunner& Runner() {
  static TSourceToMongo::WindowRunner runner;
  return runner;
}

std::unique_ptr<TVelmora>& VelmoraInstance() {
  static std::unique_ptr<TVelmora> instance;
  return instance;
}

// Detaches an appender from a logger when the scope ends.
class AppenderAttachment {
 public:
  AppenderAttachment(TLogger& logger, TLogAppender& appender) : logger_(logger), appender_(appender) {
    logger_.AddAppender(appender_);
  }
  ~AppenderAttachment() { logger_.RemoveAppender(appender_); }
  AppenderAttachment(const AppenderAttachment&) = delete;
  AppenderAttachment& operator=(const AppenderAttachment&) = delete;

 private:
  TLogger& logger_;
  TLogAppender& appender_;
};

}  // namespace

TSourceToMongo::~TSourceToMongo() = default;

TSourceToMongo& TSourceToMongo::GetSourceToMongo() {
  auto* app = dynamic_cast<TSourceToMongo*>(TApp::Instance());
  if (app == nullptr) throw std::runtime_error("TSourceToMongo not create.");
  return *app;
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
  // The versions of the connected servers join this text once the logons
  // exist in this build.
  return TConvertApp::GetSystemInfo();
}

void TSourceToMongo::CreateObjectFactories() {
  // The source database, MongoDB and converter factories are created here, in
  // that order, for the source type SourceTypeName(); the converters are then
  // given the connections of the logons. A slot that this build does not fill
  // stays empty.
  mongoObjectFactory_ = std::make_shared<TMongoObjectFactory>();
  mongoConvertObjectFactory_ = std::make_shared<TMongoConvertObjectFactory>();
  mongoConvertObjectFactory_->SetConnection(mongoObjectFactory_->Connection());
  SetMongoObjectFactory(mongoObjectFactory_.get());
  SetMongoConvertObjectFactory(mongoConvertObjectFactory_.get());
}

void TSourceToMongo::FreeObjectFactories() {
  SetMongoConvertObjectFactory(nullptr);
  SetMongoObjectFactory(nullptr);
  mongoConvertObjectFactory_.reset();
  dbConvertObjectFactory_.reset();
  mongoObjectFactory_.reset();
  dbObjectFactory_.reset();
}

std::unique_ptr<TConvertSessionObjectFactory> TSourceToMongo::CreateSessionObjectFactory() {
  return std::make_unique<TSourceToMongoSessionObjectFactory>();
}

TLogonOption* TSourceToMongo::GetSourceLogonOption() const { return nullptr; }
TLogonOption* TSourceToMongo::GetDestLogonOption() const {
  return mongoObjectFactory_ ? &mongoObjectFactory_->Logon().Option() : nullptr;
}

TExitCode TSourceToMongo::RunCommandLine() {
  const CommandLineArgs args(Arguments());
  const std::string logFile = args.TrimmedValue("logfile");
  TFileLogAppender appender(logFile, TLogLevel::Info);
  TLogger& log = TLog::GetLogger("cmdline");
  const AppenderAttachment attachment(log, appender);

  TExitCode code = TExitCode::Success;
  try {
    log.Info(std::string("Velmora ") + kVelmoraVersion + " command-line run");
    const std::string sessionFile = args.TrimmedValue("session");
    // Without logon factories in this build the logon succeeds at once.
    if (!sessionFile.empty()) {
      std::error_code ec;
      if (!std::filesystem::exists(sessionFile, ec)) {
        log.Error("session file: " + sessionFile + " not exists.");
        code = TExitCode::Failure;
      } else {
        log.Info(sessionFile);
        TConvertSessionObjectFactory* factory = SessionObjectFactory();
        if (factory == nullptr || !factory->IsSessionFile(sessionFile)) {
          log.Error("invalid session file: " + sessionFile);
          code = TExitCode::Failure;
        } else {
          const std::unique_ptr<TTaskSession> session = factory->CreateSession(sessionFile);
          log.Error("Running a session is not part of this build: " + sessionFile);
          code = TExitCode::Failure;
        }
      }
    }
  } catch (const std::exception& e) {
    log.Error(e.what());
    code = TExitCode::Failure;
  }
  if (code != TExitCode::Success) {
    if (logFile.empty())
      std::fputs("velmora: the run failed (give logfile=<file> for the details)\n", stderr);
    else
      std::fprintf(stderr, "velmora: the run failed; see the log file \"%s\"\n", logFile.c_str());
  }
  return code;
}

TVelmora& TVelmora::GetInstance() {
  auto& instance = VelmoraInstance();
  if (!instance) {
    RunStaticStartup();
    // A second application object (one made elsewhere) refuses itself.
    std::unique_ptr<TVelmora> created(new TVelmora());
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

void TVelmora::FreeInstance() {
  auto& instance = VelmoraInstance();
  if (!instance) return;
  instance->Destroy();
  instance.reset();
}

}  // namespace velmora
