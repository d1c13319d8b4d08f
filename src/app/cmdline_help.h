#pragma once

// The command line's help text and exit codes.

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// How a command-line run ended, as the process exit code.
enum class ExitCode : int {
  // Every item of the session succeeded (or, without a session, both logons).
  Success = 0,
  // The logon, the session file, or an item failed (also: the log file could
  // not be written).
  Failed = 1,
  // The arguments could not be used (the run did not start).
  UsageError = 2,
  // The run finished, but the destination refused rows or the run was stopped.
  RowsRefused = 3,
};

inline int ToInt(ExitCode code) { return static_cast<int>(code); }

// Whether the arguments (without the program name) ask for the help text:
// one of them is "--help" or "-h".
bool IsHelpRequest(const std::vector<std::string>& arguments);

// The exit-code table as printed by --help and listed in the README.
std::string ExitCodeTableText();

// The whole help text for `velmora --help`, naming the program as given.
std::string CmdLineHelpText(std::string_view programName = "velmora");

}  // namespace velmora
