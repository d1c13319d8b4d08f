#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

// Turns a readable description of a parameterised test case into a name
// GoogleTest accepts: every character outside [A-Za-z0-9_] becomes '_', and
// an empty description becomes "empty".
inline std::string ParamName(std::string text) {
  if (text.empty()) return "empty";
  for (char& c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) c = '_';
  }
  return text;
}

// The name of case `index` among `all`: ParamName(readable(case)), followed by
// "_" + index only when another case of `all` gets the same name.
template <class Range, class Readable>
std::string UniqueParamName(const Range& all, std::size_t index, Readable readable) {
  std::string name;
  std::size_t i = 0;
  for (const auto& c : all) {
    if (i++ == index) name = ParamName(readable(c));
  }
  i = 0;
  for (const auto& c : all) {
    if (i++ != index && ParamName(readable(c)) == name) return name + "_" + std::to_string(index);
  }
  return name;
}

}  // namespace testing_support
