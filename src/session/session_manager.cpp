#include "session/session_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "log/log.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/process_values.h"
#include "platform/string_util.h"
#include "session/task_session.h"

namespace velmora {

namespace {

// Creates (or empties) a file holding one empty line; the reason of a failure
// in `error`.
bool CreateWithEmptyLine(const std::filesystem::path& fileName, std::string& error) {
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::generic_category().message(errno);
    return false;
  }
  const bool ok = ::write(fd, "\r\n", 2) == 2;
  const int err = errno;
  ::close(fd);
  if (!ok) error = std::generic_category().message(err);
  return ok;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

}  // namespace

TSessionSaveName ValidateSessionSaveName(const std::string& name, const std::string& defaultExt) {
  TSessionSaveName result;
  if (TrimView(name).empty()) {
    result.Message = "Please choose/enter Sessoin file.";
    return result;
  }
  std::filesystem::path file(name);
  if (!file.has_parent_path()) {
    std::string bare = name;
    for (char& c : bare)
      if (c == ' ') c = '_';
    const std::filesystem::path folder = DocumentsFolder() / "Velmora";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    file = folder / bare;
  }
  if (!file.has_extension() && !defaultExt.empty()) file += "." + defaultExt;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    std::string error;
    if (!CreateWithEmptyLine(file, error)) {
      result.Message =
          "Can not create Session file \"" + file.string() + "\": " + error + ", please select another file.";
      return result;
    }
  }
  result.Valid = true;
  result.FileName = file;
  return result;
}

std::string SaveDialogLabel(const TTaskSession& session) {
  return "Save Session (" + ReplaceAll(session.DisplayName(), "\r\n", "  ") + ")";
}

std::string SaveQuestionText(const TTaskSession& session) {
  return "Save changed session now?\r\n" + session.DisplayName();
}

bool AskToSave(const TTaskSession& session, const std::function<bool(const std::string&)>& confirm) {
  if (session.IsBlank() || !session.IsModified()) return false;
  return confirm ? confirm(SaveQuestionText(session)) : false;
}

std::filesystem::path RecentSessionDumpFile(const TTaskSession& session) {
  return AppDataFolder("Velmora") / ("recent." + session.DefaultExt());
}

void DumpRecentSession(const TTaskSession& session) {
  if (!WindowMode()) return;
  TLogger& log = TLog::GetLogger("Global");
  std::filesystem::path file;
  try {
    file = RecentSessionDumpFile(session);
  } catch (const std::exception& e) {
    log.Debug("Cannot create template session file \"" + file.string() + "\": " + e.what());
    return;
  }
  std::string error;
  if (!CreateWithEmptyLine(file, error)) {
    log.Debug("Cannot create template session file \"" + file.string() + "\": " + error);
    return;
  }
  try {
    session.WriteTo(file);
    std::string text;
    ReadWholeFile(file, text);
    log.Debug(text);
  } catch (const std::exception& e) {
    log.Debug(std::string("Cannot dump session file: ") + e.what());
  }
}

bool TSessionManager::AskToSave(const TTaskSession& session) const { return velmora::AskToSave(session, confirm_); }

TSaveAnswer TSessionManager::AskSaveQuestion(const TTaskSession& session) const {
  if (ask_) return ask_(SaveQuestionText(session));
  if (confirm_) return confirm_(SaveQuestionText(session)) ? TSaveAnswer::Yes : TSaveAnswer::No;
  return TSaveAnswer::No;
}

bool TSessionManager::Save(TTaskSession& session) const {
  if (!saveDialog_) return false;
  const SaveChoice choice = saveDialog_(session);
  if (choice.FileName.empty()) return false;
  session.SaveToFile(choice.FileName);
  std::error_code ec;
  const bool exists = std::filesystem::exists(choice.FileName, ec);
  if (exists && choice.MakeBatchFile && batchFileDialog_) batchFileDialog_(choice.FileName);
  return exists;
}

}  // namespace velmora
