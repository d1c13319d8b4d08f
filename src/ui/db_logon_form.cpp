/*
 * Connects logon panels to a TDBLogon. The base form keeps a pointer to the logon, forwards
 * connection and option queries to it (null when no logon is set), and returns the work that logs
 * on with the current role. The DBF form adds fields for a username, password, DBF folder, format
 * and two options. It checks that the folder exists before connecting, and copies the fields into
 * and out of the logon's DBF option, adding "df" to the format name when saving and removing it
 * when showing.
 */
#include "ui/db_logon_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "source/db_logon.h"

namespace velmora {

// ---------------------------------------------------------------------------
// TDBLogonForm

TDBLogonForm::TDBLogonForm(QWidget* parent) : LogonPanel(parent) {}

// Stores the logon without taking ownership, then refreshes the connection, the recent list and
// the status, in that order, from it.
void TDBLogonForm::SetLogon(TDBLogon& logon) {
  logon_ = &logon;
  ConnectionSet();
  FillRecent();
  UpdateStatus();
}

TDBConnection* TDBLogonForm::Connection() const { return logon_ != nullptr ? &logon_->Connection() : nullptr; }

bool TDBLogonForm::IsConnected() const { return logon_ != nullptr && logon_->IsConnected(); }

TLogonOption* TDBLogonForm::Option() const { return logon_ != nullptr ? &logon_->Option() : nullptr; }

// Copies the logon pointer and the current role into the closure when this is called, so later
// edits to the form do not change a logon already under way. The logon must outlive the returned
// work.
std::function<void()> TDBLogonForm::ConnectWork() {
  TDBLogon* logon = logon_;
  const std::string role = Role();
  return [logon, role]() { logon->LogonInteractive(role); };
}

// ---------------------------------------------------------------------------
// TDBFLogonForm

const QStringList& TDBFLogonForm::FormatNames() {
  // Built once and shared. The order is the combo box's order, and "Auto" at index 0 is the
  // default.
  static const QStringList names = {
      QStringLiteral("Auto"),     QStringLiteral("dBaseIII"),     QStringLiteral("dBaseIV"),
      QStringLiteral("dBaseV"),   QStringLiteral("dBaseVII"),     QStringLiteral("FoxPro2"),
      QStringLiteral("VisualFoxPro"), QStringLiteral("HiPerSix"), QStringLiteral("Codebase"),
      QStringLiteral("Clipper"),
  };
  return names;
}

TDBFLogonForm::TDBFLogonForm(QWidget* parent) : TDBLogonForm(parent) {
  setObjectName(QStringLiteral("DBFLogonForm"));
  edtUsername_ = new QLineEdit(this);
  edtUsername_->setObjectName(QStringLiteral("edtUsername"));
  edtPassword_ = new QLineEdit(this);
  edtPassword_->setObjectName(QStringLiteral("edtPassword"));
  edtPassword_->setEchoMode(QLineEdit::Password);
  edtDatabase_ = new QLineEdit(this);
  edtDatabase_->setObjectName(QStringLiteral("edtDatabase"));
  edtDatabase_->setPlaceholderText(QStringLiteral("Folder of the DBF tables"));
  edtDatabase_->setMinimumWidth(edtDatabase_->fontMetrics().averageCharWidth() * 40);
  btnDatabase_ = new QToolButton(this);
  btnDatabase_->setObjectName(QStringLiteral("btnDatabase"));
  btnDatabase_->setText(QStringLiteral("..."));
  btnDatabase_->setToolTip(QStringLiteral("Choose the folder"));
  auto* pathRow = new QHBoxLayout();
  pathRow->setContentsMargins(0, 0, 0, 0);
  pathRow->addWidget(edtDatabase_, 1);
  pathRow->addWidget(btnDatabase_);
  cbbDBFFormat_ = new QComboBox(this);
  cbbDBFFormat_->setObjectName(QStringLiteral("cbbDBFFormat"));
  cbbDBFFormat_->addItems(FormatNames());
  cbbDBFFormat_->setCurrentIndex(0);
  chkUseUnicode_ = new QCheckBox(QStringLiteral("Use Unicode"), this);
  chkUseUnicode_->setObjectName(QStringLiteral("chkUseUnicode"));
  chkUseUnicode_->setChecked(true);
  chkSavePassword_ = new QCheckBox(QStringLiteral("Save Password"), this);
  chkSavePassword_->setObjectName(QStringLiteral("chkSavePassword"));
  auto* checks = new QHBoxLayout();
  checks->setContentsMargins(0, 0, 0, 0);
  checks->addWidget(chkUseUnicode_);
  checks->addWidget(chkSavePassword_);
  checks->addStretch(1);

  Fields()->addRow(QStringLiteral("Username"), edtUsername_);
  Fields()->addRow(QStringLiteral("Password"), edtPassword_);
  Fields()->addRow(QStringLiteral("DBF Path"), pathRow);
  Fields()->addRow(QStringLiteral("DBF Format"), cbbDBFFormat_);
  Fields()->addRow(QString(), checks);
  FinishLayout();
  connect(btnDatabase_, &QToolButton::clicked, this, &TDBFLogonForm::ChooseFolder);
  // Pressing Enter in the folder or password field starts a connection, just like the panel's
  // connect action.
  connect(edtDatabase_, &QLineEdit::returnPressed, this, &LogonPanel::Connect);
  connect(edtPassword_, &QLineEdit::returnPressed, this, &LogonPanel::Connect);
}

// Null when no logon is set or when its option is not a DBF option; FillOption and ShowOption then
// do nothing.
TDBFDBLogonOption* TDBFLogonForm::DBFOption() const { return dynamic_cast<TDBFDBLogonOption*>(Option()); }

void TDBFLogonForm::ChooseFolder() {
  // The folder picker opens at the typed folder, or at the home folder when none is typed.
  const QString start = edtDatabase_->text().trimmed().isEmpty() ? QDir::homePath() : edtDatabase_->text().trimmed();
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("DBF Path"), start);
  if (!folder.isEmpty()) edtDatabase_->setText(QDir::toNativeSeparators(folder));
}

