#pragma once

namespace velmora {

// Exit codes of the program.
enum class TExitCode : int {
  Success = 0,  // the run did what was asked
  Failure = 1,  // start-up failed, or a logon, the session file or an item failed
  Usage = 2,    // wrong use: no window in this build, bad arguments
  Partial = 3,  // the run finished, but rows were refused or the run was stopped
};

inline int ToInt(TExitCode code) { return static_cast<int>(code); }

}  // namespace velmora
