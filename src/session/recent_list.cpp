#include "session/recent_list.h"

#include <algorithm>
#include <system_error>

#include "platform/settings_store.h"
#include "platform/string_util.h"

namespace velmora {

namespace {
std::string ValueName(std::size_t index) { return "File" + std::to_string(index + 1); }
}  // namespace

std::string TRecentList::Normalize(const std::filesystem::path& fileName) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(fileName, ec);
  if (ec) p = fileName;
  return p.lexically_normal().string();
}

std::vector<std::string> TRecentList::Items() const {
  std::vector<std::string> items;
  if (key_.empty()) return items;
  const auto values = SettingsStore().Values(key_);  // one read of the store
  for (std::size_t i = 0; i < kMaxCount; ++i) {
    const std::string name = ValueName(i);
    const auto it = std::find_if(values.begin(), values.end(),
                                 [&](const auto& v) { return EqualsIgnoreCase(v.first, name); });
    if (it == values.end() || it->second.empty()) continue;
    if (std::find(items.begin(), items.end(), it->second) == items.end()) items.push_back(it->second);
  }
  return items;
}

void TRecentList::Store(const std::vector<std::string>& items) {
  std::vector<std::pair<std::string, std::string>> values;
  for (std::size_t i = 0; i < items.size() && i < kMaxCount; ++i) values.emplace_back(ValueName(i), items[i]);
  SettingsStore store;
  store.ReplaceValues(key_, values);
}

void TRecentList::Add(const std::filesystem::path& fileName) {
  if (key_.empty() || fileName.empty()) return;
  const std::string name = Normalize(fileName);
  std::vector<std::string> items = Items();
  items.erase(std::remove(items.begin(), items.end(), name), items.end());
  items.insert(items.begin(), name);
  if (items.size() > kMaxCount) items.resize(kMaxCount);
  Store(items);
}

void TRecentList::Remove(const std::filesystem::path& fileName) {
  if (key_.empty()) return;
  const std::string name = Normalize(fileName);
  std::vector<std::string> items = Items();
  const auto before = items.size();
  items.erase(std::remove(items.begin(), items.end(), name), items.end());
  if (items.size() != before) Store(items);
}

void TRecentList::Clear() {
  if (!key_.empty()) Store({});
}

}  // namespace velmora
