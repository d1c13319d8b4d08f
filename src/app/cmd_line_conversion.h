#pragma once

// A conversion given on the command line instead of a session file:
//   table=NAME | tables=A,B,C | tables=* | query="select ..."
//   collection=NAME  load=Append|Replace  skip_rows=N  load_rows=N
//   errors_to_allow=N  fields=SRC[:DEST],...  save_session=FILE  run=yes|no
// The arguments are read into a SessionRequest (session/requested_session.h)
// that the processor builds into a session after the logons. Every mistake
// is a usage problem whose text says what to write instead.

#include <string>
#include <vector>

#include "session/requested_session.h"

namespace velmora {

class CommandLineArgs;

struct CmdLineConversion {
  SessionRequest Request;
  std::string SaveSession;  // save_session=: the file the built session is saved to
  bool Run = true;          // run=no: save without converting
};

// The names of these arguments (lower case).
const std::vector<std::string>& ConversionArgumentNames();

// True when any of these arguments is given.
bool HasConversionArguments(const CommandLineArgs& params);

// Reads the arguments; each problem is appended to `problems`. `sessionFile`
// is the value of session= (which runs a saved session instead).
CmdLineConversion ReadConversionArguments(const CommandLineArgs& params, const std::string& sessionFile,
                                          std::vector<std::string>& problems);

// The file save_session= names, with the extension of the session's kind
// (`extension` without its point) added when it has none; another extension
// is a problem.
std::string SessionFileToSave(const std::string& file, const std::string& extension,
                              std::vector<std::string>& problems);

}  // namespace velmora
