/*
 * Builds an item worker's private copy of a conversion session. It first makes its own source and
 * MongoDB factories with the settings of the process-wide ones. Then, with those installed as this
 * thread's factories, it round-trips the session through an in-memory ini, so the copy's option
 * groups ask the worker's connections. Enter and Leave install and clear the thread's factories;
 * the constructor clears them again even when copying throws.
 */
#include "session/item_worker_session.h"

#include <filesystem>

#include "engine/db_convert_object_factory.h"
#include "engine/engine_error.h"
#include "engine/mongo_convert_object_factory.h"
#include "mongo/mongo_connection.h"
#include "mongo/mongo_logon.h"
#include "platform/ini_file.h"
#include "session/db_source_options.h"
#include "session/task_session.h"
#include "source/db_object_factory.h"

namespace velmora {

ConvertItemWorker::ConvertItemWorker(const TTaskSession& session) {
  // The worker's source connection is opened only when the shared one is connected.
  if (TDBObjectFactory* shared = SourceDBObjectFactory()) {
    source_ = std::make_unique<TDBObjectFactory>(shared->DatabaseTypeName());
    source_->Connection().CopySettings(shared->Connection());
    if (shared->Connection().Connected()) source_->Connection().Open();
    sourceConvert_ = std::make_unique<TDBConvertObjectFactory>();
    sourceConvert_->SetConnection(source_->Connection());
  }
  TMongoConvertObjectFactory* sharedConvert = MongoConvertObjectFactory();
  if (sharedConvert != nullptr && sharedConvert->Connection() != nullptr) {
    mongo_ = std::make_unique<TMongoObjectFactory>();
    TMongoConnection& connection = mongo_->Connection();
    connection.CopySettings(*sharedConvert->Connection());
    // Opened unless this is a dry run with the shared connection closed; the dry-run flag and the
    // insert worker count are copied too.
    if (!sharedConvert->DryRun() || sharedConvert->Connection()->IsOpen()) connection.Open();
    mongoConvert_ = std::make_unique<TMongoConvertObjectFactory>();
    mongoConvert_->SetConnection(connection);
    mongoConvert_->SetDryRun(sharedConvert->DryRun());
    mongoConvert_->SetInsertWorkers(sharedConvert->InsertWorkers());
  }
  // The copy is made on this worker's connections (its option groups may ask them).
  Enter();
  try {
    session_ = session.NewEmpty();
    IniFile ini;
    session.WriteToIni(ini);
    // The extension of the session's file name, dot included, is passed as LoadFromIni's second
    // argument.
    session_->LoadFromIni(ini, std::filesystem::path(session.FileName()).extension().string());
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
  // The copy must also be an ExecutableSession, since Session() hands it out as one; otherwise
  // construction fails.
  executable_ = dynamic_cast<ExecutableSession*>(session_.get());
  if (executable_ == nullptr) throw EConvertError("Cast Error: TTaskSession to ExecutableSession");
}

ConvertItemWorker::~ConvertItemWorker() {
  // The session's readers and writers go before the connections they use.
  session_.reset();
}

void ConvertItemWorker::Enter() {
  SetThreadSourceObjectFactories(source_.get(), sourceConvert_.get());
  SetThreadMongoObjectFactory(mongo_.get());
  SetThreadMongoConvertObjectFactory(mongoConvert_.get());
}

// Clears all three factories so that later code on this thread no longer reaches this worker's
// connections.
void ConvertItemWorker::Leave() {
  SetThreadSourceObjectFactories(nullptr, nullptr);
  SetThreadMongoObjectFactory(nullptr);
  SetThreadMongoConvertObjectFactory(nullptr);
}

}  // namespace velmora
