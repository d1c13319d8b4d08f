/*
 * Builds the dialog that gathers the session, log and batch file names and the store-passwords
 * choice, shows the logon parameters the creator supplies, and writes the files through the
 * creator. The fields start from the options passed in. WriteFiles copies them back into those
 * same options before calling CreateBatchFile, so the caller's options hold what the user entered
 * even when writing fails. OK and Create && Schedule Task both go through WriteFiles; the second
 * then opens a task-scheduler form from the scheduler factory and accepts this dialog when that
 * form finishes. Install hooks the dialog into the creator as its dialog runner.
 */
#include "ui/logon_batch_file_create_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "platform/task_scheduler.h"
#include "ui/dialog_prompts.h"
#include "ui/file_dialog_filter.h"
#include "ui/task_scheduler_form.h"
#include "ui/task_wizard.h"

namespace velmora {

namespace {

// Converts the creator's and the options' std::string values for the widgets; fromStdString reads
// them as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A file field: the edit and its browse button, in row `row` of `grid`.
QLineEdit* AddFileRow(QGridLayout* grid, int row, QWidget* parent, const QString& caption, const QString& editName,
                      const QString& buttonName, QPushButton** button) {
  auto* label = new QLabel(caption, parent);
  // The label's name is "lbl" plus the edit's name after its first three letters, so "edtLogFile"
  // gives "lblLogFile".
  label->setObjectName(QStringLiteral("lbl") + editName.mid(3));
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(editName);
  // Wide enough for about 56 average characters, so a typical full path fits without scrolling.
  edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 56);
  // The buddy makes the mnemonic in the caption, such as the L of "&Log File:", move the focus to
  // this edit.
  label->setBuddy(edit);
  *button = new QPushButton(QStringLiteral("..."), parent);
  (*button)->setObjectName(buttonName);
  (*button)->setAutoDefault(false);
  (*button)->setToolTip(QStringLiteral("Choose the file"));
  // The columns are label, edit and browse button, in the same order on every row.
  grid->addWidget(label, row, 0);
  grid->addWidget(edit, row, 1);
  grid->addWidget(*button, row, 2);
  return edit;
}

QString ChooseFile(QWidget* parent, const QString& title, const QString& current, const QString& filter, bool save) {
  QFileDialog dialog(parent, title, current, filter);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!save) dialog.setFileMode(QFileDialog::ExistingFile);
  // A cancelled dialog or an empty selection gives an empty string, which every caller treats as
  // "keep the field as it is".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace

TLogonBatchFileCreateDlg::TLogonBatchFileCreateDlg(QWidget* parent, TLogonBatchFileCreator& creator,
                                                   TLogonBatchOptions& options)
    : QDialog(parent), creator_(creator), options_(options) {
  setObjectName(QStringLiteral("LogonBatchFileCreateDlg"));
  setWindowTitle(QString::fromLatin1(TLogonBatchFileCreator::kDialogTitle));
  // A default factory, called only by CreateAndSchedule, so no scheduler is made unless the user
  // asks to schedule; SetSchedulerFactory can replace it.
  schedulerFactory_ = [] { return NewDefaultTaskScheduler(); };

  auto* files = new QGroupBox(QStringLiteral("Files"), this);
  files->setObjectName(QStringLiteral("grpFiles"));
  auto* grid = new QGridLayout(files);
  // AddFileRow fills these in through their addresses; they are connected after the layout is
  // built.
  QPushButton* browseSession = nullptr;
  QPushButton* browseLog = nullptr;
  QPushButton* browseBatch = nullptr;
  edtSessionFile_ = AddFileRow(grid, 0, files, QStringLiteral("&Session File:"), QStringLiteral("edtSessionFile"),
                               QStringLiteral("btnSessionFile"), &browseSession);
  edtLogFile_ = AddFileRow(grid, 1, files, QStringLiteral("&Log File:"), QStringLiteral("edtLogFile"),
                           QStringLiteral("btnLogFile"), &browseLog);
  edtBatchFile_ = AddFileRow(grid, 2, files, QStringLiteral("&Batch File:"), QStringLiteral("edtBatchFile"),
                             QStringLiteral("btnBatchFile"), &browseBatch);
  // Only the edit column stretches, so the labels and the browse buttons keep their natural width.
  grid->setColumnStretch(1, 1);
  // The fields start from the caller's options; setText leaves each edit unmodified, which the
  // automatic naming below relies on.
  edtSessionFile_->setText(Q(options.SessionFile()));
  edtLogFile_->setText(Q(options.LogFile()));
  edtBatchFile_->setText(Q(options.BatchFile()));
  // A new session file names the other two after it, as long as the user
  // has not typed them.
  connect(edtSessionFile_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // textEdited fires only for typing, and isModified is set by typing or by
    // BrowseLog/BrowseBatch but cleared by setText, so the two names follow the session file until
    // the user has changed either of them; a blank session name leaves them alone.
    if (!edtLogFile_->isModified() && !edtBatchFile_->isModified() && !text.trimmed().isEmpty()) {
      // A separate TBatchOptions only derives the two names here; options_ is not touched until
      // WriteFiles.
      TBatchOptions names;
      names.SetNamesFromSessionFile(text.toStdString());
      edtLogFile_->setText(Q(names.LogFile()));
      edtBatchFile_->setText(Q(names.BatchFile()));
    }
  });

