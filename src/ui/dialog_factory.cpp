/*
 * Opens the dialogs of TDialogFactory and holds the process-wide window hooks. The launch dialog
 * is the only non-blocking one: it is window-modal, deletes itself and reports the choice through
 * the start callback when accepted. The task list, database information and log viewer run modally
 * on the stack, and About is a static message box. The NotShowLaunch setting is kept as text under
 * kSettingsKey.
 */
#include "ui/dialog_factory.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/source_to_mongo.h"
#include "app/version.h"
#include "log/log.h"
#include "platform/logon_option.h"
#include "platform/settings_store.h"
#include "ui/log_viewer_form.h"
#include "ui/source_to_mongo_info_dlg.h"
#include "ui/start_task_dlg.h"
#include "ui/task_scheduler_form.h"

namespace velmora {

WindowHooks& TheWindowHooks() {
  // Built on the first call, so every caller shares one set of hooks.
  static WindowHooks hooks;
  return hooks;
}

bool TDialogFactory::NotShowLaunch() {
  try {
    // An absent value reads as "0"; a read that throws is logged and counts as false, so the
    // launch dialog still shows.
    return LogonTextToBool(SettingsStore().ReadString(kSettingsKey, kNotShowLaunch, "0"));
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Debug(std::string("NotShowLaunch: ") + e.what());
    return false;
  }
}

void TDialogFactory::SetNotShowLaunch(bool value) {
  SettingsStore().WriteString(kSettingsKey, kNotShowLaunch, value ? "-1" : "0");
}

TStartTaskDlg* TDialogFactory::ShowLaunchOnce(QWidget* parent, StartFunction start) {
  if (launchShown_ || NotShowLaunch()) return nullptr;
  return ShowLaunch(parent, std::move(start));
}

TStartTaskDlg* TDialogFactory::ShowLaunch(QWidget* parent, StartFunction start) {
  // Set before the dialog exists, so ShowLaunchOnce returns nullptr from now on, even while this
  // dialog is still open.
  launchShown_ = true;
  auto* dialog = new TStartTaskDlg(app_.SessionObjectFactory(), parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, start = std::move(start)]() {
    // An accepted dialog with no convert type, or an empty start function, starts nothing.
    if (!dialog->ConvertType().empty() && start) start(dialog->ConvertType(), dialog->IsSession(), dialog->FileName());
  });
  dialog->open();
  return dialog;
}

void TDialogFactory::ShowTaskList(QWidget* parent) {
  TTaskSchedulerForm form(parent);
  form.exec();
}

void TDialogFactory::ShowDatabaseInformation(QWidget* parent) {
  TSourceToMongoInfoDlg dialog(app_, parent);
  dialog.exec();
}

void TDialogFactory::ShowLog(QWidget* parent) {
  TLogViewerForm form(parent);
  form.exec();
}

void TDialogFactory::ShowAbout(QWidget* parent) {
  QMessageBox::about(parent, QStringLiteral("About Velmora"),
                     QStringLiteral("<b>Velmora</b> %1<br>Copies the rows of DBF tables into MongoDB collections.")
                         .arg(QString::fromUtf8(kVelmoraVersion)));
}

}  // namespace velmora
