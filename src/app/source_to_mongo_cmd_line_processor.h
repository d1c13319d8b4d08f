#pragma once

// TSourceToMongoCmdLineProcessor: logs on to the DBF folder and to the
// MongoDB server, then runs the session file named by "session", or the
// session that table=, tables= or query= describe (app/cmd_line_conversion.h).
//
// The logon decision covers both sides: when some argument name contains
// "database" or "server" (or is "mongo_uri", the one logon argument that
// names a server without those words), both logons read the arguments;
// otherwise each side reads its section of the session file ("SourceDB",
// "TargetDB").

#include <string>

#include "app/cmd_line_conversion.h"
#include "app/cmd_line_processor.h"
#include "app/convert_session_cmd_handler.h"
#include "app/run_session.h"
#include "platform/logon_option.h"

namespace velmora {

class TDBObjectFactory;
class TMongoObjectFactory;
class TDBConvertObjectFactory;
class TMongoConvertObjectFactory;

class TSourceToMongoCmdLineProcessor : public TCmdLineProcessor {
 public:
  // The factories are the application object's (not owned; any may be null).
  TSourceToMongoCmdLineProcessor(TConvertSessionObjectFactory* sessionObjectFactory,
                                 TDBObjectFactory* dbObjectFactory, TMongoObjectFactory* mongoObjectFactory,
                                 TDBConvertObjectFactory* dbConvertObjectFactory,
                                 TMongoConvertObjectFactory* mongoConvertObjectFactory);

  // SessionFile := "session"; logon; then the session (when one is named).
  bool Process() override;

  // Whether the logons read the arguments (see above).
  static bool UseArguments(const CommandLineArgs& params);
  // The arguments as logon parameters: lower-case names, the first of a name.
  static TLogonParams LogonParams(const CommandLineArgs& params);

 protected:
  bool Logon();
  void RunSession();
  // The session built from table=, tables= or query=: saved when asked, then run.
  void RunConversion(const CmdLineConversion& conversion);
  // The handler of a run on this processor's logons, files and settings.
  TConvertSessionCmdHandler Handler(TConvertSessionObjectFactory& factory);
  // Reads dry_run=, resume= (checking that there is a checkpoint to resume from),
  // insert_workers= and item_workers=; false after reporting a usage problem.
  bool ReadRunArguments();
  // Reads item_workers=; false after reporting a usage problem.
  bool ReadItemWorkers();

 private:
  bool resume_ = false;
  // dry_run=, insert_workers= and item_workers= (0: not given, the session's setting holds).
  RunSettings settings_;
  TDBObjectFactory* dbObjectFactory_;
  TMongoObjectFactory* mongoObjectFactory_;
  TDBConvertObjectFactory* dbConvertObjectFactory_;
  TMongoConvertObjectFactory* mongoConvertObjectFactory_;
};

}  // namespace velmora