  // The captions and parameter texts are read from the creator once, when the dialog is built, and
  // are not refreshed while it is open.
  QGroupBox* source = MakeLogonPanel(QStringLiteral("pnlSource"), QStringLiteral("Source"), creator.SourceCaption(),
                                     creator.SourceParamsText());
  QGroupBox* target = MakeLogonPanel(QStringLiteral("pnlTarget"), QStringLiteral("Target"), creator.DestCaption(),
                                     creator.DestParamsText());

  chkStorePasswords_ = new QCheckBox(QStringLiteral("Store the &passwords (enciphered) in the session file"), this);
  chkStorePasswords_->setObjectName(QStringLiteral("chkStorePasswords"));
  chkStorePasswords_->setChecked(options.StorePasswords());
  chkStorePasswords_->setToolTip(
      QStringLiteral("Without them the script takes the passwords from VELMORA_DBF_PASSWORD and "
                     "VELMORA_MONGO_PASSWORD."));

  auto* buttons = new QDialogButtonBox(this);
  buttons->setObjectName(QStringLiteral("pnlButtons"));
  btnOK_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  btnOK_->setObjectName(QStringLiteral("btnOK"));
  // OK is the default button, so Enter in a file field triggers CreateAndClose.
  btnOK_->setDefault(true);
  btnCreateAndSchedule_ = buttons->addButton(QStringLiteral("Create && Schedule Task"), QDialogButtonBox::ActionRole);
  btnCreateAndSchedule_->setObjectName(QStringLiteral("btnCreateAndSchedule"));
  btnCancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));

  auto* panels = new QHBoxLayout;
  panels->addWidget(source, 1);
  panels->addWidget(target, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(files);
  // Only the panel row takes the extra height when the dialog grows.
  layout->addLayout(panels, 1);
  layout->addWidget(chkStorePasswords_);
  layout->addWidget(buttons);

  connect(browseSession, &QPushButton::clicked, this, &TLogonBatchFileCreateDlg::BrowseSession);
  connect(browseLog, &QPushButton::clicked, this, &TLogonBatchFileCreateDlg::BrowseLog);
  connect(browseBatch, &QPushButton::clicked, this, &TLogonBatchFileCreateDlg::BrowseBatch);
  connect(btnOK_, &QPushButton::clicked, this, &TLogonBatchFileCreateDlg::CreateAndClose);
  connect(btnCreateAndSchedule_, &QPushButton::clicked, this, &TLogonBatchFileCreateDlg::CreateAndSchedule);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

QGroupBox* TLogonBatchFileCreateDlg::MakeLogonPanel(const QString& objectName, const QString& title,
                                                    const std::string& caption, const std::string& params) {
  auto* panel = new QGroupBox(title, this);
  panel->setObjectName(objectName);
  // The type label keeps its text when the logon names no type.
  auto* type = new QLabel(caption.empty() ? title + QStringLiteral(" DB") : Q(caption), panel);
  type->setObjectName(objectName + QStringLiteral("Type"));
  QFont bold = type->font();
  bold.setBold(true);
  type->setFont(bold);
  // The parameters, password hidden (TLogonBatchFileCreator).
  auto* text = new QLabel(params.empty() ? QStringLiteral("(not logged on)") : Q(params), panel);
  text->setObjectName(objectName + QStringLiteral("Params"));
  text->setWordWrap(true);
  // Plain text, so characters in the parameters that look like markup are shown as typed; mouse
  // selection lets the user copy them.
  text->setTextFormat(Qt::PlainText);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // About 30 average characters, so the two panels side by side keep room for their text.
  text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 30);
  auto* layout = new QVBoxLayout(panel);
  layout->addWidget(type);
  layout->addWidget(text, 1);
  return panel;
}

