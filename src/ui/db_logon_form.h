#pragma once

// The source logon forms: TDBLogonForm (any data-access source: the logon it
// works on, its connection and option) and TDBFLogonForm (a folder of DBF
// tables: "Username", "Password", "DBF Path" with a folder chooser,
// "DBF Format", "Use Unicode", "Save Password"). Panels: see logon_panel.h
// for how to put them into a dialog.

#include <QString>

#include "ui/logon_panel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;

namespace velmora {

class TDBConnection;
class TDBLogon;
class TDBLogonOption;
class TDBFDBLogonOption;

class TDBLogonForm : public LogonPanel {
  Q_OBJECT
 public:
  explicit TDBLogonForm(QWidget* parent = nullptr);

  // The logon whose connection and option the form works on (not owned; it
  // must outlive the form). Fills the recent list.
  void SetLogon(TDBLogon& logon);
  TDBLogon* Logon() const { return logon_; }
  TDBConnection* Connection() const;
  bool IsConnected() const override;

 protected:
  TLogonOption* Option() const override;
  std::function<void()> ConnectWork() override;
  // Called when the logon is set.
  virtual void ConnectionSet() {}

 private:
  TDBLogon* logon_ = nullptr;
};

class TDBFLogonForm : public TDBLogonForm {
  Q_OBJECT
 public:
  explicit TDBFLogonForm(QWidget* parent = nullptr);

  // The entries of "DBF Format", in their order ("Auto" first).
  static const QStringList& FormatNames();

  QLineEdit* UsernameEdit() const { return edtUsername_; }
  QLineEdit* PasswordEdit() const { return edtPassword_; }
  QLineEdit* PathEdit() const { return edtDatabase_; }
  QComboBox* FormatList() const { return cbbDBFFormat_; }
  QCheckBox* UseUnicodeBox() const { return chkUseUnicode_; }
  QCheckBox* SavePasswordBox() const { return chkSavePassword_; }
  // A folder is named.
  bool Filled() const override;

 protected:
  bool ValidateInput() override;
  void FillOption() override;
  void ShowOption() override;

 private:
  TDBFDBLogonOption* DBFOption() const;
  void ChooseFolder();

  QLineEdit* edtUsername_ = nullptr;
  QLineEdit* edtPassword_ = nullptr;
  QLineEdit* edtDatabase_ = nullptr;
  QToolButton* btnDatabase_ = nullptr;
  QComboBox* cbbDBFFormat_ = nullptr;
  QCheckBox* chkUseUnicode_ = nullptr;
  QCheckBox* chkSavePassword_ = nullptr;
};

}  // namespace velmora
