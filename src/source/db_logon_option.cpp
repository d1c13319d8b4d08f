#include "source/db_logon_option.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "dbf/dbf_code_page.h"
#include "dbf/dbf_types.h"
#include "source/db_connection.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}


// Parameter value by name, names compared without regard to case.
std::string Param(const TLogonParams& params, const std::string& name) {
  for (const auto& [key, value] : params) {
    if (ToLowerAscii(key) == name) return value;
  }
  return {};
}

bool HasParam(const TLogonParams& params, const std::string& name) {
  return std::any_of(params.begin(), params.end(),
                     [&](const auto& entry) { return ToLowerAscii(entry.first) == name; });
}

// A value inside double quotes of a POSIX shell command: ", \, $ and ` escaped.
std::string ShellQuoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string DecryptIf(bool encrypted, const std::string& text) {
  return encrypted && !text.empty() ? DecryptPassword(text) : text;
}

}  // namespace

// ---- TDBLogonOption --------------------------------------------------------

std::string TDBLogonOption::RegistryKey() const {
  std::string type = DatabaseType();
  if (type == "PostgreSQL") type = "Postgres";
  if (type == "SQL Server") type = "SqlServer";
  return "Software\\Brenholt\\" + type + "List";
}

void TDBLogonOption::LoadFromRegistry(const std::string& entryName) {
  TLogonOption::LoadFromRegistry(entryName);
  auto store = OpenRegistryLogonStore(EntryKey(entryName));
  if (store->ValueExists("UseUnicode")) {
    useUnicode_ = store->ReadBool("UseUnicode", false) ? "True" : "False";
  } else {
    useUnicode_ = "0";
  }
  useSSH_ = store->ReadBool("UseSSH", false);
  if (useSSH_) {
    sshOption_.host = store->ReadString("SSHHost", "");
    sshOption_.port = store->ReadInteger("SSHPort", 22);
    sshOption_.userName = store->ReadString("SSHUserName", "");
    sshOption_.savePassword = store->ReadBool("SSHSavePassword", false);
    sshOption_.passwordEncrypted = store->ReadBool("SSHPasswordEncrypted", false);
    sshOption_.password =
        DecryptIf(sshOption_.passwordEncrypted, store->ReadString("SSHPassword", ""));
  }
}

void TDBLogonOption::SaveToRegistry(const std::string& entryName) {
  TLogonOption::SaveToRegistry(entryName);
  auto store = OpenRegistryLogonStore(EntryKey(entryName));
  store->WriteBool("UseUnicode", LogonTextToBool(useUnicode_));
  store->WriteBool("UseSSH", useSSH_);
  if (useSSH_) {
    store->WriteString("SSHHost", sshOption_.host);
    store->WriteInteger("SSHPort", sshOption_.port);
    store->WriteString("SSHUserName", sshOption_.userName);
    store->WriteBool("SSHSavePassword", sshOption_.savePassword);
    store->WriteBool("SSHPasswordEncrypted", true);
    store->WriteString("SSHPassword", sshOption_.savePassword && !sshOption_.password.empty()
                                          ? EncryptPassword(sshOption_.password)
                                          : std::string());
  }
  store->Flush();
}

void TDBLogonOption::LoadFromIni(const std::string& fileName, const std::string& section) {
  TLogonOption::LoadFromIni(fileName, section);
  auto store = OpenIniLogonStore(fileName, section, false);
  useUnicode_ = store->ReadBool("UseUnicode", false) ? "True" : "False";
  useSSH_ = store->ReadBool("UseSSH", false);
  if (useSSH_) {
    sshOption_.host = store->ReadString("SSHHost", "");
    sshOption_.port = store->ReadInteger("SSHPort", 22);
    sshOption_.userName = store->ReadString("SSHUserName", "");
    sshOption_.savePassword = store->ReadBool("SSHSavePassword", false);
    sshOption_.passwordEncrypted = store->ReadBool("SSHPasswordEncrypted", false);
    sshOption_.password =
        DecryptIf(sshOption_.passwordEncrypted, store->ReadString("SSHPassword", ""));
  }
}

void TDBLogonOption::SaveToIni(const std::string& fileName, const std::string& section) {
  TLogonOption::SaveToIni(fileName, section);
  auto store = OpenIniLogonStore(fileName, section, true);
  store->WriteBool("UseUnicode", LogonTextToBool(useUnicode_));
  store->WriteBool("UseSSH", useSSH_);
  store->WriteString("DBType", DatabaseType());
  if (useSSH_) {
    store->WriteString("SSHHost", sshOption_.host);
    store->WriteInteger("SSHPort", sshOption_.port);
    store->WriteString("SSHUserName", sshOption_.userName);
    store->WriteBool("SSHSavePassword", sshOption_.savePassword);
    store->WriteBool("SSHPasswordEncrypted", true);
    store->WriteString("SSHPassword", sshOption_.password.empty()
                                          ? std::string()
                                          : EncryptPassword(sshOption_.password));
  }
  store->Flush();
}

