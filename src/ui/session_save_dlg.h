#pragma once

// The save dialog of a session ("Save Session"): a file name with a browse
// button and the buttons "OK", "Save && Make Batch File" and "Cancel". Both
// accepting buttons check the name (ValidateSessionSaveName: blank names are
// refused, a bare name goes into the documents folder's "Velmora" folder with
// blanks as "_", the default extension is added, the file must be writable);
// a refused name shows the reason and keeps the dialog open with the focus on
// the name.
//
// InstallSessionDialogs() hands this dialog, the "Save changed session now?"
// question and the batch-file dialog to the session manager, which does the
// saving itself.

#include <QDialog>
#include <QPointer>
#include <filesystem>

#include "session/session_manager.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

class TTaskSession;
class TBatchFileCreator;

class TSessionSaveDlg : public QDialog {
  Q_OBJECT

 public:
  TSessionSaveDlg(QWidget* parent, const TTaskSession& session);

  // After the dialog was accepted: the checked file, and whether "Save &&
  // Make Batch File" was used. Empty file name otherwise.
  const TSessionManager::SaveChoice& Choice() const { return choice_; }

  // Shows the dialog modally over `parent`; the hook for
  // TSessionManager::SetSaveDialog.
  static TSessionManager::SaveChoice Run(QWidget* parent, TTaskSession& session);

  // The controls, for tests and the screenshot script.
  QLineEdit* FileNameEdit() const { return edtFileName_; }
  QPushButton* OkButton() const { return btnOK_; }
  QPushButton* BatchFileButton() const { return btnSaveAndMakeBatchFile_; }

 private:
  void Browse();
  void Finish(bool makeBatchFile);

  const TTaskSession& session_;
  TSessionManager::SaveChoice choice_;
  QLabel* lblSession_ = nullptr;
  QLineEdit* edtFileName_ = nullptr;
  QPushButton* btnBrowse_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnSaveAndMakeBatchFile_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

// Gives the session manager its window parts: the confirmation before a
// changed session is dropped, this save dialog, and the batch-file dialog of
// `batchFiles` for a saved file. Dialogs open over `parent` (which may go
// away; they then open without a parent).
void InstallSessionDialogs(TSessionManager& manager, TBatchFileCreator& batchFiles, QWidget* parent);

}  // namespace velmora
