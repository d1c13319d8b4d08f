#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/string_util.h"

namespace velmora {

namespace {

std::filesystem::path AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  std::filesystem::path p(value);
  return p.is_absolute() ? p : std::filesystem::path();
}

}  // namespace

std::filesystem::path HomeFolder() {
  if (auto home = AbsoluteEnv("HOME"); !home.empty()) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr && result->pw_dir != nullptr)
    return result->pw_dir;
  return std::filesystem::temp_directory_path();
}

std::filesystem::path DataHomeFolder() {
  std::filesystem::path base = AbsoluteEnv("XDG_DATA_HOME");
  if (base.empty()) base = HomeFolder() / ".local" / "share";
  return base;
}

std::filesystem::path ConfigHomeFolder() {
  std::filesystem::path base = AbsoluteEnv("XDG_CONFIG_HOME");
  if (base.empty()) base = HomeFolder() / ".config";
  return base;
}

std::filesystem::path AppDataFolder(const std::string& name) {
  const std::filesystem::path base = DataHomeFolder();
  const std::filesystem::path folder = base / name;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    throw EFolderError("Cannot create \"" + folder.string() + "\"");
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return folder;
  // The data home is the platform's own folder; a fresh account may not have
  // it yet, so it is made with its parents. The named folder is one level.
  std::filesystem::create_directories(base, ec);
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
    throw EFolderError("Cannot create \"" + folder.string() + "\"");
  if (!std::filesystem::is_directory(folder, ec)) throw EFolderError("Cannot create \"" + folder.string() + "\"");
  return folder;
}

std::filesystem::path DocumentsFolder() {
  if (auto dir = AbsoluteEnv("XDG_DOCUMENTS_DIR"); !dir.empty()) return dir;
  const std::filesystem::path home = HomeFolder();
  std::ifstream dirs(ConfigHomeFolder() / "user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    std::string_view t = TrimView(line);
    if (t.rfind("XDG_DOCUMENTS_DIR", 0) != 0) continue;
    t.remove_prefix(17);
    t = TrimView(t);
    if (t.empty() || t.front() != '=') continue;
    t = TrimView(t.substr(1));
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    std::string value;
    // Only "$HOME/..." or an absolute path are valid in this file.
    if (t.rfind("$HOME", 0) == 0) {
      value = home.string() + std::string(t.substr(5));
    } else if (!t.empty() && t.front() == '/') {
      value = std::string(t);
    } else {
      continue;
    }
    // Unescape backslash sequences written by xdg-user-dirs.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    std::filesystem::path p(unescaped);
    // A documents folder equal to home means "not set".
    if ((p / "").lexically_normal() == (home / "").lexically_normal()) break;
    return p;
  }
  return home / "Documents";
}

}  // namespace velmora
