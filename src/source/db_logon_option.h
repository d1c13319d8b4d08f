#pragma once

// Logon settings of a source database: TDBLogonOption (any data-access
// source) and TDBFDBLogonOption (a folder of DBF tables).

#include <string>

#include "platform/logon_option.h"

namespace velmora {

class TDBConnection;

// SSH settings of a database logon. They are stored and read back; a DBF
// folder is on this machine and is never reached through a tunnel.
struct TSSHConnectionOption {
  std::string host;
  int port = 22;
  std::string userName;
  bool savePassword = false;
  bool passwordEncrypted = false;
  std::string password;
};

class TDBLogonOption : public TLogonOption {
 public:
  // "Software\Brenholt\" + DatabaseType() + "List" ("PostgreSQL" written
  // "Postgres", "SQL Server" written "SqlServer").
  std::string RegistryKey() const override;
  void LoadFromRegistry(const std::string& entryName) override;
  void SaveToRegistry(const std::string& entryName) override;
  void LoadFromIni(const std::string& fileName, const std::string& section) override;
  void SaveToIni(const std::string& fileName, const std::string& section) override;
  std::string DBTypeName() const override { return DatabaseType(); }
  // "DBType: <type>, UseSSH: <-1|0>, UseUnicode: <text>".
  std::string Description() const override;

  virtual void LoadFromConnection(const TDBConnection& connection) = 0;
  virtual void AssignToConnection(TDBConnection& connection) const = 0;
  virtual std::string DatabaseType() const = 0;
  // The tunnel is not modelled: these take the SSH settings as they are.
  virtual void LoadFromConnections(const TDBConnection& connection) { LoadFromConnection(connection); }
  virtual void AssignToConnections(TDBConnection& connection) const { AssignToConnection(connection); }
  virtual void PrepareConnection(TDBConnection& /*connection*/) {}
  virtual void AfterConnect(TDBConnection& /*connection*/) {}
  // Name of the logon in the recent list: [user "@"] [server ":"] [port ":"]
  // database, without a final ":".
  virtual std::string EntryName(const TDBConnection& connection) const;

  const std::string& UseUnicode() const { return useUnicode_; }
  void SetUseUnicode(std::string value) { useUnicode_ = std::move(value); }
  bool UseSSH() const { return useSSH_; }
  void SetUseSSH(bool value) { useSSH_ = value; }
  TSSHConnectionOption& SSHOption() { return sshOption_; }
  const TSSHConnectionOption& SSHOption() const { return sshOption_; }

 protected:
  virtual const std::string& EntryUsername() const;
  virtual const std::string& EntryDatabase() const;

 private:
  std::string useUnicode_ = "True";
  bool useSSH_ = false;
  TSSHConnectionOption sshOption_;
};

// The DBF folder logon.
class TDBFDBLogonOption : public TDBLogonOption {
 public:
  // Environment variable that supplies the password when the command line
  // or the session file gives none.
  static constexpr const char* kPasswordVariable = "VELMORA_DBF_PASSWORD";

  bool Validate() override;
  void LoadFromRegistry(const std::string& entryName) override;
  void SaveToRegistry(const std::string& entryName) override;
  void LoadFromIni(const std::string& fileName, const std::string& section) override;
  void SaveToIni(const std::string& fileName, const std::string& section) override;
  // "dbf_username", "dbf_password", "dbf_database", "dbf_format", "dbf_unicode",
  // "dbf_codepage", "dbf_max_memo_size", "dbf_read_beyond_header_count".
  void LoadFromParams(const TLogonParams& params) override;
  // The dbf_* parameters for a replay script, each as ` name="value"` with the
  // value escaped for a POSIX shell. The password is left out: the script takes
  // it from VELMORA_DBF_PASSWORD or from the session file.
  std::string CmdLineParams() const override;
  std::string Description() const override;
  void LoadFromConnection(const TDBConnection& connection) override;
  void AssignToConnection(TDBConnection& connection) const override;
  std::string DatabaseType() const override { return "DBF"; }

  const std::string& Username() const { return username_; }
  void SetUsername(std::string value) { username_ = std::move(value); }
  const std::string& Database() const { return database_; }
  void SetDatabase(std::string value) { database_ = std::move(value); }
  const std::string& DBFFormat() const { return dbfFormat_; }
  void SetDBFFormat(std::string value) { dbfFormat_ = std::move(value); }
  // "CodePage": code page of the tables whose header names none and that have
  // no ".cpg" file (a number or a code page name; empty = none).
  const std::string& CodePage() const { return codePage_; }
  void SetCodePage(std::string value) { codePage_ = std::move(value); }
  // "MaxMemoSize": the largest memo value read (bytes, K, M or G; empty = 16M).
  const std::string& MaxMemoSize() const { return maxMemoSize_; }
  void SetMaxMemoSize(std::string value) { maxMemoSize_ = std::move(value); }
  // "ReadBeyondHeaderCount": read the whole records a file holds whatever its
  // header counts.
  bool ReadBeyondHeaderCount() const { return readBeyondHeaderCount_; }
  void SetReadBeyondHeaderCount(bool value) { readBeyondHeaderCount_ = value; }

 protected:
  const std::string& EntryUsername() const override { return username_; }
  const std::string& EntryDatabase() const override { return database_; }

 private:
  void TakePasswordFromEnvironment();
  void LoadReadingOptions(TLogonStore& store);
  void SaveReadingOptions(TLogonStore& store) const;

  std::string username_;
  std::string database_;
  std::string dbfFormat_ = "dfAuto";
  std::string codePage_;
  std::string maxMemoSize_;
  bool readBeyondHeaderCount_ = false;
};

}  // namespace velmora
