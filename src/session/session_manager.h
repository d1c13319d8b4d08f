#pragma once

// What happens around saving a session, without the dialogs: whether to ask
// before a changed session is dropped, the save dialog's name rules, and the
// copy of every session that window mode runs.

#include <filesystem>
#include <functional>
#include <string>

namespace velmora {

class TTaskSession;

// The outcome of the save dialog's name check.
struct TSessionSaveName {
  bool Valid = false;
  std::filesystem::path FileName;  // the file to save to, when valid
  std::string Message;             // what to show, when not valid
};

// The save dialog's rules, in order: an empty or blank name is refused with
// "Please choose/enter Sessoin file."; a bare name (no folder part) has its
// blanks replaced by "_" and goes into the folder "Velmora" of the documents
// folder (created when missing); a name without an extension gets "." +
// defaultExt; a file that does not exist is created with one empty line to
// prove it can be written, and when that fails the message is "Can not create
// Session file \"<name>\": <reason>, please select another file.".
TSessionSaveName ValidateSessionSaveName(const std::string& name, const std::string& defaultExt);

// "Save Session (" + DisplayName with every CR LF as two blanks + ")".
std::string SaveDialogLabel(const TTaskSession& session);
// "Save changed session now?" + CR LF + DisplayName.
std::string SaveQuestionText(const TTaskSession& session);
// False for a blank or unmodified session; otherwise the answer of `confirm`
// (Yes = true) to SaveQuestionText.
bool AskToSave(const TTaskSession& session, const std::function<bool(const std::string& question)>& confirm);

// The answers to "Save changed session now?" where the user may also go back.
enum class TSaveAnswer { Yes, No, Cancel };

// In window mode only: writes the session into "recent." + DefaultExt in the
// application-data folder "Velmora" (no backup, not added to the recent list)
// and logs the file's text to "Global" at debug level. Failures are logged at
// debug level ("Cannot create template session file \"<file>\": <reason>",
// "Cannot dump session file: <reason>") and never raised.
void DumpRecentSession(const TTaskSession& session);
// The dump file of a session.
std::filesystem::path RecentSessionDumpFile(const TTaskSession& session);

// Asks to save changed sessions and saves them. The window supplies the
// confirmation and the save dialog; without them nothing is asked and nothing
// is saved.
class TSessionManager {
 public:
  using ConfirmFunction = std::function<bool(const std::string& question)>;
  // Shows the save dialog for the session; returns the chosen file and whether
  // the batch-file button was used, or an empty path when cancelled.
  struct SaveChoice {
    std::filesystem::path FileName;
    bool MakeBatchFile = false;
  };
  using SaveDialogFunction = std::function<SaveChoice(TTaskSession& session)>;
  // Opens the batch-file dialog for a saved session file.
  using BatchFileFunction = std::function<void(const std::filesystem::path& sessionFile)>;

  TSessionManager() = default;

  void SetConfirm(ConfirmFunction confirm) { confirm_ = std::move(confirm); }
  // The question with Yes, No and Cancel (Cancel: keep working on the session).
  using AskFunction = std::function<TSaveAnswer(const std::string& question)>;
  void SetAsk(AskFunction ask) { ask_ = std::move(ask); }
  void SetSaveDialog(SaveDialogFunction dialog) { saveDialog_ = std::move(dialog); }
  void SetBatchFileDialog(BatchFileFunction dialog) { batchFileDialog_ = std::move(dialog); }

  bool AskToSave(const TTaskSession& session) const;
  // The answer to SaveQuestionText, for a session its owner knows to be
  // changed: through the Yes/No/Cancel question when one is set, else through
  // the Yes/No one; No when neither is set.
  TSaveAnswer AskSaveQuestion(const TTaskSession& session) const;
  // Runs the save dialog, saves with SaveToFile, then opens the batch-file
  // dialog when asked; returns whether the session's file exists afterwards.
  bool Save(TTaskSession& session) const;

 private:
  ConfirmFunction confirm_;
  AskFunction ask_;
  SaveDialogFunction saveDialog_;
  BatchFileFunction batchFileDialog_;
};

}  // namespace velmora
