/*
 * Builds the MongoDB logon panel and moves values between its boxes and the option of a
 * TMongoLogon. ShowOption copies the option into the boxes, and FillOption and FillOptionInto copy
 * them back; the password part of a connection string is first moved into the password box, both
 * on editingFinished and in ValidateInput. The Database box is a DropDownComboBox whose
 * BeforePopup reads the server's database names on a worker thread from a copy of the boxes, then
 * drops down. filled_ and filledFor_ let a repeat drop-down skip the read while its text is
 * unchanged, and listing_ keeps two reads from overlapping.
 */
#include "ui/mongo_logon_form.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <memory>

#include "mongo/mongo_logon.h"
#include "ui/background_work.h"

namespace velmora {

void DropDownComboBox::showPopup() {
  // With no hook set the box drops down like a plain combo box.
  if (BeforePopup)
    BeforePopup();
  else
    QComboBox::showPopup();
}

TMongoLogonForm::TMongoLogonForm(QWidget* parent) : LogonPanel(parent) {
  setObjectName(QStringLiteral("MongoLogonForm"));
  edtUsername_ = new QLineEdit(this);
  edtUsername_->setObjectName(QStringLiteral("edtUsername"));
  edtPassword_ = new QLineEdit(this);
  edtPassword_->setObjectName(QStringLiteral("edtPassword"));
  edtPassword_->setEchoMode(QLineEdit::Password);
  edtServer_ = new QLineEdit(QStringLiteral("localhost"), this);
  edtServer_->setObjectName(QStringLiteral("edtServer"));
  // The widths come from the font: about 40 average characters for the server, twice the width of
  // six zeros for the port.
  edtServer_->setMinimumWidth(edtServer_->fontMetrics().averageCharWidth() * 40);
  spnPort_ = new QSpinBox(this);
  spnPort_->setObjectName(QStringLiteral("edtPort"));
  spnPort_->setRange(1, 65535);
  spnPort_->setValue(27017);
  spnPort_->setMinimumWidth(spnPort_->fontMetrics().horizontalAdvance(QStringLiteral("000000")) * 2);
  cbbDatabase_ = new DropDownComboBox(this);
  cbbDatabase_->setObjectName(QStringLiteral("cbbDatabase"));
  cbbDatabase_->setEditable(true);
  // Typed names are not added to the list; the edit text simply stays as typed.
  cbbDatabase_->setInsertPolicy(QComboBox::NoInsert);
  cbbDatabase_->setEditText(QStringLiteral("test"));
  edtUri_ = new QLineEdit(this);
  edtUri_->setObjectName(QStringLiteral("edtUri"));
  edtUri_->setPlaceholderText(QStringLiteral("mongodb://host:port/database (optional)"));
  edtUri_->setToolTip(QStringLiteral("When given, the connection string takes the place of server, port and database"));
  chkSavePassword_ = new QCheckBox(QStringLiteral("Save Password"), this);
  chkSavePassword_->setObjectName(QStringLiteral("chkSavePassword"));

  Fields()->addRow(QStringLiteral("Username"), edtUsername_);
  Fields()->addRow(QStringLiteral("Password"), edtPassword_);
  Fields()->addRow(QStringLiteral("Server"), edtServer_);
  Fields()->addRow(QStringLiteral("Port"), spnPort_);
  Fields()->addRow(QStringLiteral("Database"), cbbDatabase_);
  Fields()->addRow(QStringLiteral("Connection String"), edtUri_);
  Fields()->addRow(QString(), chkSavePassword_);
  FinishLayout();
  // The list is read again unless it was already read while the same text showed. Example: read
  // while "test" showed, filledFor_ is "test" and the next drop-down opens at once; after typing
  // "sales", the list is read first and then drops down.
  cbbDatabase_->BeforePopup = [this]() {
    if (filled_ && filledFor_ == cbbDatabase_->currentText()) {
      cbbDatabase_->ShowPopupNow();
      return;
    }
    FillDatabaseList([this]() { cbbDatabase_->ShowPopupNow(); });
  };
  // editingFinished comes when the box loses focus or Return is pressed, so the password leaves
  // the connection string before anything else reads it.
  connect(edtUri_, &QLineEdit::editingFinished, this, &TMongoLogonForm::TakeUriPassword);
  // Return in the password or server box starts the connect.
  connect(edtPassword_, &QLineEdit::returnPressed, this, &LogonPanel::Connect);
  connect(edtServer_, &QLineEdit::returnPressed, this, &LogonPanel::Connect);
}

void TMongoLogonForm::SetLogon(TMongoLogon& logon) {
  logon_ = &logon;
  FillRecent();
  UpdateStatus();
}

// With no logon set the form counts as not connected.
bool TMongoLogonForm::IsConnected() const { return logon_ != nullptr && logon_->Connection().IsOpen(); }

TLogonOption* TMongoLogonForm::Option() const { return logon_ != nullptr ? &logon_->Option() : nullptr; }

std::string TMongoLogonForm::Role() const {
  // "Source" only when this form's logon is the very object the factory's Logon() returns
  // (compared by address); every other case, including no logon, gives "Dest".
  return logon_ != nullptr && MongoObjectFactory() != nullptr && &MongoObjectFactory()->Logon() == logon_ ? "Source"
                                                                                                          : "Dest";
}

void TMongoLogonForm::TakeUriPassword() {
  std::string password;
  const std::string uri = edtUri_->text().trimmed().toStdString();
  std::string stripped;
  try {
    // Returns the string with its password removed and writes the password out; a malformed
    // password throws.
    stripped = StripMongoUriPassword(uri, &password);
  } catch (const std::exception& e) {
    // A bad percent sign in the password: say so without showing it.
    ShowStatus(QString::fromStdString(e.what()), QColor(Qt::red));
    return;
  }
  // The box is rewritten only when something was taken out of it.
  if (stripped != uri) edtUri_->setText(QString::fromStdString(stripped));
  // A string without a password leaves the password box as it was typed.
  if (!password.empty()) edtPassword_->setText(QString::fromStdString(password));
}

bool TMongoLogonForm::Filled() const {
  return !edtServer_->text().trimmed().isEmpty() || !edtUri_->text().trimmed().isEmpty();
}

bool TMongoLogonForm::ValidateInput() {
  TakeUriPassword();
  // The same test as Filled, made after the password has been moved out of the connection string.
  if (!edtServer_->text().trimmed().isEmpty() || !edtUri_->text().trimmed().isEmpty()) return true;
  edtServer_->setFocus();
  Warn(QStringLiteral("Please input Server."));
  return false;
}

void TMongoLogonForm::FillOptionInto(TMongoLogonOption& option) const {
  option.Username = edtUsername_->text().trimmed().toStdString();
  // The password is stored as typed, not trimmed like the other boxes.
  option.SetPassword(edtPassword_->text().toStdString());
  option.Host = edtServer_->text().trimmed().toStdString();
  option.Port = spnPort_->value();
  option.Database = cbbDatabase_->currentText().trimmed().toStdString();
  option.Uri = edtUri_->text().trimmed().toStdString();
  option.SetSavePassword(chkSavePassword_->isChecked());
}

void TMongoLogonForm::FillOption() {
  if (logon_ != nullptr) FillOptionInto(logon_->Option());
}

void TMongoLogonForm::ShowOption() {
  if (logon_ == nullptr) return;
  const TMongoLogonOption& option = logon_->Option();
  edtUsername_->setText(QString::fromStdString(option.Username));
  edtPassword_->setText(QString::fromStdString(option.Password()));
  // "localhost" appears only when the option has neither host nor connection string, so an option
  // given by connection string shows an empty server box.
  edtServer_->setText(QString::fromStdString(option.Host.empty() && option.Uri.empty() ? "localhost" : option.Host));
  // A stored port outside 1..65535, such as 0, would not fit the spin box's range, so the default
  // shows instead.
  spnPort_->setValue(option.Port > 0 && option.Port <= 65535 ? option.Port : 27017);
  cbbDatabase_->setEditText(QString::fromStdString(option.Database));
  edtUri_->setText(QString::fromStdString(option.Uri));
  chkSavePassword_->setChecked(option.SavePassword());
  // A newly shown option may name another server, so the next drop-down reads the list again.
  filled_ = false;
}

std::function<void()> TMongoLogonForm::ConnectWork() {
  // The work runs on another thread, so it captures the logon pointer and the role by value and
  // never touches the form's widgets.
  TMongoLogon* logon = logon_;
  const std::string role = Role();
  return [logon, role]() {
    if (!logon->LogonInteractive(role)) throw std::runtime_error("The server does not answer ping.");
  };
}

void TMongoLogonForm::FillDatabaseList(std::function<void()> then) {
  // A request while a list is being read or a connect is running is dropped along with its `then`,
  // so that drop-down shows nothing.
  if (listing_ || Busy()) return;
  // The boxes are copied into an option here on the GUI thread, because the worker cannot read
  // widgets; the shared pointers keep the option and the names alive until the answer callback has
  // run.
  auto option = std::make_shared<TMongoLogonOption>();
  FillOptionInto(*option);
  auto names = std::make_shared<std::vector<std::string>>();
  listing_ = true;
  const QString typed = cbbDatabase_->currentText();
  ShowStatus(QStringLiteral("Reading the database list ..."), palette().color(QPalette::WindowText));
  // Disabled while reading so that no second drop-down is asked for in the meantime.
  cbbDatabase_->setEnabled(false);
  RunInBackground(
      this, [option, names]() { *names = ListDatabaseNames(*option); },
      [this, names, typed, then = std::move(then)](const QString& error) {
        listing_ = false;
        cbbDatabase_->setEnabled(true);
        // On error the old list and filled_ stay as they were and `then` is not run, so the list
        // does not drop down.
        if (!error.isEmpty()) {
          ShowStatus(QStringLiteral("Cannot read the database list. ") + error, QColor(Qt::red));
          emit DatabaseListFilled(error);
          return;
        }
        cbbDatabase_->clear();
        for (const std::string& name : *names) cbbDatabase_->addItem(QString::fromStdString(name));
        // Example: with "test" typed and names admin, local, test, the index is 2 and "test"
        // stays; with "foo" typed, the first name, "admin", takes its place; with no names, "foo"
        // is put back as the edit text.
        const int index = cbbDatabase_->findText(typed);
        if (index >= 0)
          cbbDatabase_->setCurrentIndex(index);
        else if (cbbDatabase_->count() > 0)
          cbbDatabase_->setCurrentIndex(0);
        else
          cbbDatabase_->setEditText(typed);
        filled_ = true;
        // Records the text now shown, so dropping down again without typing skips the read.
        filledFor_ = cbbDatabase_->currentText();
        UpdateStatus();
        emit DatabaseListFilled(QString());
        if (then) then();
      });
}

}  // namespace velmora
