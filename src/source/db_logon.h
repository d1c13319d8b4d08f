#pragma once

// TDBLogon: turns logon settings into an open source connection, from a
// session-file section, from command-line parameters, or by making sure an
// existing connection is open.

#include <memory>
#include <string>

#include "source/db_connection.h"
#include "source/db_logon_option.h"

namespace velmora {

class EDBLogonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TDBLogon {
 public:
  // `databaseType` is the source type text ("Dbf"); the option class is found
  // by its composed name ("UDBFDBLogonOption.TDBFDBLogonOption").
  explicit TDBLogon(std::string databaseType);
  ~TDBLogon();
  TDBLogon(const TDBLogon&) = delete;
  TDBLogon& operator=(const TDBLogon&) = delete;

  // Loads the section, assigns it and opens the connection. Failures raise
  // "Can not via ini login database <folder>. <message>"; a logon that asks
  // for an SSH tunnel fails with "... At SSH connect: <message>".
  bool LogonFromIni(const std::string& fileName, const std::string& section);
  // Loads the dbf_* parameters and opens the connection. Failures raise
  // "Can not via cmd login database <folder>. <message>".
  bool LogonFromParams(const TLogonParams& params);
  // Opens the connection when it is closed; a failure is logged and the
  // result is false.
  bool EnsureConnected();
  // Closes the connection; the settings stay as they are.
  void Logoff();
  bool IsConnected() const { return connection_->Connected(); }
  // The connect step of the logon dialog (the option already holds the boxes):
  // assigns the option to the connection and opens it; when it is open, the
  // option is remembered under its entry name, that entry becomes the one used
  // last and the option's description goes to the log. Raises the
  // connection's error, leaving it closed.
  void LogonInteractive(const std::string& role = {});

  const std::string& DatabaseType() const { return databaseType_; }
  TDBConnection& Connection() { return *connection_; }
  TDBLogonOption& Option() { return *option_; }

 private:
  void Connect(const std::string& prefix);

  std::string databaseType_;
  std::unique_ptr<TDBConnection> connection_;
  std::unique_ptr<TDBLogonOption> option_;
};

}  // namespace velmora
