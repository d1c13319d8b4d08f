/*
 * Unset or empty CI is false, as are "false" and "0" in any letter case; every other value is
 * true.
 */
#include "support/under_ci.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace velmora::testing {

bool UnderCi() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr || *ci == 0) return false;
  std::string value(ci);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value != "false" && value != "0";
}

}  // namespace velmora::testing
