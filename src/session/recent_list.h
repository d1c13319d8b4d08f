#pragma once

// TRecentList: the recently used session files of one convert type, kept in
// the settings store under a key such as
// "Software\Brenholt\Velmora\TableToCollectionSessions". At most 10 names, the
// most recent first, no duplicates. The values are "File1" (most recent) to
// "File10"; the whole list is rewritten in one change.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

class TRecentList {
 public:
  static constexpr std::size_t kMaxCount = 10;
  static constexpr const char* kRootKey = "Software\\Brenholt\\Velmora\\";

  TRecentList() = default;
  // A list at that settings key; an empty key is a list that keeps nothing.
  explicit TRecentList(std::string key) : key_(std::move(key)) {}

  const std::string& Key() const { return key_; }
  void SetKey(std::string key) { key_ = std::move(key); }

  // The names, most recent first.
  std::vector<std::string> Items() const;
  // Puts the file (as an absolute, normalised path) at the front, removing an
  // older entry of the same name and anything beyond the tenth.
  void Add(const std::filesystem::path& fileName);
  void Remove(const std::filesystem::path& fileName);
  void Clear();

  // The absolute, normalised form of a file name as the list stores it.
  static std::string Normalize(const std::filesystem::path& fileName);

 private:
  void Store(const std::vector<std::string>& items);
  std::string key_;
};

// The recently opened and saved SQL files of the SQL windows, under
// "Software\Brenholt\Velmora\SqlFileList".
class TSqlMruList : public TRecentList {
 public:
  TSqlMruList() : TRecentList(std::string(kRootKey) + "SqlFileList") {}
};

}  // namespace velmora
