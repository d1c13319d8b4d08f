#include "app/batch_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/logon_option.h"
#include "platform/task_scheduler.h"

namespace velmora {

namespace {

std::string Absolute(const std::string& fileName) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(fileName), ec);
  return ec ? fileName : path.string();
}

// Whether two names denote one file: the same absolute name, or (when both
// exist) the same file reached through links.
bool SameFile(const std::string& a, const std::string& b) {
  const std::filesystem::path pa = std::filesystem::path(Absolute(a)).lexically_normal();
  const std::filesystem::path pb = std::filesystem::path(Absolute(b)).lexically_normal();
  if (pa == pb) return true;
  std::error_code ec;
  return std::filesystem::equivalent(pa, pb, ec) && !ec;
}

bool EndsWithBlank(const std::string& text) {
  return !text.empty() && (text.back() == ' ' || text.back() == '\t');
}

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Whether text[at] is the double quote that closes a parameter value: it is
// followed by the end of the text or by a blank and the next name=".
bool ClosesValue(const std::string& text, std::size_t at) {
  std::size_t i = at + 1;
  if (i == text.size()) return true;
  if (text[i] != ' ') return false;
  ++i;
  if (i >= text.size() || !IsNameStart(text[i])) return false;
  while (i < text.size() && IsNameChar(text[i])) ++i;
  return text.compare(i, 2, "=\"") == 0;
}

[[noreturn]] void FailWrite(const std::string& fileName, int error) {
  throw EBatchFileError("Can not write batch file " + fileName + ": " + std::strerror(error));
}

// Creates the session file when missing and makes it readable and writable by
// its owner only.
void RestrictSessionFileToOwner(const std::string& fileName) {
  int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    int error = errno;
    if (fd >= 0) ::close(fd);
    throw EBatchFileError("Can not write session file " + fileName + ": " + std::strerror(error));
  }
  ::close(fd);
}

}  // namespace

std::string BatchScriptText(const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& comments) {
  std::string text = "#!/bin/sh\n# Replays a saved Velmora session (written by Velmora).\n";
  for (const std::string& comment : comments) {
    std::string line;
    for (char c : comment)
      if (c != '\n' && c != '\r') line += c;
    text += "# " + line + "\n";
  }
  std::string command = "exec";
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  for (const std::string& word : words) {
    if (word.find('\0') != std::string::npos)
      throw EBatchFileError("A batch file cannot pass a name holding a NUL character.");
    command += ' ';
    command += ShellQuote(word);
  }
  return text + command + "\n";
}

void WriteBatchScript(const std::string& fileName, const std::string& text) {
  const std::string target = Absolute(fileName);
  std::filesystem::path targetPath(target);
  std::string temp = (targetPath.parent_path() / ("." + targetPath.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) FailWrite(target, errno);
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    FailWrite(target, error);
  };
  // Owner only, whatever the umask says.
  if (::fchmod(fd, S_IRWXU) != 0) fail(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    FailWrite(target, error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    FailWrite(target, error);
  }
}

std::string RunningProgramPath() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw EBatchFileError("Can not find the path of the running program: " + ec.message());
  return path.string();
}

std::string HidePassword(const std::string& cmdLineParams) {
  static const std::string kMarker = "password=\"";
  std::string shown;
  std::size_t from = 0;
  while (true) {
    std::size_t at = cmdLineParams.find(kMarker, from);
    if (at == std::string::npos) break;
    shown.append(cmdLineParams, from, at - from);
    shown += kMarker + "******\"";
    std::size_t close = at + kMarker.size();
    while (close < cmdLineParams.size() && !(cmdLineParams[close] == '"' && ClosesValue(cmdLineParams, close))) ++close;
    // An unclosed value is hidden to the end of the text.
    from = close < cmdLineParams.size() ? close + 1 : cmdLineParams.size();
  }
  shown.append(cmdLineParams, from, std::string::npos);
  return shown;
}

TBatchOptions::TBatchOptions() = default;

