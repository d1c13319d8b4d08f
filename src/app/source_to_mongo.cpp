#include "app/source_to_mongo.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/logon_batch_file_creator.h"
#include "app/source_to_mongo_cmd_line_processor.h"
#include "app/startup.h"
#include "app/version.h"
#include "engine/db_convert_object_factory.h"
#include "engine/mongo_convert_object_factory.h"
#include "mongo/bson_document.h"
#include "mongo/mongo_logon.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"
#include "log/log.h"
#include "log/log_appender.h"
#include "session/db_source_options.h"
#include "session/session_object_factory.h"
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
  std::string info = TConvertApp::GetSystemInfo();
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

std::unique_ptr<TConvertSessionObjectFactory> TSourceToMongo::CreateSessionObjectFactory() {
  return std::make_unique<TConvertSessionObjectFactory>();
}

TLogonOption* TSourceToMongo::GetSourceLogonOption() const {
  return dbObjectFactory_ ? &dbObjectFactory_->Logon().Option() : nullptr;
}
TLogonOption* TSourceToMongo::GetDestLogonOption() const {
  return mongoObjectFactory_ ? &mongoObjectFactory_->Logon().Option() : nullptr;
}

std::shared_ptr<TLogonBatchFileCreator> TSourceToMongo::CreateLogonBatchFileCreator() {
  return std::make_shared<TLogonBatchFileCreator>(GetSourceLogonOption(), GetDestLogonOption());
}

TExitCode TSourceToMongo::RunCommandLine() {
  TSourceToMongoCmdLineProcessor processor(SessionObjectFactory(), dbObjectFactory_.get(), mongoObjectFactory_.get(),
                                           dbConvertObjectFactory_.get(), mongoConvertObjectFactory_.get());
  processor.SetProgramName(AppName());
  processor.Execute(Arguments());
  return processor.ExitCode();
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
