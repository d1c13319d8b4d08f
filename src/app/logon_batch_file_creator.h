#pragma once

// The batch-file creator: makes the options of the "Create Batch File" dialog
// (already given the two logon options), the texts of its two information
// panels, and what its buttons do. The window layer supplies the dialog itself
// through SetDialogRunner; everything else works without a window.

#include <functional>
#include <memory>
#include <string>

#include "app/batch_options.h"
#include "platform/task_scheduler.h"

namespace velmora {

class TLogonOption;

class TBatchFileCreator {
 public:
  virtual ~TBatchFileCreator() = default;
  // The dialog with empty fields.
  virtual void ShowBatchFileDialog() = 0;
  // The dialog with the session file given and the log and batch files named
  // after it.
  virtual void ShowBatchFileDialogFor(const std::string& sessionFile) = 0;
};

// What the "OK" button reports: whether the batch file was written, and the
// message to show ("File <batch file> Created." or the validation message).
struct BatchFileOutcome {
  bool Created = false;
  std::string Message;
};

class TLogonBatchFileCreator : public TBatchFileCreator {
 public:
  static constexpr const char* kDialogTitle = "Create Batch File";
  static constexpr const char* kBatchFileFilter = "Shell scripts (*.sh)|*.sh";

  // Shows the dialog for the options; the window layer provides it.
  using DialogRunner = std::function<void(TLogonBatchFileCreator& creator, TLogonBatchOptions& options)>;

  // The logon options of the source and the MongoDB server; not owned, either
  // may be absent.
  TLogonBatchFileCreator(TLogonOption* sourceLogonOption, TLogonOption* destLogonOption);

  TLogonOption* SourceLogonOption() const { return sourceLogonOption_; }
  TLogonOption* DestLogonOption() const { return destLogonOption_; }

  // Options given both logon options; with a session file, the three names
  // (TBatchOptions::SetNamesFromSessionFile).
  std::unique_ptr<TLogonBatchOptions> CreateOptions() const;
  std::unique_ptr<TLogonBatchOptions> CreateOptionsFor(const std::string& sessionFile) const;

  // The panels: the database type name followed by " (Source DB)" or
  // " (Target DB)" (empty when the type name is empty, so the label keeps its
  // text), and the command-line parameter text with the password hidden.
  std::string SourceCaption() const;
  std::string SourceParamsText() const;
  std::string DestCaption() const;
  std::string DestParamsText() const;

  // "OK": validates; when valid, writes the session sections and the batch
  // file. Errors while writing are raised (EBatchFileError and the session
  // file's own errors).
  BatchFileOutcome CreateBatchFile(TLogonBatchOptions& options) const;

  // "Create && Schedule Task": the task the new-task wizard starts from, for a
  // written batch file: named after the batch file (characters a task name
  // cannot hold become '_'), running it daily at the next full hour.
  ScheduledTask ProposedTask(const TLogonBatchOptions& options) const;

  void SetDialogRunner(DialogRunner runner) { dialogRunner_ = std::move(runner); }
  // Without a dialog runner these do nothing.
  void ShowBatchFileDialog() override;
  void ShowBatchFileDialogFor(const std::string& sessionFile) override;

 private:
  TLogonOption* sourceLogonOption_;
  TLogonOption* destLogonOption_;
  DialogRunner dialogRunner_;
};

}  // namespace velmora
