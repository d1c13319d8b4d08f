#include "app/command_line_args.h"

#include "platform/string_util.h"

namespace velmora {

CommandLineArgs::CommandLineArgs(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    const auto eq = argument.find('=');
    if (eq == std::string::npos)
      entries_.emplace_back(std::string(), argument);
    else
      entries_.emplace_back(argument.substr(0, eq), argument.substr(eq + 1));
  }
}

std::optional<std::string> CommandLineArgs::Value(const std::string& name) const {
  for (const auto& [n, v] : entries_)
    if (!n.empty() && EqualsIgnoreCase(n, name)) return v;
  return std::nullopt;
}

std::string CommandLineArgs::TrimmedValue(const std::string& name) const {
  const auto value = Value(name);
  return value ? Trim(*value) : std::string();
}

}  // namespace velmora
