#pragma once

// SettingsStore: the per-user settings of the program, kept in one ini file
// (by default $XDG_CONFIG_HOME/velmora/settings.ini, ~/.config/velmora/ when
// the variable is unset). It is addressed like a registry hive: a key is a
// path of names separated by backslashes, for example
// "Software\Brenholt\Velmora\TableToCollectionSessions"
// and each key holds named values. Key paths and
// value names compare without regard to case. Every key is one section of the
// file, named by its full path.
//
// Every operation reads the file afresh and every change rewrites it through a
// temporary file and a rename, under an advisory lock, so that several
// processes may share it and a crash never leaves it half written. Strings
// round-trip exactly (blanks, quotes and line breaks included).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

class IniFile;

class SettingsStore {
 public:
  // The store in DefaultFolder() (or the folder set by SetDefaultFolder).
  SettingsStore();
  // A store in that file, for tests and tools.
  explicit SettingsStore(std::filesystem::path fileName);

  // $XDG_CONFIG_HOME/velmora (or ~/.config/velmora).
  static std::filesystem::path DefaultFolder();
  // Points every default-constructed store at another folder (tests); an empty
  // path restores DefaultFolder().
  static void SetDefaultFolder(std::filesystem::path folder);
  static std::filesystem::path DefaultFileName();

  const std::filesystem::path& FileName() const { return fileName_; }

  // Normal form of a key path: backslash separated, no empty parts.
  static std::string NormalKey(std::string_view key);

  bool KeyExists(std::string_view key) const;
  bool ValueExists(std::string_view key, std::string_view name) const;
  // Names of the direct sub-keys, in file order.
  std::vector<std::string> SubKeys(std::string_view key) const;
  std::vector<std::string> ValueNames(std::string_view key) const;
  std::vector<std::pair<std::string, std::string>> Values(std::string_view key) const;

  std::optional<std::string> Read(std::string_view key, std::string_view name) const;
  std::string ReadString(std::string_view key, std::string_view name, std::string_view defaultValue = {}) const;
  std::int64_t ReadInteger(std::string_view key, std::string_view name, std::int64_t defaultValue) const;
  bool ReadBool(std::string_view key, std::string_view name, bool defaultValue) const;

  void CreateKey(std::string_view key);
  void WriteString(std::string_view key, std::string_view name, std::string_view value);
  void WriteInteger(std::string_view key, std::string_view name, std::int64_t value);
  void WriteBool(std::string_view key, std::string_view name, bool value);
  // Replaces all values of a key with these, in one write.
  void ReplaceValues(std::string_view key, const std::vector<std::pair<std::string, std::string>>& values);

  void DeleteValue(std::string_view key, std::string_view name);
  // Deletes the key with all its sub-keys.
  void DeleteKey(std::string_view key);

 private:
  template <class Change>
  void Modify(Change&& change);
  IniFile Load() const;

  std::filesystem::path fileName_;
};

}  // namespace velmora
