#pragma once

// The program arguments as a name=value list: names compare without regard to
// case, the first entry of a name counts, an argument without "=" has no name.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class CommandLineArgs {
 public:
  explicit CommandLineArgs(const std::vector<std::string>& arguments);

  // The value of the first argument of that name, or nothing.
  std::optional<std::string> Value(const std::string& name) const;
  // The same with blanks around it dropped; empty when absent.
  std::string TrimmedValue(const std::string& name) const;
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;  // name (may be empty), value
};

}  // namespace velmora