std::string TDBLogonOption::Description() const {
  return "DBType: " + DatabaseType() + ", UseSSH: " + (useSSH_ ? "-1" : "0") +
         ", UseUnicode: " + useUnicode_;
}

const std::string& TDBLogonOption::EntryUsername() const {
  static const std::string kEmpty;
  return kEmpty;
}

const std::string& TDBLogonOption::EntryDatabase() const {
  static const std::string kEmpty;
  return kEmpty;
}

std::string TDBLogonOption::EntryName(const TDBConnection& connection) const {
  std::string name;
  if (!EntryUsername().empty()) name += EntryUsername() + "@";
  if (!connection.Server().empty()) name += connection.Server() + ":";
  if (connection.Port() > 0) name += std::to_string(connection.Port()) + ":";
  name += EntryDatabase();
  if (!name.empty() && name.back() == ':') name.pop_back();
  return name;
}

// ---- TDBFDBLogonOption -----------------------------------------------------

bool TDBFDBLogonOption::Validate() {
  if (Trim(database_).empty()) {
    SetErrorMessage("Please choose DBF path.");
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(database_, ec)) {
    SetErrorMessage("Path " + database_ + " not exists.");
    return false;
  }
  if (!dbfFormat_.empty() && !DBFFormatFromName(dbfFormat_)) {
    SetErrorMessage("Unknown DBF format " + dbfFormat_ + ".");
    return false;
  }
  if (!Trim(codePage_).empty()) {
    auto page = CodePageFromText(codePage_);
    if (!page || !CodePageConverter::IsSupported(*page)) {
      SetErrorMessage("Unknown code page " + codePage_ + ".");
      return false;
    }
  }
  if (!Trim(maxMemoSize_).empty()) {
    auto bytes = ByteCountFromText(maxMemoSize_);
    if (!bytes || *bytes == 0) {
      SetErrorMessage("Invalid memo size limit " + maxMemoSize_ + ".");
      return false;
    }
  }
  SetErrorMessage({});
  return true;
}

void TDBFDBLogonOption::LoadFromRegistry(const std::string& entryName) {
  TDBLogonOption::LoadFromRegistry(entryName);
  auto store = OpenRegistryLogonStore(EntryKey(entryName));
  username_ = store->ReadString("Username", "");
  database_ = store->ReadString("Database", "");
  dbfFormat_ = store->ReadString("DBFFormat", "");
  LoadReadingOptions(*store);
}

void TDBFDBLogonOption::SaveToRegistry(const std::string& entryName) {
  TDBLogonOption::SaveToRegistry(entryName);
  auto store = OpenRegistryLogonStore(EntryKey(entryName));
  store->WriteString("Username", username_);
  store->WriteString("Database", database_);
  store->WriteString("DBFFormat", dbfFormat_);
  SaveReadingOptions(*store);
  store->Flush();
}

void TDBFDBLogonOption::LoadFromIni(const std::string& fileName, const std::string& section) {
  TDBLogonOption::LoadFromIni(fileName, section);
  auto store = OpenIniLogonStore(fileName, section, false);
  username_ = store->ReadString("Username", "");
  database_ = store->ReadString("Database", "");
  // A section without a format detects the dialect of each table: forcing one
  // dialect on every table would misread all tables of the others.
  dbfFormat_ = store->ReadString("DBFFormat", "dfAuto");
  LoadReadingOptions(*store);
  TakePasswordFromEnvironment();
}

void TDBFDBLogonOption::SaveToIni(const std::string& fileName, const std::string& section) {
  TDBLogonOption::SaveToIni(fileName, section);
  auto store = OpenIniLogonStore(fileName, section, true);
  store->WriteString("Username", username_);
  store->WriteString("Database", database_);
  store->WriteString("DBFFormat", dbfFormat_);
  SaveReadingOptions(*store);
  store->Flush();
}

// The reading options are written only when they differ from their defaults,
// so that the sections of logons that never set them stay as they were.
void TDBFDBLogonOption::LoadReadingOptions(TLogonStore& store) {
  codePage_ = Trim(store.ReadString("CodePage", ""));
  maxMemoSize_ = Trim(store.ReadString("MaxMemoSize", ""));
  readBeyondHeaderCount_ = store.ReadBool("ReadBeyondHeaderCount", false);
  dataErrors_ = DataErrorModeFromText(store.ReadString("DataErrors", "Null"));
}

