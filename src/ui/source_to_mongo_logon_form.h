#pragma once

// TSourceToMongoLogonForm ("Velmora Logon"): the source logon form and the
// MongoDB logon form as two tabs of "pgcLogon" ("DBF (Source)" and
// "Mongo (Target)"), with "Ok" and "Cancel". "Ok" closes the dialog only when
// both connections are open; otherwise it shows the tab that is not logged on
// with "Please log on to source DBF" or "Please log on to MongoDB".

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

  TDBLogon& sourceLogon_;
  TMongoLogon& mongoLogon_;
  QTabWidget* pgcLogon_ = nullptr;
  TDBFLogonForm* sourceForm_ = nullptr;
  TMongoLogonForm* mongoForm_ = nullptr;
  QPushButton* btnOk_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace velmora
