#include "app/cmd_line_processor.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "app/cmd_line_conversion.h"
#include "app/cmd_line_log.h"
#include "app/cmdline_help.h"
#include "app/version.h"
#include "log/log.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

int Severity(TExitCode code) {
  switch (code) {
    case TExitCode::Success: return 0;
    case TExitCode::Partial: return 1;
    case TExitCode::Failure: return 2;
    case TExitCode::Usage: return 3;
  }
  return 2;
}

// Attaches an appender to a logger for the scope.
class Attachment {
 public:
  Attachment(TLogger& logger, TLogAppender* appender) : logger_(logger), appender_(appender) {
    if (appender_ != nullptr) logger_.AddAppender(*appender_);
  }
  ~Attachment() {
    if (appender_ != nullptr) logger_.RemoveAppender(*appender_);
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

 private:
  TLogger& logger_;
  TLogAppender* appender_;
};

}  // namespace

const std::vector<std::string>& KnownCmdLineArgumentNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list = {
        "session",      "logfile",      "dbf_username",   "dbf_password",   "dbf_database",   "dbf_format",
        "dbf_unicode",  "dbf_data_errors", "mongo_host",   "mongo_port",     "mongo_database", "mongo_username", "mongo_password",
        "mongo_uri",    "dbf_codepage", "dbf_max_memo_size", "dbf_read_beyond_header_count", "dry_run",
        "resume",       "insert_workers",
        "item_workers"};
    // A conversion given by arguments instead of a session file.
    const std::vector<std::string>& conversion = ConversionArgumentNames();
    list.insert(list.end(), conversion.begin(), conversion.end());
    return list;
  }();
  return names;
}

TCmdLineProcessor::TCmdLineProcessor(TConvertSessionObjectFactory* sessionObjectFactory)
    : sessionObjectFactory_(sessionObjectFactory),
      logger_(TLog::GetLogger("cmdline")),
      params_(std::make_unique<CommandLineArgs>(std::vector<std::string>{})),
      logFile_ptr_(std::make_unique<CmdLineLogFile>(std::string())) {}

TCmdLineProcessor::~TCmdLineProcessor() = default;

void TCmdLineProcessor::SetStreams(std::FILE* out, std::FILE* err) {
  out_ = out != nullptr ? out : stdout;
  err_ = err != nullptr ? err : stderr;
}

void TCmdLineProcessor::Note(TExitCode code) {
  if (Severity(code) > Severity(exitCode_)) exitCode_ = code;
}

std::FILE* TCmdLineProcessor::ProgressStream() const {
  const bool show = showProgress_ >= 0 ? showProgress_ == 1 : ::isatty(::fileno(err_)) == 1;
  return show ? err_ : nullptr;
}

bool TCmdLineProcessor::CheckUsage() {
  std::vector<std::string> problems;
  const auto& known = KnownCmdLineArgumentNames();
  int position = 0;
  for (const auto& [name, value] : params_->Entries()) {
    ++position;
    if (name.empty()) {
      // A word without a name (a stray word, or the rest of a value split by the
      // shell) is wrong use: the run it belongs to would do something else than
      // asked. It is named by its position only, as it may be part of a password.
      problems.push_back("Argument " + std::to_string(position) + " has no name=value form");
    } else if (std::find(known.begin(), known.end(), ToLowerAscii(Trim(name))) == known.end()) {
      problems.push_back("Unknown argument name: \"" + name + "\"");
    }
  }
  if (problems.empty()) return true;
  ReportUsageProblems(problems);
  return false;
}

void TCmdLineProcessor::ReportUsageProblems(const std::vector<std::string>& problems) {
  for (const auto& problem : problems) {
    logger_.Error(problem);
    // Without a log file the error appender has shown it already.
    if (!logFile_.empty()) std::fprintf(err_, "velmora: %s\n", problem.c_str());
  }
  std::fprintf(err_, "velmora: see \"%s --help\" for the arguments\n", programName_.c_str());
  Note(TExitCode::Usage);
}

bool TCmdLineProcessor::Execute(const std::vector<std::string>& arguments) {
  params_ = std::make_unique<CommandLineArgs>(arguments);
  exitCode_ = TExitCode::Success;
  if (IsHelpRequest(arguments)) {
    std::fputs(CmdLineHelpText(programName_).c_str(), out_);
    std::fflush(out_);
    return true;
  }

  logFile_ = params_->TrimmedValue("logfile");
  logFile_ptr_ = std::make_unique<CmdLineLogFile>(logFile_, err_);
  if (!logFile_ptr_->CheckWritable()) {
    Note(TExitCode::Failure);
    return false;
  }
  CmdLineLogAppender fileAppender(*logFile_ptr_, TLogLevel::Info);
  StreamErrorAppender errorAppender(err_);
  bool ok = false;
  {
    const Attachment file(logger_, logFile_.empty() ? nullptr : &fileAppender);
    const Attachment errors(logger_, logFile_.empty() ? &errorAppender : nullptr);
    try {
      logger_.Info(std::string("Velmora ") + kVelmoraVersion + " command-line run");
      ok = CheckUsage() && Process();
    } catch (const std::exception& e) {
      logger_.Error(e.what());
      ok = false;
    }
  }
  if (!ok) Note(TExitCode::Failure);
  if (logFile_ptr_->Failed()) Note(TExitCode::Failure);

  if (!logFile_ptr_->Failed() && (exitCode_ == TExitCode::Failure || exitCode_ == TExitCode::Partial)) {
    const char* what = exitCode_ == TExitCode::Failure ? "the run failed" : "rows were refused or the run was stopped";
    if (logFile_.empty())
      std::fprintf(err_, "velmora: %s (give logfile=FILE for the details)\n", what);
    else
      std::fprintf(err_, "velmora: %s; see the log file \"%s\"\n", what, logFile_.c_str());
  }
  std::fflush(err_);
  return ok;
}

}  // namespace velmora
