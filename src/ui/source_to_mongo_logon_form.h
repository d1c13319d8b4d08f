#pragma once

// TSourceToMongoLogonForm ("Velmora Logon"): the source logon form and the
// MongoDB logon form as two tabs of "pgcLogon" ("DBF (Source)" and
// "Mongo (Target)"), with "Ok" and "Cancel". "Ok" closes the dialog once both
// connections are open: a side whose boxes are filled (by hand or from its
// recent list) but not connected yet is connected first, and the dialog closes
// when that succeeds (a failure shows on its tab). A side left empty shows its
// tab with "Please log on to source DBF" or "Please log on to MongoDB".

#include <QDialog>

class QPushButton;
class QTabWidget;

namespace velmora {

class TDBLogon;
class TMongoLogon;
class TDBFLogonForm;
class TMongoLogonForm;

class TSourceToMongoLogonForm : public QDialog {
  Q_OBJECT
 public:
  TSourceToMongoLogonForm(TDBLogon& sourceLogon, TMongoLogon& mongoLogon, QWidget* parent = nullptr);

  // The source tab's caption: the provider name + " (Source)".
  QString SourceCaption() const;
  // Shows the current state of both logons (status labels, recent lists).
  void Refresh();

  TDBFLogonForm* SourceForm() const { return sourceForm_; }
  TMongoLogonForm* MongoForm() const { return mongoForm_; }
  QTabWidget* Pages() const { return pgcLogon_; }
  QPushButton* OkButton() const { return btnOk_; }

  void accept() override;

 private:
  void UpdateButtons();
  // After the connects that "Ok" started: closes when both sides are open.
  void FinishOk();

  TDBLogon& sourceLogon_;
  TMongoLogon& mongoLogon_;
  QTabWidget* pgcLogon_ = nullptr;
  TDBFLogonForm* sourceForm_ = nullptr;
  TMongoLogonForm* mongoForm_ = nullptr;
  QPushButton* btnOk_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  bool okPending_ = false;
};

}  // namespace velmora
