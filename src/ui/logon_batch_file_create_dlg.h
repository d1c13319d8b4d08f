#pragma once

// "Create Batch File": the three file fields "Session File", "Log File" and
// "Batch File" (each with a browse button), the two information panels of the
// source and the MongoDB logon (their type and command-line parameters, the
// password always shown as six asterisks), "Store passwords in the session
// file", and the buttons "OK", "Create && Schedule Task" and "Cancel".
//
// "OK" writes the logons into the session file and the owner-only script
// (TLogonBatchFileCreator::CreateBatchFile), shows "File ... Created.", opens
// the script in a text editor and closes; a validation message keeps the
// dialog open. "Create && Schedule Task" writes the same and opens the task
// list with the new-task wizard for the script; the dialog closes when the
// task list is closed.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/logon_batch_file_creator.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora {

class TaskScheduler;
class TTaskSchedulerForm;

class TLogonBatchFileCreateDlg : public QDialog {
  Q_OBJECT

 public:
  // The scheduler used by "Create && Schedule Task"; made when needed.
  using SchedulerFactory = std::function<std::unique_ptr<TaskScheduler>()>;

  TLogonBatchFileCreateDlg(QWidget* parent, TLogonBatchFileCreator& creator, TLogonBatchOptions& options);

  void SetSchedulerFactory(SchedulerFactory factory) { schedulerFactory_ = std::move(factory); }

  // Makes the creator show this dialog, modally over `parent`.
  static void Install(TLogonBatchFileCreator& creator, QWidget* parent);

  // The task list opened by "Create && Schedule Task" while it is open.
  TTaskSchedulerForm* TaskList() const { return taskList_; }

  QLineEdit* SessionFileEdit() const { return edtSessionFile_; }
  QLineEdit* LogFileEdit() const { return edtLogFile_; }
  QLineEdit* BatchFileEdit() const { return edtBatchFile_; }
  QCheckBox* StorePasswordsBox() const { return chkStorePasswords_; }
  QPushButton* OkButton() const { return btnOK_; }
  QPushButton* ScheduleButton() const { return btnCreateAndSchedule_; }

 private:
  QGroupBox* MakeLogonPanel(const QString& objectName, const QString& title, const std::string& caption,
                            const std::string& params);
  void BrowseSession();
  void BrowseLog();
  void BrowseBatch();
  // Copies the fields into the options and writes; false (message shown)
  // when validation or writing fails.
  bool WriteFiles();
  void CreateAndClose();
  void CreateAndSchedule();

  TLogonBatchFileCreator& creator_;
  TLogonBatchOptions& options_;
  SchedulerFactory schedulerFactory_;
  QPointer<TTaskSchedulerForm> taskList_;

  QLineEdit* edtSessionFile_ = nullptr;
  QLineEdit* edtLogFile_ = nullptr;
  QLineEdit* edtBatchFile_ = nullptr;
  QCheckBox* chkStorePasswords_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCreateAndSchedule_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace velmora