// The form counts as filled once a folder is typed; username and password are optional.
bool TDBFLogonForm::Filled() const { return !edtDatabase_->text().trimmed().isEmpty(); }

// Accepts only a typed path that names an existing folder. Otherwise it focuses the path field,
// shows a warning and returns false.
bool TDBFLogonForm::ValidateInput() {
  const QString folder = edtDatabase_->text().trimmed();
  QString message;
  if (folder.isEmpty())
    message = QStringLiteral("Please input DBF path.");
  else if (!QFileInfo(folder).isDir())
    message = QStringLiteral("Path %1 not exists.").arg(folder);
  if (message.isEmpty()) return true;
  edtDatabase_->setFocus();
  Warn(message);
  return false;
}

void TDBFLogonForm::FillOption() {
  TDBFDBLogonOption* option = DBFOption();
  if (option == nullptr) return;
  option->SetUsername(edtUsername_->text().trimmed().toStdString());
  option->SetPassword(edtPassword_->text().trimmed().toStdString());
  option->SetDatabase(edtDatabase_->text().trimmed().toStdString());
  option->SetSavePassword(chkSavePassword_->isChecked());
  // The combo text gets a "df" prefix; for example, "dBaseIV" is saved as "dfdBaseIV".
  option->SetDBFFormat("df" + cbbDBFFormat_->currentText().toStdString());
  option->SetUseUnicode(chkUseUnicode_->isChecked() ? "True" : "False");
}

void TDBFLogonForm::ShowOption() {
  TDBFDBLogonOption* option = DBFOption();
  if (option == nullptr) return;
  edtUsername_->setText(QString::fromStdString(option->Username()));
  edtPassword_->setText(QString::fromStdString(option->Password()));
  edtDatabase_->setText(QString::fromStdString(option->Database()));
  chkSavePassword_->setChecked(option->SavePassword());
  QString format = QString::fromStdString(option->DBFFormat());
  // A saved format without the prefix is looked up as it is. An unknown name makes findText return
  // -1, which leaves the combo box with no selection.
  if (format.startsWith(QStringLiteral("df"))) format = format.mid(2);
  cbbDBFFormat_->setCurrentIndex(cbbDBFFormat_->findText(format));
  chkUseUnicode_->setChecked(LogonTextToBool(option->UseUnicode()));
}

}  // namespace velmora
