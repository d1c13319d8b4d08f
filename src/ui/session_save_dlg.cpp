/*
 * Builds the "Save Session" dialog, checks the typed name whichever accepting button is used, and
 * connects the session manager's questions, save dialog and batch-file dialog to Qt windows.
 * Finish stores a SaveChoice and accepts only for a valid name, and Run hands that choice back, or
 * an empty one on cancel. A screenshot entry builds the dialog over a fresh table session with a
 * sample name.
 */
#include "ui/session_save_dlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/logon_batch_file_creator.h"
#include "app/source_to_mongo.h"
#include "platform/folders.h"
#include "session/convert_type_options.h"
#include "session/session_object_factory.h"
#include "session/task_session.h"
#include "ui/dialog_prompts.h"
#include "ui/file_dialog_filter.h"
#include "ui/main_form.h"
#include "ui/screenshot_tour.h"

namespace velmora {

namespace {

constexpr const char* kTitle = "Save Session";

// Turns CRLF into LF for the shown text, e.g. "a\r\nb" becomes "a\nb".
QString ShownText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

}  // namespace

TSessionSaveDlg::TSessionSaveDlg(QWidget* parent, const TTaskSession& session) : QDialog(parent), session_(session) {
  setObjectName(QStringLiteral("SessionSaveDlg"));
  setWindowTitle(QString::fromLatin1(kTitle));

  lblSession_ = new QLabel(QString::fromStdString(SaveDialogLabel(session)), this);
  lblSession_->setObjectName(QStringLiteral("lblSession"));
  lblSession_->setWordWrap(true);
  lblSession_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* lblFileName = new QLabel(QStringLiteral("&File Name:"), this);
  lblFileName->setObjectName(QStringLiteral("lblFileName"));
  edtFileName_ = new QLineEdit(QString::fromStdString(session.FileName()), this);
  edtFileName_->setObjectName(QStringLiteral("edtFileName"));
  edtFileName_->setPlaceholderText(QStringLiteral("a name (saved in Documents/Velmora) or a full path"));
  // About 60 average characters wide, so a full path mostly fits.
  edtFileName_->setMinimumWidth(edtFileName_->fontMetrics().averageCharWidth() * 60);
  lblFileName->setBuddy(edtFileName_);
  btnBrowse_ = new QToolButton(this);
  btnBrowse_->setText(QStringLiteral("..."));
  btnBrowse_->setObjectName(QStringLiteral("btnBrowse"));
  btnBrowse_->setToolTip(QStringLiteral("Choose the session file"));

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(lblFileName);
  fileRow->addWidget(edtFileName_, 1);
  fileRow->addWidget(btnBrowse_);

  auto* buttons = new QDialogButtonBox(this);
  buttons->setObjectName(QStringLiteral("pnlButtons"));
  btnOK_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  btnOK_->setObjectName(QStringLiteral("btnOK"));
  btnOK_->setDefault(true);
  // "&&" shows as one literal "&"; a single "&" would mark a keyboard shortcut.
  btnSaveAndMakeBatchFile_ = buttons->addButton(QStringLiteral("Save && Make Batch File"), QDialogButtonBox::ActionRole);
  btnSaveAndMakeBatchFile_->setObjectName(QStringLiteral("btnSaveAndMakeBatchFile"));
  btnCancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblSession_);
  layout->addLayout(fileRow);
  layout->addStretch(1);
  layout->addWidget(buttons);

