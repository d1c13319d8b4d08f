#pragma once

#include <string>

#include "dbf/dbf_types.h"

namespace velmora {

// A failure of the SQL layer over DBF tables: an invalid folder, a table that
// cannot be registered, a statement the engine refuses, a refused maintenance
// statement. Errors raised by the table files themselves reach the caller as
// the EDBFError they are; this one is an EDBFError too, so one handler can take
// every failure of a DBF folder.
class EDBFSQLError : public EDBFError {
 public:
  explicit EDBFSQLError(const std::string& message) : EDBFError(message) {}
};

}  // namespace velmora
