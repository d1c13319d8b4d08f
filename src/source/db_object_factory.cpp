/*
 * Builds the source-side objects of one database type. The static creators look classes up in the
 * class registry by a name made from the type text and a kind suffix, and register this product's
 * classes on first use. A factory instance creates the logon first, then a dictionary and an SQL
 * executor bound to the connection that logon owns, and releases them in reverse order.
 * TScriptSqlExecutor runs a script and then reopens a connected DBF connection.
 */
#include "source/db_object_factory.h"

#include "platform/rtti_util.h"
#include "source/db_dictionary.h"
#include "source/db_helper.h"
#include "source/db_logon.h"
#include "source/db_logon_option.h"
#include "source/source_log.h"
#include "source/table_creator.h"

namespace velmora {

namespace {

// The registry holds every class of this product once the first factory call
// is made, whatever the order of static start-up.
void EnsureRegistered() {
  // A function-local static is initialised once, and thread-safely under C++11, so RegisterClasses
  // runs a single time however many creators call this.
  static const bool registered = [] {
    TDBObjectFactory::RegisterClasses();
    return true;
  }();
  (void)registered;
}

}  // namespace

void TDBObjectFactory::RegisterClasses() {
  TRttiUtil::RegisterClass<TDBFDBHelper>();
  TRttiUtil::RegisterClass<TDBFDBDictionary>();
  TRttiUtil::RegisterClass<TDBFDBLogonOption>();
  TRttiUtil::RegisterClass<TDBFTableCreator>();
}

// This creator needs no registry lookup and so skips EnsureRegistered: the connection is built
// directly from ProviderNameOf(typeText).
std::unique_ptr<TDBConnection> TDBObjectFactory::CreateConnection(const std::string& typeText) {
  return std::make_unique<TDBConnection>(ProviderNameOf(typeText));
}

std::unique_ptr<TDBHelper> TDBObjectFactory::CreateDBHelper(const std::string& typeText) {
  EnsureRegistered();
  return TRttiUtil::CreateObject<TDBHelper>(DBClassName(typeText, "DBHelper"));
}

std::unique_ptr<TDBLogonOption> TDBObjectFactory::CreateLogonOption(const std::string& typeText) {
  EnsureRegistered();
  return TRttiUtil::CreateObject<TDBLogonOption>(DBClassName(typeText, "DBLogonOption"));
}

std::unique_ptr<TDBDictionary> TDBObjectFactory::CreateDictionary(const std::string& typeText) {
  EnsureRegistered();
  return TRttiUtil::CreateObject<TDBDictionary>(DBClassName(typeText, "DBDictionary"));
}

std::unique_ptr<TDBLogon> TDBObjectFactory::CreateLogon(const std::string& typeText) {
  return std::make_unique<TDBLogon>(typeText);
}

TDBObjectFactory::TDBObjectFactory(std::string databaseTypeName)
    : databaseTypeName_(std::move(databaseTypeName)) {
  logon_ = CreateLogon(databaseTypeName_);
  // The dictionary class is chosen by the connection's provider name, not by databaseTypeName_, so
  // the logon must exist first.
  dictionary_ = CreateDictionary(logon_->Connection().ProviderName());
  dictionary_->SetConnection(logon_->Connection());
  sqlExecutor_ = std::make_unique<TScriptSqlExecutor>(logon_->Connection());
}

// The executor and the dictionary hold references to the connection owned by the logon, so they
// are released before it.
TDBObjectFactory::~TDBObjectFactory() {
  sqlExecutor_.reset();
  dictionary_.reset();
  logon_.reset();
}

TDBConnection& TDBObjectFactory::Connection() { return logon_->Connection(); }

// Execute returns true whenever it returns, because a failure rethrows. On success and on failure
// alike, a connected DBF connection is closed and reopened; on failure this happens before the
// rethrow.
bool TScriptSqlExecutor::Execute(const std::string& sql) {
  source_log::Debug(sql);
  success_ = true;
  try {
    connection_.ExecuteScript(sql);
  } catch (const std::exception& e) {
    success_ = false;
    if (connection_.ProviderName() == "DBF" && connection_.Connected()) {
      connection_.Close();
      connection_.Open();
    }
    throw;
  }
  if (connection_.ProviderName() == "DBF" && connection_.Connected()) {
    connection_.Close();
    connection_.Open();
  }
  return success_;
}

}  // namespace velmora