  connect(btnBrowse_, &QToolButton::clicked, this, &TSessionSaveDlg::Browse);
  // Both accepting buttons go through Finish and not through the button box's accepted signal, so
  // a refused name can keep the dialog open.
  connect(btnOK_, &QPushButton::clicked, this, [this] { Finish(false); });
  connect(btnSaveAndMakeBatchFile_, &QPushButton::clicked, this, [this] { Finish(true); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  edtFileName_->setFocus();
}

// A blank entry or one without '/' counts as a bare name and the file dialog starts in
// Documents/Velmora with it, e.g. "orders" starts at Documents/Velmora/orders; a name containing
// '/' is used as the start as it stands.
void TSessionSaveDlg::Browse() {
  QString start = edtFileName_->text().trimmed();
  if (start.isEmpty() || !start.contains(QLatin1Char('/'))) {
    const std::filesystem::path folder = DocumentsFolder() / "Velmora";
    start = QString::fromStdString((folder / start.toStdString()).string());
  }
  QFileDialog dialog(this, QString::fromLatin1(kTitle), start, QtFileFilter(session_.FileFilter()));
  // In save mode the file dialog adds the session's default extension when none is typed; a
  // cancelled dialog or an empty selection leaves the edit unchanged.
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QString::fromStdString(session_.DefaultExt()));
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    edtFileName_->setText(dialog.selectedFiles().first());
}

void TSessionSaveDlg::Finish(bool makeBatchFile) {
  const TSessionSaveName name = ValidateSessionSaveName(edtFileName_->text().toStdString(), session_.DefaultExt());
  if (!name.Valid) {
    Prompts().Warn(this, QString::fromLatin1(kTitle), ShownText(name.Message));
    edtFileName_->setFocus();
    return;
  }
  // Shows the path the check settled on, so the edit matches the file that will be saved.
  edtFileName_->setText(QString::fromStdString(name.FileName.string()));
  choice_ = {name.FileName, makeBatchFile};
  accept();
}

// A rejected dialog returns a default-constructed SaveChoice, which holds the empty file name that
// means nothing was chosen.
TSessionManager::SaveChoice TSessionSaveDlg::Run(QWidget* parent, TTaskSession& session) {
  TSessionSaveDlg dialog(parent, session);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.Choice();
}

// The QPointer becomes null when `parent` is destroyed, so later prompts open without a parent
// rather than over a deleted one; `batchFiles` is captured by reference and must outlive the
// manager's use of the hook.
void InstallSessionDialogs(TSessionManager& manager, TBatchFileCreator& batchFiles, QWidget* parent) {
  QPointer<QWidget> owner(parent);
  manager.SetConfirm([owner](const std::string& question) {
    return Prompts().Confirm(owner.data(), QString::fromLatin1(kTitle), ShownText(question));
  });
  manager.SetAsk([owner](const std::string& question) {
    // Any answer other than Yes or No, Cancel included, becomes TSaveAnswer::Cancel.
    switch (Prompts().AskYesNoCancel(owner.data(), QString::fromLatin1(kTitle), ShownText(question))) {
      case PromptAnswer::Yes: return TSaveAnswer::Yes;
      case PromptAnswer::No: return TSaveAnswer::No;
      default: return TSaveAnswer::Cancel;
    }
  });
  manager.SetSaveDialog([owner](TTaskSession& session) { return TSessionSaveDlg::Run(owner.data(), session); });
  manager.SetBatchFileDialog(
      [&batchFiles](const std::filesystem::path& sessionFile) { batchFiles.ShowBatchFileDialogFor(sessionFile.string()); });
}

}  // namespace velmora

namespace velmora {
namespace {

// The screenshot tour shows the dialog for a new table-to-collection session.
const bool kScreenshotRegistered = RegisterScreenshotDialog("session_save", [](TMainForm& form, TSourceToMongo& app) {
  TConvertSessionObjectFactory* factory = app.SessionObjectFactory();
  // Without a session factory the entry yields null, which the tour skips without a failure.
  if (factory == nullptr) return static_cast<QWidget*>(nullptr);
  // The dialog keeps only a reference to the session, so this shared_ptr must be kept alive for as
  // long as the dialog exists.
  std::shared_ptr<TTaskSession> session = factory->NewSession(ConvertKind::Table);
  auto* dialog = new TSessionSaveDlg(&form, *session);
  dialog->FileNameEdit()->setText(QStringLiteral("orders"));
  // The session lives as long as the dialog.
  QObject::connect(dialog, &QObject::destroyed, [session] {});
  return static_cast<QWidget*>(dialog);
});

}  // namespace
}  // namespace velmora
