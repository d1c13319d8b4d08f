/*
 * Builds the launch dialog: for each convert kind, in a fixed order, a wizard link in the left
 * group and, in the right group, a saved-session link with a "..." drop-down of that kind's recent
 * session files. Every link and menu entry goes through Choose, which stores the convert type,
 * whether a session is to be opened and the chosen file, then accepts the dialog so the caller can
 * read the choice afterwards. The "Do not show on start" box writes its setting back through
 * TDialogFactory each time it is toggled.
 */
#include "ui/start_task_dlg.h"

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "log/log.h"
#include "session/recent_list.h"
#include "session/session_object_factory.h"
#include "session/convert_kind.h"
#include "ui/dialog_factory.h"

namespace velmora {

namespace {

// Returns the recent session files for one convert type. A null factory, a setting without a
// recent-list key, or any std::exception from the lookup all give an empty list. The exception is
// only logged at debug level, so a broken setting never keeps the dialog from opening.
std::vector<std::string> RecentSessions(TConvertSessionObjectFactory* factory, const std::string& convertType) {
  if (factory == nullptr) return {};
  try {
    const TSessionFileSetting setting = factory->GetFileSetting(convertType);
    if (setting.RecentListKey.empty()) return {};
    // The list lives under the fixed root key followed by the type's own key, so each convert type
    // keeps a separate list.
    return TRecentList(std::string(TRecentList::kRootKey) + setting.RecentListKey).Items();
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Debug(std::string("Recent sessions: ") + e.what());
    return {};
  }
}

}  // namespace

TStartTaskDlg::TStartTaskDlg(TConvertSessionObjectFactory* factory, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("StartTaskDlg"));
  setWindowTitle(QStringLiteral("Start a task - Velmora"));

  auto* wizards = new QGroupBox(QStringLiteral("Wizard"), this);
  wizards->setObjectName(QStringLiteral("grpWizard"));
  auto* wizardLayout = new QVBoxLayout(wizards);
  auto* sessions = new QGroupBox(QStringLiteral("Open Saved Session"), this);
  sessions->setObjectName(QStringLiteral("grpSession"));
  auto* sessionLayout = new QGridLayout(sessions);

  // The order of the launch dialog: table, query, all tables, similar tables.
  static const int kOrder[] = {0, 1, 3, 2};
  // row counts positions in the dialog, not indexes into kConvertKinds, so object names follow the
  // shown order: kind 3 gets row 2 (lnkWizard2, lnkSession2, btnRecent2).
  int row = 0;
  for (const int i : kOrder) {
    const ConvertKindTraits& action = kConvertKinds[static_cast<size_t>(i)];
    // The type is copied into a std::string so that every lambda below owns its own copy.
    const std::string type = action.ConvertType;
    auto* wizard = new QCommandLinkButton(QString::fromUtf8(action.LaunchCaption), wizards);
    wizard->setObjectName(QStringLiteral("lnkWizard") + QString::number(row));
    connect(wizard, &QCommandLinkButton::clicked, this, [this, type]() { Choose(type, false, {}); });
    wizardLayout->addWidget(wizard);

    auto* open = new QCommandLinkButton(QString::fromUtf8(action.SessionCaption), sessions);
    open->setObjectName(QStringLiteral("lnkSession") + QString::number(row));
    // The plain session link passes an empty file name, meaning no file has been chosen yet.
    connect(open, &QCommandLinkButton::clicked, this, [this, type]() { Choose(type, true, {}); });
    auto* recent = new QToolButton(sessions);
    recent->setObjectName(QStringLiteral("btnRecent") + QString::number(row));
    recent->setText(QStringLiteral("..."));
    recent->setToolTip(QStringLiteral("Recent sessions"));
    recent->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(recent);
    // The recent files are read once, while the dialog is built; the menu is not refreshed while
    // it stays open.
    const std::vector<std::string> files = RecentSessions(factory, type);
    for (const std::string& file : files) {
      QAction* entry = menu->addAction(QString::fromStdString(file));
      connect(entry, &QAction::triggered, this, [this, type, file]() { Choose(type, true, file); });
    }
    // A disabled placeholder keeps the drop-down from ever opening empty.
    if (files.empty()) menu->addAction(QStringLiteral("(no recent sessions)"))->setEnabled(false);
    recent->setMenu(menu);
    sessionLayout->addWidget(open, row, 0);
    sessionLayout->addWidget(recent, row, 1, Qt::AlignVCenter);
    ++row;
  }

  chkNotShow_ = new QCheckBox(QStringLiteral("Do not show on start"), this);
  chkNotShow_->setObjectName(QStringLiteral("chkNotShow"));
  chkNotShow_->setChecked(TDialogFactory::NotShowLaunch());
  // The setting is stored on every toggle, so it is kept even when the dialog is left with Close.
  connect(chkNotShow_, &QCheckBox::toggled, this, [](bool checked) { TDialogFactory::SetNotShowLaunch(checked); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close rejects without calling Choose, so ConvertType stays empty.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* columns = new QHBoxLayout();
  columns->addWidget(wizards, 1);
  columns->addWidget(sessions, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  auto* bottom = new QHBoxLayout();
  bottom->addWidget(chkNotShow_);
  bottom->addStretch(1);
  bottom->addWidget(buttons);
  layout->addLayout(bottom);
}

// The fields are set before accept() so they already hold the choice when exec() returns to the
// caller.
void TStartTaskDlg::Choose(const std::string& convertType, bool session, const std::string& fileName) {
  convertType_ = convertType;
  session_ = session;
  fileName_ = fileName;
  accept();
}

}  // namespace velmora
