#pragma once

#include <stdexcept>
#include <string>

namespace velmora {

// A failure of a conversion step (preparing an item, checking its columns, a
// value that cannot be parsed as a number). The message is shown to the user
// and written to the log as it is.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Parses a whole decimal integer the way the engine reads its own lists
// (surrounding blanks refused, optional sign). Raises EConvertError
// "'<text>' is not a valid integer value" for anything else.
int StrToInt(const std::string& text);

}  // namespace velmora