void TLogonBatchFileCreateDlg::BrowseSession() {
  const QString file = ChooseFile(this, QStringLiteral("Session File"), edtSessionFile_->text(),
                                  QStringLiteral("Session files (*.uld *.ulq *.uls *.ula);;All files (*)"), false);
  if (file.isEmpty()) return;
  edtSessionFile_->setText(file);
  // The same naming rule as typing in the field, without the blank check, since a chosen file name
  // is never empty here.
  if (!edtLogFile_->isModified() && !edtBatchFile_->isModified()) {
    TBatchOptions names;
    names.SetNamesFromSessionFile(file.toStdString());
    edtLogFile_->setText(Q(names.LogFile()));
    edtBatchFile_->setText(Q(names.BatchFile()));
  }
}

void TLogonBatchFileCreateDlg::BrowseLog() {
  const QString file = ChooseFile(this, QStringLiteral("Log File"), edtLogFile_->text(),
                                  QStringLiteral("Log files (*.log);;All files (*)"), true);
  if (file.isEmpty()) return;
  edtLogFile_->setText(file);
  // setText has just cleared the modified flag; setting it back stops a later session-file change
  // from overwriting the chosen file. BrowseBatch does the same for the batch file.
  edtLogFile_->setModified(true);
}

void TLogonBatchFileCreateDlg::BrowseBatch() {
  const QString file = ChooseFile(this, QStringLiteral("Batch File"), edtBatchFile_->text(),
                                  QtFileFilter(TLogonBatchFileCreator::kBatchFileFilter), true);
  if (file.isEmpty()) return;
  edtBatchFile_->setText(file);
  edtBatchFile_->setModified(true);
}

bool TLogonBatchFileCreateDlg::WriteFiles() {
  // All four values are written into options_ before the creator checks them, so a failed attempt
  // still leaves the entered values in the caller's options.
  options_.SetSessionFile(edtSessionFile_->text().toStdString());
  options_.SetLogFile(edtLogFile_->text().toStdString());
  options_.SetBatchFile(edtBatchFile_->text().toStdString());
  options_.SetStorePasswords(chkStorePasswords_->isChecked());
  BatchFileOutcome outcome;
  // An exception from the creator and an outcome with Created false both end in a warning and
  // false, so both callers keep the dialog open for another try.
  try {
    outcome = creator_.CreateBatchFile(options_);
  } catch (const std::exception& e) {
    Prompts().Warn(this, windowTitle(), QString::fromStdString(e.what()));
    return false;
  }
  if (!outcome.Created) {
    Prompts().Warn(this, windowTitle(), Q(outcome.Message));
    return false;
  }
  // Only a created file gets the success message and true.
  Prompts().Inform(this, windowTitle(), Q(outcome.Message));
  return true;
}

void TLogonBatchFileCreateDlg::CreateAndClose() {
  if (!WriteFiles()) return;
  // The script path comes from options_, which WriteFiles has just set from the batch field.
  Prompts().OpenTextFile(Q(options_.BatchFile()));
  accept();
}

void TLogonBatchFileCreateDlg::CreateAndSchedule() {
  if (!WriteFiles()) return;
  std::unique_ptr<TaskScheduler> scheduler;
  try {
    // Making the scheduler can throw; the files are already written by then, so the warning only
    // keeps the dialog open.
    scheduler = schedulerFactory_();
  } catch (const std::exception& e) {
    Prompts().Warn(this, windowTitle(), QString::fromStdString(e.what()));
    return;
  }
  auto* list = new TTaskSchedulerForm(this, std::move(scheduler));
  // The task list deletes itself when closed; taskList_ is a QPointer, so TaskList() gives null
  // from then on.
  list->setAttribute(Qt::WA_DeleteOnClose);
  taskList_ = list;
  // The batch-file dialog ends with the task list.
  connect(list, &QDialog::finished, this, [this] { accept(); });
  // Shown window-modal without exec, so this method returns while the task list stays open.
  list->setWindowModality(Qt::WindowModal);
  list->show();
  // The wizard starts with the task the creator proposes for the options just written.
  list->NewTask(creator_.ProposedTask(options_));
}

void TLogonBatchFileCreateDlg::Install(TLogonBatchFileCreator& creator, QWidget* parent) {
  // The runner may be called long after Install; the QPointer gives null instead of a dangling
  // parent once the window has been destroyed.
  QPointer<QWidget> owner(parent);
  creator.SetDialogRunner([owner](TLogonBatchFileCreator& batchFiles, TLogonBatchOptions& options) {
    // Each run builds a new dialog on the stack for the creator and options passed to the runner;
    // exec blocks until it closes, and its result is not passed back.
    TLogonBatchFileCreateDlg dialog(owner.data(), batchFiles, options);
    dialog.exec();
  });
}

}  // namespace velmora
