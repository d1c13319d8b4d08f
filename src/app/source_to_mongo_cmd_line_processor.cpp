#include "app/source_to_mongo_cmd_line_processor.h"

#include <charconv>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <system_error>

#include "app/cmd_line_conversion.h"
#include "app/cmd_line_log.h"
#include "app/convert_session_cmd_handler.h"
#include "app/run_session.h"
#include "engine/mongo_convert_object_factory.h"
#include "log/log.h"
#include "mongo/mongo_logon.h"
#include "platform/ini_file.h"
#include "platform/string_util.h"
#include "session/mongo_collection_options.h"
#include "session/requested_session.h"
#include "session/rows_misc_options.h"
#include "session/session_object_factory.h"
#include "session/task_session.h"
#include "source/db_logon.h"
#include "source/db_object_factory.h"

namespace velmora {

namespace {

constexpr const char* kSourceSection = "SourceDB";
constexpr const char* kTargetSection = "TargetDB";

}  // namespace

TSourceToMongoCmdLineProcessor::TSourceToMongoCmdLineProcessor(
    TConvertSessionObjectFactory* sessionObjectFactory, TDBObjectFactory* dbObjectFactory,
    TMongoObjectFactory* mongoObjectFactory, TDBConvertObjectFactory* dbConvertObjectFactory,
    TMongoConvertObjectFactory* mongoConvertObjectFactory)
    : TCmdLineProcessor(sessionObjectFactory),
      dbObjectFactory_(dbObjectFactory),
      mongoObjectFactory_(mongoObjectFactory),
      dbConvertObjectFactory_(dbConvertObjectFactory),
      mongoConvertObjectFactory_(mongoConvertObjectFactory) {}

bool TSourceToMongoCmdLineProcessor::UseArguments(const CommandLineArgs& params) {
  for (const auto& entry : params.Entries()) {
    const std::string name = ToLowerAscii(entry.first);
    if (name.find("database") != std::string::npos || name.find("server") != std::string::npos ||
        Trim(name) == "mongo_uri")
      return true;
  }
  return false;
}

TLogonParams TSourceToMongoCmdLineProcessor::LogonParams(const CommandLineArgs& params) {
  TLogonParams out;
  for (const auto& [name, value] : params.Entries()) {
    if (name.empty()) continue;
    out.emplace(ToLowerAscii(Trim(name)), value);  // the first of a name stays
  }
  return out;
}

bool TSourceToMongoCmdLineProcessor::Process() {
  sessionFile_ = Params().TrimmedValue("session");
  // A conversion given by arguments is checked before anything logs on.
  std::optional<CmdLineConversion> conversion;
  if (HasConversionArguments(Params())) {
    std::vector<std::string> problems;
    conversion = ReadConversionArguments(Params(), sessionFile_, problems);
    conversion->Request.LogFile = LogFile();
    // A session built from arguments has no logon sections to fall back on.
    if (problems.empty() && !UseArguments(Params())) {
      problems.push_back("table=, tables= and query= take the logons from the arguments: add "
                         "dbf_database=FOLDER and mongo_database=NAME (or mongo_uri=URI)");
    }
    if (problems.empty() && !conversion->SaveSession.empty() && SessionObjectFactory() != nullptr) {
      const std::string extension =
          SessionObjectFactory()->GetFileSetting(conversion->Request.ConvertType()).DefaultExt;
      conversion->SaveSession = SessionFileToSave(conversion->SaveSession, extension, problems);
    }
    if (!problems.empty()) {
      ReportUsageProblems(problems);
      return false;
    }
  }
  if (!ReadRunArguments()) return false;
  if (!Logon()) {
    Note(TExitCode::Failure);
    return false;
  }
  if (settings_.DryRun) Logger().Info("Dry run: every row is read and typed as a run would, nothing is written to the server");
  if (conversion.has_value()) {
    RunConversion(*conversion);
  } else if (!sessionFile_.empty()) {
    RunSession();
  }
  return ExitCode() != TExitCode::Failure && ExitCode() != TExitCode::Usage;
}

bool TSourceToMongoCmdLineProcessor::ReadRunArguments() {
  // A yes/no argument: false when absent; nothing (a usage problem reported) for another value.
  const auto yesNo = [this](const char* name, const char* meaningOfYes) -> std::optional<bool> {
    const auto given = Params().Value(name);
    if (!given) return false;
    const std::string value = Trim(*given);
    if (EqualsIgnoreCase(value, "yes")) return true;
    if (EqualsIgnoreCase(value, "no")) return false;
    ReportUsageProblems({std::string(name) + "= takes yes (" + meaningOfYes + ") or no, not \"" + value + "\""});
    return std::nullopt;
  };
  const std::optional<bool> dryRunGiven = yesNo("dry_run", "read and type every row, write nothing");
  if (!dryRunGiven) return false;
  const std::optional<bool> resumeGiven = yesNo("resume", "continue the run that stopped");
  if (!resumeGiven) return false;
  std::optional<int> insertWorkers;
  if (const auto given = Params().Value("insert_workers")) {
    const std::string text = Trim(*given);
    int workers = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), workers);
    if (ec != std::errc() || end != text.data() + text.size() || workers < 1 ||
        workers > TMongoLoadSettings::kMaxInsertWorkers) {
      ReportUsageProblems({"insert_workers= takes the number of connections each collection is written over, 1 to " +
                           std::to_string(TMongoLoadSettings::kMaxInsertWorkers) + ", not \"" + text + "\""});
      return false;
    }
    insertWorkers = workers;
  }
  const bool dryRun = *dryRunGiven;
  const bool resume = *resumeGiven;
  const std::string checkpoint = RunCheckpointPath(dryRun, LogFile(), sessionFile_);
  if (resume && dryRun) {
    ReportUsageProblems({"resume=yes continues a run that wrote to the server; a dry run writes nothing: drop one of them"});
    return false;
  }
  if (resume && checkpoint.empty()) {
    ReportUsageProblems({"resume=yes looks for the checkpoint beside the log file or the session file: add "
                         "logfile=FILE (the one of the run that stopped)"});
    return false;
  }
  if (resume && !std::filesystem::exists(checkpoint)) {
    ReportUsageProblems({"resume=yes: there is no checkpoint " + checkpoint +
                         " (the run completed, or it was run with another logfile=)"});
    return false;
  }
  resume_ = resume;
  settings_.DryRun = dryRun;
  settings_.InsertWorkers = insertWorkers;
  return ReadItemWorkers();
}