void TBatchOptions::SetNamesFromSessionFile(const std::string& sessionFile) {
  sessionFile_ = sessionFile;
  std::filesystem::path path(sessionFile);
  logFile_ = std::filesystem::path(path).replace_extension(kLogFileExtension).string();
  batchFile_ = std::filesystem::path(path).replace_extension(kBatchFileExtension).string();
}

bool TBatchOptions::Validate() {
  if (sessionFile_.empty()) {
    SetErrorMessage("Please enter sessoin file name.");
    return false;
  }
  if (logFile_.empty()) {
    SetErrorMessage("Please enter log file name.");
    return false;
  }
  if (batchFile_.empty()) {
    SetErrorMessage("Please enter batch file name.");
    return false;
  }
  if (EndsWithBlank(sessionFile_)) {
    SetErrorMessage("The session file name must not end with a blank.");
    return false;
  }
  if (EndsWithBlank(logFile_)) {
    SetErrorMessage("The log file name must not end with a blank.");
    return false;
  }
  // Writing one of the files would spoil another.
  if (SameFile(logFile_, sessionFile_)) {
    SetErrorMessage("The log file must differ from the session file.");
    return false;
  }
  if (SameFile(batchFile_, sessionFile_)) {
    SetErrorMessage("The batch file must differ from the session file.");
    return false;
  }
  if (SameFile(batchFile_, logFile_)) {
    SetErrorMessage("The batch file must differ from the log file.");
    return false;
  }
  return true;
}

std::vector<std::string> TBatchOptions::ScriptArguments() const {
  return {paramName_ + "=" + Absolute(sessionFile_), "logfile=" + Absolute(logFile_)};
}

void TBatchOptions::Write() {
  const std::string program = programPath_.empty() ? RunningProgramPath() : Absolute(programPath_);
  WriteBatchScript(batchFile_, BatchScriptText(program, ScriptArguments(), ScriptComments()));
}

TLogonBatchOptions::TLogonBatchOptions(TLogonOption* sourceLogonOption, TLogonOption* destLogonOption)
    : sourceLogonOption_(sourceLogonOption), destLogonOption_(destLogonOption) {}

bool TLogonBatchOptions::Validate() {
  for (TLogonOption* option : {sourceLogonOption_, destLogonOption_}) {
    if (option != nullptr && !option->Validate()) {
      SetErrorMessage(option->ErrorMessage());
      return false;
    }
  }
  return TBatchOptions::Validate();
}

void TLogonBatchOptions::SaveLogon(TLogonOption& option, const std::string& section) const {
  if (storePasswords_) {
    option.SaveToIni(SessionFile(), section);
    return;
  }
  // The section is written with an empty password; the logon keeps its own.
  const std::string password = option.Password();
  const bool savePassword = option.SavePassword();
  option.SetPassword({});
  option.SetSavePassword(false);
  try {
    option.SaveToIni(SessionFile(), section);
  } catch (...) {
    option.SetPassword(password);
    option.SetSavePassword(savePassword);
    throw;
  }
  option.SetPassword(password);
  option.SetSavePassword(savePassword);
}

void TLogonBatchOptions::Write() {
  if (sourceLogonOption_ != nullptr || destLogonOption_ != nullptr) {
    // The sections may hold passwords: the file is made owner-only before the
    // first of them is written.
    RestrictSessionFileToOwner(SessionFile());
    if (sourceLogonOption_ != nullptr) SaveLogon(*sourceLogonOption_, kSourceLogonSection);
    if (destLogonOption_ != nullptr) SaveLogon(*destLogonOption_, kTargetLogonSection);
  }
  TBatchOptions::Write();
}

std::vector<std::string> TLogonBatchOptions::ScriptComments() const {
  if (storePasswords_) return {};
  return {"The logon passwords are not stored: set VELMORA_DBF_PASSWORD and VELMORA_MONGO_PASSWORD",
          "in the environment this script runs in."};
}

}  // namespace velmora
