#pragma once

// The shared line writer of every log file. Each call takes one process-wide
// lock, opens the file for appending (creating it), writes one line
//   "[" + local time "yyyy-mm-dd hh:mm:ss:zzz" + "] " + text + CR LF
// and closes the file again, so a log file is complete after every line and
// lines from different threads never interleave.

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace velmora {

// An input/output failure of a log file (cannot open, cannot write).
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Appends one time-stamped line to the file. Does nothing for an empty file
// name. Text that is not valid UTF-8 has its bad bytes replaced by '?'.
// Raises EInOutError when the file cannot be opened or written.
void AppendLogLine(const std::filesystem::path& fileName, std::string_view text);

// The process-wide lock that AppendLogLine holds from opening to closing a file.
std::mutex& LogFileLock();

}  // namespace velmora