void TSourceToMongoCmdLineProcessor::RunConversion(const CmdLineConversion& conversion) {
  TConvertSessionObjectFactory* factory = SessionObjectFactory();
  if (factory == nullptr) throw std::runtime_error("No session object factory");
  Logger().Info("Session from the arguments: " + conversion.Request.ConvertType());
  std::unique_ptr<TTaskSession> session;
  try {
    session = BuildRequestedSession(*factory, conversion.Request);
  } catch (const ESessionRequestError& e) {
    ReportUsageProblems({e.what()});
    return;
  }
  if (!conversion.SaveSession.empty()) {
    session->SaveToFile(conversion.SaveSession);
    Logger().Info("Session saved: " + conversion.SaveSession);
  }
  if (!conversion.Run) return;
  TConvertSessionCmdHandler handler = Handler(*factory);
  Note(handler.Run(*session));
}

bool TSourceToMongoCmdLineProcessor::ReadItemWorkers() {
  settings_.ItemWorkers = 0;
  const auto given = Params().Value("item_workers");
  if (!given) return true;
  const std::string text = Trim(*given);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxItemWorkers) {
    ReportUsageProblems({"item_workers= takes a whole number from 1 (items one after another) to " +
                         std::to_string(kMaxItemWorkers) + " (items converted side by side), not \"" + text + "\""});
    return false;
  }
  settings_.ItemWorkers = value;
  return true;
}

