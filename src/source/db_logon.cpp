#include "source/db_logon.h"

#include "source/db_dictionary.h"
#include "source/db_object_factory.h"
#include "source/source_log.h"

namespace velmora {

namespace {

const std::string& OptionDatabase(TDBLogonOption& option, TDBConnection& connection) {
  if (auto* dbf = dynamic_cast<TDBFDBLogonOption*>(&option)) return dbf->Database();
  return connection.Database();
}

}  // namespace

TDBLogon::TDBLogon(std::string databaseType)
    : databaseType_(std::move(databaseType)),
      connection_(TDBObjectFactory::CreateConnection(databaseType_)),
      option_(TDBObjectFactory::CreateLogonOption(databaseType_)) {
  option_->PrepareConnection(*connection_);
}

TDBLogon::~TDBLogon() = default;

void TDBLogon::Connect(const std::string& prefix) {
  try {
    connection_->Open();
  } catch (const std::exception& e) {
    throw EDBLogonError(prefix + OptionDatabase(*option_, *connection_) + ". " + e.what());
  }
  option_->AfterConnect(*connection_);
}

bool TDBLogon::LogonFromIni(const std::string& fileName, const std::string& section) {
  option_->LoadFromIni(fileName, section);
  option_->AssignToConnections(*connection_);
  if (option_->UseSSH()) {
    // A folder of tables is read on this machine; there is nothing to tunnel to.
    throw EDBLogonError("Can not via ini login database " + OptionDatabase(*option_, *connection_) +
                        ". At SSH connect: SSH tunnels are not used for " + option_->DatabaseType() +
                        " folders; set UseSSH=0 in section [" + section + "] of " + fileName);
  }
  Connect("Can not via ini login database ");
  return connection_->Connected();
}

bool TDBLogon::LogonFromParams(const TLogonParams& params) {
  option_->LoadFromParams(params);
  option_->AssignToConnections(*connection_);
  Connect("Can not via cmd login database ");
  return connection_->Connected();
}

bool TDBLogon::EnsureConnected() {
  const std::unique_ptr<TDBHelper> helper = TDBObjectFactory::CreateDBHelper(connection_->ProviderName());
  bool connected = connection_->Connected();
  if (!helper->ConnectionTestSql().empty() && connected) {
    try {
      connection_->ExecuteScript(helper->ConnectionTestSql());
    } catch (const std::exception&) {
      connected = false;
    }
  }
  if (!connected) {
    try {
      connection_->Open();
    } catch (const std::exception& e) {
      source_log::Error(e.what());
    }
  }
  return connection_->Connected();
}

void TDBLogon::Logoff() { connection_->Close(); }

void TDBLogon::LogonInteractive(const std::string& role) {
  option_->AssignToConnections(*connection_);
  try {
    connection_->Open();
  } catch (...) {
    connection_->Close();
    throw;
  }
  option_->AfterConnect(*connection_);
  if (!connection_->Connected()) return;
  const std::string entry = option_->EntryName(*connection_);
  option_->SaveToRegistry(entry);
  option_->SetLastEntry(entry, role);
  source_log::Info(option_->Description());
}

}  // namespace velmora
