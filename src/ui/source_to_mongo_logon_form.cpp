/*
 * Builds the two-tab logon dialog over a source logon and a MongoDB logon, and decides when "Ok"
 * may close it. Each tab panel reports busy changes and successful logons by signal. A busy change
 * enables or disables the buttons and gives a pending "Ok" its chance to finish. A successful
 * logon moves to the other tab if that side is still unconnected. accept() starts the connects of
 * sides that are filled in but not connected and sets okPending_; FinishOk() then closes once
 * neither panel is busy and both are connected, or shows the tab of the side that failed.
 */
#include "ui/source_to_mongo_logon_form.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "mongo/mongo_logon.h"
#include "source/db_logon.h"
#include "ui/db_logon_form.h"
#include "ui/dialog_prompts.h"
#include "ui/mongo_logon_form.h"

namespace velmora {

TSourceToMongoLogonForm::TSourceToMongoLogonForm(TDBLogon& sourceLogon, TMongoLogon& mongoLogon, QWidget* parent)
    : QDialog(parent), sourceLogon_(sourceLogon), mongoLogon_(mongoLogon) {
  setObjectName(QStringLiteral("SourceToMongoLogonForm"));
  setWindowTitle(QStringLiteral("Velmora Logon"));
  pgcLogon_ = new QTabWidget(this);
  pgcLogon_->setObjectName(QStringLiteral("pgcLogon"));
  sourceForm_ = new TDBFLogonForm(pgcLogon_);
  sourceForm_->setObjectName(QStringLiteral("tsSource"));
  mongoForm_ = new TMongoLogonForm(pgcLogon_);
  mongoForm_->setObjectName(QStringLiteral("tsTarget"));
  pgcLogon_->addTab(sourceForm_, SourceCaption());
  pgcLogon_->addTab(mongoForm_, QStringLiteral("Mongo (Target)"));
  sourceForm_->SetLogon(sourceLogon_);
  mongoForm_->SetLogon(mongoLogon_);

  auto* buttons = new QDialogButtonBox(this);
  btnOk_ = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  // Neither button is auto-default, so Enter typed in a panel's boxes does not press Ok or Cancel
  // as the dialog's default button.
  btnOk_->setAutoDefault(false);
  btnCancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  btnCancel_->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pgcLogon_, 1);
  layout->addWidget(buttons);

  // Both panels are handled as LogonPanel so the same two handlers are wired to each. FinishOk
  // does nothing unless okPending_ is set, so a panel going idle after a connect started from its
  // own tab does not close the dialog.
  for (LogonPanel* panel : {static_cast<LogonPanel*>(sourceForm_), static_cast<LogonPanel*>(mongoForm_)}) {
    connect(panel, &LogonPanel::BusyChanged, this, &TSourceToMongoLogonForm::UpdateButtons);
    connect(panel, &LogonPanel::BusyChanged, this, [this](bool busy) {
      if (!busy) FinishOk();
    });
  }
  // After the source logon, the MongoDB tab follows when it still needs one.
  connect(sourceForm_, &LogonPanel::LogonSucceeded, this, [this]() {
    if (!mongoForm_->IsConnected()) pgcLogon_->setCurrentWidget(mongoForm_);
  });
  // The mirror case: a MongoDB logon sends the user back to the source tab while the source is
  // still unconnected.
  connect(mongoForm_, &LogonPanel::LogonSucceeded, this, [this]() {
    if (!sourceForm_->IsConnected()) pgcLogon_->setCurrentWidget(sourceForm_);
  });
}

QString TSourceToMongoLogonForm::SourceCaption() const {
  // Read from the logon's connection on each call, so Refresh picks up a provider change; a
  // provider named DBF gives "DBF (Source)".
  return QString::fromStdString(sourceLogon_.Connection().ProviderName()) + QStringLiteral(" (Source)");
}

void TSourceToMongoLogonForm::Refresh() {
  pgcLogon_->setTabText(0, SourceCaption());
  pgcLogon_->setTabText(1, QStringLiteral("Mongo (Target)"));
  if (!sourceForm_->IsConnected()) sourceForm_->FillRecent();
  if (!mongoForm_->IsConnected()) mongoForm_->FillRecent();
  sourceForm_->UpdateStatus();
  mongoForm_->UpdateStatus();
  // Source tab unless the source is connected and MongoDB is not. Both connected gives the source
  // tab; only the source connected gives the MongoDB tab.
  pgcLogon_->setCurrentWidget(!sourceForm_->IsConnected() || mongoForm_->IsConnected()
                                  ? static_cast<QWidget*>(sourceForm_)
                                  : static_cast<QWidget*>(mongoForm_));
}

void TSourceToMongoLogonForm::UpdateButtons() {
  // Both buttons stay disabled while either panel is connecting, so neither Ok nor Cancel acts in
  // the middle of a connect.
  const bool busy = sourceForm_->Busy() || mongoForm_->Busy();
  btnOk_->setEnabled(!busy);
  btnCancel_->setEnabled(!busy);
}

void TSourceToMongoLogonForm::accept() {
  // Guards calls to accept that do not come through the disabled button.
  if (sourceForm_->Busy() || mongoForm_->Busy()) return;
  // Sides that are filled in but not connected yet are connected now.
  const bool connectSource = !sourceForm_->IsConnected() && sourceForm_->Filled();
  const bool connectMongo = !mongoForm_->IsConnected() && mongoForm_->Filled();
  // Connects only if each side ends up either already connected or about to be, and at least one
  // connect is needed. With the source connected and MongoDB filled, only MongoDB connects. With
  // both already connected, control falls through to the final accept.
  if ((connectSource || sourceForm_->IsConnected()) && (connectMongo || mongoForm_->IsConnected()) &&
      (connectSource || connectMongo)) {
    // Set before the connects, so the BusyChanged(false) that each connect emits reaches FinishOk
    // with the flag already set.
    okPending_ = true;
    if (connectSource) sourceForm_->Connect();
    if (connectMongo) mongoForm_->Connect();
    // A side whose boxes did not pass their check started nothing.
    FinishOk();
    return;
  }
  // Reached when some side is neither connected nor filled; the source side is reported first.
  if (!sourceForm_->IsConnected()) {
    pgcLogon_->setCurrentWidget(sourceForm_);
    Prompts().Warn(this, windowTitle(),
                   QStringLiteral("Please log on to source ") +
                       QString::fromStdString(sourceLogon_.Connection().ProviderName()));
    return;
  }
  if (!mongoForm_->IsConnected()) {
    pgcLogon_->setCurrentWidget(mongoForm_);
    Prompts().Warn(this, windowTitle(), QStringLiteral("Please log on to MongoDB"));
    return;
  }
  QDialog::accept();
}

void TSourceToMongoLogonForm::FinishOk() {
  // Waits until both panels are idle, so with two connects it acts only after the second one ends.
  // Clearing okPending_ first makes later busy signals ignore it.
  if (!okPending_ || sourceForm_->Busy() || mongoForm_->Busy()) return;
  okPending_ = false;
  if (sourceForm_->IsConnected() && mongoForm_->IsConnected()) {
    QDialog::accept();
    return;
  }
  // The side that failed shows why in its status.
  pgcLogon_->setCurrentWidget(!sourceForm_->IsConnected() ? static_cast<QWidget*>(sourceForm_)
                                                          : static_cast<QWidget*>(mongoForm_));
}

}  // namespace velmora