TConvertSessionCmdHandler TSourceToMongoCmdLineProcessor::Handler(TConvertSessionObjectFactory& factory) {
  const RunContext context{dbObjectFactory_, dbConvertObjectFactory_, mongoObjectFactory_, mongoConvertObjectFactory_,
                           settings_};
  TConvertSessionCmdHandler handler(factory, context, Log(), ProgressStream());
  handler.SetRunFiles(LogFile(), sessionFile_, resume_);
  return handler;
}

bool TSourceToMongoCmdLineProcessor::Logon() {
  if (dbObjectFactory_ == nullptr && mongoObjectFactory_ == nullptr) return true;
  TLogger& log = Logger();
  try {
    const bool useArguments = UseArguments(Params());
    const TLogonParams params = useArguments ? LogonParams(Params()) : TLogonParams{};
    // The session file's sections; no session file means no sections.
    std::optional<IniFile> sessionIni;
    std::error_code ec;
    if (!useArguments && !sessionFile_.empty() && std::filesystem::is_regular_file(sessionFile_, ec))
      sessionIni.emplace(std::filesystem::path(sessionFile_));
    const auto hasSection = [&](const char* section) {
      return sessionIni.has_value() && sessionIni->SectionExists(section);
    };

    if (!useArguments) {
      // Logon arguments that this decision leaves unused are named, never ignored silently.
      std::string unused;
      for (const auto& [name, value] : Params().Entries()) {
        const std::string lower = ToLowerAscii(Trim(name));
        if (lower.rfind("dbf_", 0) == 0 || lower.rfind("mongo_", 0) == 0) unused += (unused.empty() ? "" : ", ") + name;
      }
      if (!unused.empty()) {
        log.Info("Logon arguments not used (without dbf_database, mongo_database or mongo_uri the logons come "
                 "from the session file): " + unused);
      }
    }

    if (dbObjectFactory_ != nullptr) {
      TDBLogon& logon = dbObjectFactory_->Logon();
      bool open = false;
      if (useArguments) {
        open = logon.LogonFromParams(params);
      } else if (hasSection(kSourceSection)) {
        open = logon.LogonFromIni(sessionFile_, kSourceSection);
      } else {
        log.Error("Can not logon Source DB, no cmd params, no ini values.");
        return false;
      }
      if (!open || !logon.Connection().Connected()) {
        log.Error("Can not logon Source DB: the connection is not open.");
        return false;
      }
      log.Info("Source DB: " + logon.Connection().Database() + ", " + logon.Option().Description());
    }

    if (mongoObjectFactory_ != nullptr) {
      TMongoLogon& logon = mongoObjectFactory_->Logon();
      bool open = false;
      if (useArguments) {
        open = logon.LogonFromParams(params);
      } else if (hasSection(kTargetSection)) {
        open = logon.LogonFromIni(sessionFile_, kTargetSection);
      } else {
        log.Error("Can not logon Target DB, no cmd params, no ini values.");
        return false;
      }
      if (!open) {
        log.Error("Can not logon Target DB: the server does not answer.");
        return false;
      }
      log.Info("Target DB: " + logon.Option().Description());
    }
    return true;
  } catch (const std::exception& e) {
    log.Error(e.what());
    return false;
  }
}

void TSourceToMongoCmdLineProcessor::RunSession() {
  TLogger& log = Logger();
  std::error_code ec;
  if (!std::filesystem::exists(sessionFile_, ec)) {
    log.Error("session file: " + sessionFile_ + " not exists.");
    Note(TExitCode::Failure);
    return;
  }
  log.Info(sessionFile_);
  TConvertSessionObjectFactory* factory = SessionObjectFactory();
  if (factory == nullptr || !factory->IsSessionFile(sessionFile_)) {
    log.Error("invalid session file: " + sessionFile_);
    Note(TExitCode::Failure);
    return;
  }
  TConvertSessionCmdHandler handler = Handler(*factory);
  Note(handler.Run(sessionFile_, LogFile()));
}

}  // namespace velmora