void TDBFDBLogonOption::SaveReadingOptions(TLogonStore& store) const {
  if (!codePage_.empty() || store.ValueExists("CodePage")) store.WriteString("CodePage", codePage_);
  if (!maxMemoSize_.empty() || store.ValueExists("MaxMemoSize")) store.WriteString("MaxMemoSize", maxMemoSize_);
  if (readBeyondHeaderCount_ || store.ValueExists("ReadBeyondHeaderCount")) {
    store.WriteBool("ReadBeyondHeaderCount", readBeyondHeaderCount_);
  }
  // Written only when it differs from the default, so files stay as they were.
  if (dataErrors_ != TDataErrorMode::Null || store.ValueExists("DataErrors")) {
    store.WriteString("DataErrors", DataErrorModeText(dataErrors_));
  }
}

void TDBFDBLogonOption::LoadFromParams(const TLogonParams& params) {
  username_ = Trim(Param(params, "dbf_username"));
  SetPassword(Trim(Param(params, "dbf_password")));
  database_ = Trim(Param(params, "dbf_database"));
  dbfFormat_ = Trim(Param(params, "dbf_format"));
  std::string unicode = ToLowerAscii(Trim(Param(params, "dbf_unicode")));
  SetUseUnicode(unicode.empty() ? "False" : unicode);
  codePage_ = Trim(Param(params, "dbf_codepage"));
  maxMemoSize_ = Trim(Param(params, "dbf_max_memo_size"));
  readBeyondHeaderCount_ = LogonTextToBool(Trim(Param(params, "dbf_read_beyond_header_count")));
  const std::string dataErrors = Trim(Param(params, "dbf_data_errors"));
  dataErrors_ = dataErrors.empty() ? TDataErrorMode::Null : DataErrorModeFromText(dataErrors);
  if (!HasParam(params, "dbf_password")) TakePasswordFromEnvironment();
}

void TDBFDBLogonOption::TakePasswordFromEnvironment() {
  if (!Password().empty()) return;
  const char* value = std::getenv(kPasswordVariable);
  if (value != nullptr) SetPassword(value);
}

std::string TDBFDBLogonOption::CmdLineParams() const {
  std::string text = " dbf_username=" + ShellQuoted(username_) + " dbf_database=" + ShellQuoted(database_) +
                     " dbf_format=" + ShellQuoted(dbfFormat_) + " dbf_unicode=" + ShellQuoted(UseUnicode());
  if (!codePage_.empty()) text += " dbf_codepage=" + ShellQuoted(codePage_);
  if (!maxMemoSize_.empty()) text += " dbf_max_memo_size=" + ShellQuoted(maxMemoSize_);
  if (readBeyondHeaderCount_) text += " dbf_read_beyond_header_count=\"True\"";
  if (dataErrors_ != TDataErrorMode::Null) text += " dbf_data_errors=" + ShellQuoted(DataErrorModeText(dataErrors_));
  return text;
}

std::string TDBFDBLogonOption::Description() const {
  std::string text = TDBLogonOption::Description() + ", DBFFormat: " + dbfFormat_;
  if (!codePage_.empty()) text += ", CodePage: " + codePage_;
  if (!maxMemoSize_.empty()) text += ", MaxMemoSize: " + maxMemoSize_;
  if (readBeyondHeaderCount_) text += ", ReadBeyondHeaderCount: True";
  if (dataErrors_ != TDataErrorMode::Null) text += ", DataErrors: " + std::string(DataErrorModeText(dataErrors_));
  return text;
}

void TDBFDBLogonOption::LoadFromConnection(const TDBConnection& connection) {
  username_ = connection.Username();
  SetPassword(connection.Password());
  database_ = connection.Database();
  dbfFormat_ = connection.ProviderOption("DBFFormat");
  SetUseUnicode(connection.ProviderOption("UseUnicode"));
  codePage_ = connection.ProviderOption("DefaultCodePage");
  maxMemoSize_ = connection.ProviderOption("MaxMemoSize");
  readBeyondHeaderCount_ = LogonTextToBool(connection.ProviderOption("ReadBeyondHeaderCount"));
  dataErrors_ = connection.DataErrors();
}

void TDBFDBLogonOption::AssignToConnection(TDBConnection& connection) const {
  connection.SetDatabase(database_);
  connection.SetUsername(username_);
  connection.SetPassword(Password());
  connection.SetProviderOption("DBFFormat", dbfFormat_);
  connection.SetProviderOption("UseUnicode", UseUnicode());
  connection.SetProviderOption("Direct", "True");
  connection.SetProviderOption("IgnoreDataErrors", "True");
  connection.SetProviderOption("IgnoreMetadataErrors", "True");
  // The logon's code page is for the tables that name none; the header's
  // language driver and a ".cpg" file beside a table come first.
  connection.SetProviderOption("DefaultCodePage", codePage_);
  connection.SetProviderOption("MaxMemoSize", maxMemoSize_);
  connection.SetProviderOption("ReadBeyondHeaderCount", readBeyondHeaderCount_ ? "True" : "False");
  connection.SetDataErrors(dataErrors_);
}

}  // namespace velmora
