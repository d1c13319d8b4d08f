#pragma once

// TMongoLogonForm: the MongoDB logon — "Username", "Password", "Server",
// "Port", "Database" (its drop-down lists the server's databases, read over a
// connection of its own on a worker thread), "Connection String" (a
// mongodb:// text that, when given, takes the place of server, port and
// database; its password part is moved into the password box), "Save
// Password" and "Recent Databases". A panel: see logon_panel.h.

#include <QComboBox>
#include <QString>

#include "ui/logon_panel.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace velmora {

class TMongoLogon;
class TMongoLogonOption;

// A combo box that asks its owner before it drops down.
class DropDownComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override;
  // Drops down without asking.
  void ShowPopupNow() { QComboBox::showPopup(); }
  // Set by the owner: called instead of dropping down; it calls ShowPopupNow
  // when the list is ready.
  std::function<void()> BeforePopup;
};

class TMongoLogonForm : public LogonPanel {
  Q_OBJECT
 public:
  explicit TMongoLogonForm(QWidget* parent = nullptr);

  // The logon whose connection and option the form works on (not owned; it
  // must outlive the form). Fills the recent list.
  void SetLogon(TMongoLogon& logon);
  TMongoLogon* Logon() const { return logon_; }
  bool IsConnected() const override;
  // A server or a connection string is named.
  bool Filled() const override;

  // Reads the server's databases into the "Database" list (worker thread);
  // `then` runs afterwards on the GUI thread.
  void FillDatabaseList(std::function<void()> then = {});

  QLineEdit* UsernameEdit() const { return edtUsername_; }
  QLineEdit* PasswordEdit() const { return edtPassword_; }
  QLineEdit* ServerEdit() const { return edtServer_; }
  QSpinBox* PortEdit() const { return spnPort_; }
  DropDownComboBox* DatabaseList() const { return cbbDatabase_; }
  QLineEdit* UriEdit() const { return edtUri_; }
  QCheckBox* SavePasswordBox() const { return chkSavePassword_; }

 signals:
  void DatabaseListFilled(const QString& error);

 protected:
  TLogonOption* Option() const override;
  std::string Role() const override;
  bool ValidateInput() override;
  void FillOption() override;
  void ShowOption() override;
  std::function<void()> ConnectWork() override;

 private:
  // Copies the boxes into an option.
  void FillOptionInto(TMongoLogonOption& option) const;
  // Moves the password of a connection string into the password box.
  void TakeUriPassword();

  TMongoLogon* logon_ = nullptr;
  QString filledFor_;
  bool filled_ = false;
  bool listing_ = false;
  QLineEdit* edtUsername_ = nullptr;
  QLineEdit* edtPassword_ = nullptr;
  QLineEdit* edtServer_ = nullptr;
  QSpinBox* spnPort_ = nullptr;
  DropDownComboBox* cbbDatabase_ = nullptr;
  QLineEdit* edtUri_ = nullptr;
  QCheckBox* chkSavePassword_ = nullptr;
};

}  // namespace velmora
