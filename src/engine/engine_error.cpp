#include "engine/engine_error.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace velmora {

int StrToInt(const std::string& text) {
  const char* begin = text.c_str();
  bool ok = !text.empty() && text.size() < 32;
  if (ok) {
    const char first = text.front();
    ok = (first >= '0' && first <= '9') || first == '-' || first == '+';
  }
  long value = 0;
  if (ok) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(begin, &end, 10);
    ok = errno == 0 && end == begin + text.size() && end != begin &&
         value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
  }
  if (!ok) throw EConvertError("'" + text + "' is not a valid integer value");
  return static_cast<int>(value);
}

}  // namespace velmora
