#pragma once

// TLogonOption: the settings of one logon (a source folder or a server), with
// the password kept in clear in memory and stored only enciphered. Subclasses
// add their own settings; every load and save runs the inherited one first, so
// keys appear in the order base, database, product.
//
// Three stores are supported:
//   - the per-user settings store (the list of remembered logons under
//     RegistryKey(), one sub-key per entry, plus the entry used last);
//   - a section of a session file (LoadFromIni / SaveToIni);
//   - the name=value parameters of the command line (LoadFromParams /
//     CmdLineParams).

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtti_util.h"

namespace velmora {

// Failures of the password cipher ("Error: the last char is NULL char.",
// "Error: not a Hex String").
class EPasswordCipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key text that session files and the settings store have always been
// enciphered with; config.ini may name another one.
inline constexpr const char* kDefaultPasswordKey = "86420";

// The configured key text (config.ini), kDefaultPasswordKey when unset.
std::string PasswordKey();

// Enciphers a password (UTF-8 text). A password of characters up to U+00FF
// gives one byte per character; the result is 16 lower-case hex digits per 8
// characters, empty for an empty password. A password with a character above
// U+00FF is enciphered as its UTF-8 bytes and marked "utf8:" in front of the
// hex digits, so it survives a save and a load unchanged. Raises
// EPasswordCipherError for a password ending in NUL.
std::string EncryptPassword(std::string_view password, std::string_view key);
std::string EncryptPassword(std::string_view password);
// Reverses EncryptPassword (hex digits of either case). Raises
// EPasswordCipherError for a character that is not a hex digit.
std::string DecryptPassword(std::string_view cipherText, std::string_view key);
std::string DecryptPassword(std::string_view cipherText);

// The parameters of a command line, by name (names compared case-insensitively
// by the caller's parser; values as given).
using TLogonParams = std::map<std::string, std::string>;

// Reads a boolean as logon settings store it: "True" (any case) or a non-zero
// number is true, anything else false.
bool LogonTextToBool(std::string_view text);

// One place where logon settings are kept: an entry of the settings store or a
// section of a session file. Writes are kept until Flush (or destruction).
class TLogonStore {
 public:
  virtual ~TLogonStore() = default;
  virtual bool ValueExists(const std::string& name) = 0;
  virtual std::string ReadString(const std::string& name, const std::string& fallback) = 0;
  virtual bool ReadBool(const std::string& name, bool fallback) = 0;
  virtual int ReadInteger(const std::string& name, int fallback) = 0;
  virtual void WriteString(const std::string& name, const std::string& value) = 0;
  virtual void WriteBool(const std::string& name, bool value) = 0;
  virtual void WriteInteger(const std::string& name, int value) = 0;
  virtual void Flush() {}
};

// The settings-store entry at a key path ("Software\Brenholt\DBFList\<entry>").
std::unique_ptr<TLogonStore> OpenRegistryLogonStore(const std::string& keyPath);
// A section of a session file. Reading uses the session-file reader; a store
// opened for writing creates the file readable by its owner only.
std::unique_ptr<TLogonStore> OpenIniLogonStore(const std::string& fileName,
                                               const std::string& section, bool forWriting);

// Makes sure a file that will hold a password or row data exists and is
// readable and writable by its owner only (created 0600; an existing file is changed to 0600).
void RestrictFileToOwner(const std::string& fileName);

class TLogonOption : public TObject {
 public:
  TLogonOption() = default;
  ~TLogonOption() override = default;
  TLogonOption(const TLogonOption&) = delete;
  TLogonOption& operator=(const TLogonOption&) = delete;

  // Settings-store key of the list of remembered logons.
  virtual std::string RegistryKey() const = 0;
  // Checks the settings; on failure sets ErrorMessage() and returns false.
  virtual bool Validate() = 0;
  virtual void LoadFromRegistry(const std::string& entryName);
  virtual void SaveToRegistry(const std::string& entryName);
  virtual void LoadFromIni(const std::string& fileName, const std::string& section);
  virtual void SaveToIni(const std::string& fileName, const std::string& section);
  virtual std::string DBTypeName() const = 0;
  virtual void LoadFromParams(const TLogonParams& params) = 0;
  virtual std::string CmdLineParams() const = 0;
  // One line for the log; never holds a password.
  virtual std::string Description() const { return {}; }

  const std::string& Password() const { return password_; }
  void SetPassword(std::string password) { password_ = std::move(password); }
  bool SavePassword() const { return savePassword_; }
  void SetSavePassword(bool value) { savePassword_ = value; }
  bool PasswordEncrypted() const { return passwordEncrypted_; }
  const std::string& ErrorMessage() const { return errorMessage_; }

  // The remembered logons: sub-key names under RegistryKey() without
  // "LastTime", each with "//" and "_$slash$_" turned back into "\".
  std::vector<std::string> RecentEntries() const;
  // The entry used last ("Last" + role + "Server" at the list key; the role is
  // empty in a process with one database object factory).
  std::string LastEntry(const std::string& role = {}) const;
  void SetLastEntry(const std::string& entryName, const std::string& role = {});
  // Settings-store path of an entry: RegistryKey() + "\" + the entry name with
  // every "\" written "//".
  std::string EntryKey(const std::string& entryName) const;

 protected:
  void SetErrorMessage(std::string message) { errorMessage_ = std::move(message); }

 private:
  std::string password_;
  bool savePassword_ = false;
  bool passwordEncrypted_ = false;
  std::string errorMessage_;
};

}  // namespace velmora
