#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <system_error>

#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

std::mutex& DefaultFolderMutex() {
  static std::mutex m;
  return m;
}
std::filesystem::path& DefaultFolderOverride() {
  static std::filesystem::path folder;
  return folder;
}

// Control characters and '%' are stored as %XX so that every string fits on
// one line and reads back exactly.
std::string EncodeStoreValue(std::string_view value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '%') {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}


std::string DecodeStoreValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const int hi = HexDigitValue(value[i + 1]), lo = HexDigitValue(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& lockFile) {
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

bool IsSubKeyOf(std::string_view candidate, std::string_view parent) {
  if (parent.empty()) return !candidate.empty();
  return candidate.size() > parent.size() + 1 && candidate[parent.size()] == '\\' &&
         EqualsIgnoreCase(candidate.substr(0, parent.size()), parent);
}

}  // namespace

SettingsStore::SettingsStore() : fileName_(DefaultFileName()) {}

SettingsStore::SettingsStore(std::filesystem::path fileName) : fileName_(std::move(fileName)) {}

std::filesystem::path SettingsStore::DefaultFolder() {
  {
    std::lock_guard<std::mutex> guard(DefaultFolderMutex());
    if (!DefaultFolderOverride().empty()) return DefaultFolderOverride();
  }
  return ConfigHomeFolder() / "velmora";
}

void SettingsStore::SetDefaultFolder(std::filesystem::path folder) {
  std::lock_guard<std::mutex> guard(DefaultFolderMutex());
  DefaultFolderOverride() = std::move(folder);
}

std::filesystem::path SettingsStore::DefaultFileName() { return DefaultFolder() / "settings.ini"; }

std::string SettingsStore::NormalKey(std::string_view key) {
  std::string out;
  for (const auto& part : Split(key, '\\')) {
    const std::string_view p = TrimView(part);
    if (p.empty()) continue;
    if (!out.empty()) out += '\\';
    out.append(p);
  }
  return out;
}

IniFile SettingsStore::Load() const { return IniFile(fileName_); }

template <class Change>
void SettingsStore::Modify(Change&& change) {
  std::error_code ec;
  const auto folder = fileName_.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::filesystem::path lockFile = fileName_;
  lockFile += ".lock";
  FileLock lock(lockFile);
  IniFile ini(fileName_);
  change(ini);
  ini.Save();
}

bool SettingsStore::KeyExists(std::string_view key) const {
  const std::string k = NormalKey(key);
  for (const auto& section : Load().Sections())
    if (EqualsIgnoreCase(section, k) || IsSubKeyOf(section, k)) return true;
  return false;
}

bool SettingsStore::ValueExists(std::string_view key, std::string_view name) const {
  return Load().ValueExists(NormalKey(key), name);
}

std::vector<std::string> SettingsStore::SubKeys(std::string_view key) const {
  const std::string k = NormalKey(key);
  std::vector<std::string> names;
  for (const auto& section : Load().Sections()) {
    const std::string s = NormalKey(section);
    if (!IsSubKeyOf(s, k)) continue;
    std::string_view rest = std::string_view(s).substr(k.empty() ? 0 : k.size() + 1);
    const std::string child(rest.substr(0, rest.find('\\')));
    bool seen = false;
    for (const auto& n : names) seen = seen || EqualsIgnoreCase(n, child);
    if (!seen) names.push_back(child);
  }
  return names;
}

std::vector<std::string> SettingsStore::ValueNames(std::string_view key) const { return Load().Keys(NormalKey(key)); }

std::vector<std::pair<std::string, std::string>> SettingsStore::Values(std::string_view key) const {
  auto values = Load().ReadSection(NormalKey(key));
  for (auto& v : values) v.second = DecodeStoreValue(v.second);
  return values;
}

std::optional<std::string> SettingsStore::Read(std::string_view key, std::string_view name) const {
  auto value = Load().Read(NormalKey(key), name);
  if (!value) return std::nullopt;
  return DecodeStoreValue(*value);
}

std::string SettingsStore::ReadString(std::string_view key, std::string_view name,
                                      std::string_view defaultValue) const {
  auto value = Read(key, name);
  return value ? *value : std::string(defaultValue);
}

std::int64_t SettingsStore::ReadInteger(std::string_view key, std::string_view name,
                                        std::int64_t defaultValue) const {
  const auto value = Read(key, name);
  if (!value) return defaultValue;
  const auto number = ParseIniInteger(*value);
  return number ? *number : defaultValue;
}

bool SettingsStore::ReadBool(std::string_view key, std::string_view name, bool defaultValue) const {
  return ReadInteger(key, name, defaultValue ? 1 : 0) != 0;
}

void SettingsStore::CreateKey(std::string_view key) {
  const std::string k = NormalKey(key);
  if (k.empty()) return;
  Modify([&](IniFile& ini) {
    if (ini.SectionExists(k)) return;
    // A section is created by writing into it; remove the placeholder value.
    ini.WriteString(k, "_", "");
    ini.DeleteKey(k, "_");
  });
}

void SettingsStore::WriteString(std::string_view key, std::string_view name, std::string_view value) {
  const std::string k = NormalKey(key);
  Modify([&](IniFile& ini) { ini.WriteString(k, name, EncodeStoreValue(value)); });
}

void SettingsStore::WriteInteger(std::string_view key, std::string_view name, std::int64_t value) {
  WriteString(key, name, std::to_string(value));
}

void SettingsStore::WriteBool(std::string_view key, std::string_view name, bool value) {
  WriteString(key, name, value ? "1" : "0");
}

void SettingsStore::ReplaceValues(std::string_view key, const std::vector<std::pair<std::string, std::string>>& values) {
  const std::string k = NormalKey(key);
  Modify([&](IniFile& ini) {
    for (const auto& name : ini.Keys(k)) ini.DeleteKey(k, name);
    if (values.empty() && !ini.SectionExists(k)) {
      ini.WriteString(k, "_", "");
      ini.DeleteKey(k, "_");
    }
    for (const auto& [name, value] : values) ini.WriteString(k, name, EncodeStoreValue(value));
  });
}

void SettingsStore::DeleteValue(std::string_view key, std::string_view name) {
  const std::string k = NormalKey(key);
  if (!Load().ValueExists(k, name)) return;
  Modify([&](IniFile& ini) { ini.DeleteKey(k, name); });
}

void SettingsStore::DeleteKey(std::string_view key) {
  const std::string k = NormalKey(key);
  if (k.empty()) return;
  Modify([&](IniFile& ini) {
    for (const auto& section : ini.Sections()) {
      const std::string s = NormalKey(section);
      if (EqualsIgnoreCase(s, k) || IsSubKeyOf(s, k)) ini.EraseSection(section);
    }
  });
}

}  // namespace velmora
