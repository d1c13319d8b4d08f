#pragma once

#include <stdexcept>
#include <string>

namespace velmora {

// A failure of the SQL layer over DBF tables: an invalid folder, a table that
// cannot be registered, a statement the engine refuses, a refused maintenance
// statement. Errors raised by the table files themselves keep their own type.
class EDBFSQLError : public std::runtime_error {
 public:
  explicit EDBFSQLError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velmora
