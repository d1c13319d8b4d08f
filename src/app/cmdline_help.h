#pragma once

// The command line's help text, with the table of exit codes (TExitCode).

#include <string>
#include <string_view>
#include <vector>

#include "app/exit_codes.h"

namespace velmora {

// Whether the arguments (without the program name) ask for the help text:
// one of them is "--help" or "-h".
bool IsHelpRequest(const std::vector<std::string>& arguments);

// The exit-code table as printed by --help and listed in the README.
std::string ExitCodeTableText();

// The whole help text for `velmora --help`, naming the program as given.
std::string CmdLineHelpText(std::string_view programName = "velmora");

}  // namespace velmora
