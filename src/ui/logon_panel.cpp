/*
 * Implements what the logon panels share: the constructor makes the common widgets, FinishLayout
 * places them under the subclass's fields, and the subclass supplies the option, the checks, the
 * copying and the connect work through the virtual methods. Connect checks the boxes, copies them
 * into the option, marks the panel busy and runs ConnectWork in the background. Its completion
 * reports the outcome through the status label and the LogonSucceeded or LogonFailed signal. The
 * recent list is filled from the option; choosing an entry loads it and shows it in the boxes,
 * except while the list is being filled or a connect runs.
 */
#include "ui/logon_panel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "log/log.h"
#include "platform/logon_option.h"
#include "ui/background_work.h"
#include "ui/desktop_links.h"
#include "ui/dialog_prompts.h"

namespace velmora {

LogonPanel::LogonPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  fields_ = new QFormLayout();
  // Every field that may grow takes the full width of the form column.
  fields_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  layout->addLayout(fields_);
  cbbRecent_ = new QComboBox(this);
  cbbRecent_->setObjectName(QStringLiteral("cbbRecent"));
  // The size hint uses the minimum of 30 characters instead of the longest entry, so a long recent
  // name does not widen the panel.
  cbbRecent_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbbRecent_->setMinimumContentsLength(30);
  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName(QStringLiteral("lblStatus"));
  lblStatus_->setWordWrap(true);
  lblStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btnConnect_ = new QPushButton(QStringLiteral("Connect"), this);
  btnConnect_->setObjectName(QStringLiteral("btnConnect"));
  btnConnect_->setAutoDefault(true);
  btnHelp_ = new QPushButton(QStringLiteral("Help"), this);
  btnHelp_->setObjectName(QStringLiteral("btnHelp"));
  btnHelp_->setAutoDefault(false);
  connect(btnConnect_, &QPushButton::clicked, this, &LogonPanel::Connect);
  connect(btnHelp_, &QPushButton::clicked, this, [this]() { OpenUserGuide(this); });
  // activated is emitted only for a choice made by the user, not for setCurrentIndex;
  // FillRecentNames calls RecentChosen itself when an entry is to be loaded.
  connect(cbbRecent_, qOverload<int>(&QComboBox::activated), this, &LogonPanel::RecentChosen);
}

// The subclass calls this after adding its own rows, since the recent list, the status and the
// buttons go below them; the stored mode is then applied to the placed widgets.
void LogonPanel::FinishLayout() {
  fields_->addRow(QStringLiteral("Recent Databases"), cbbRecent_);
  // The constructor made this panel's layout a QVBoxLayout, so the cast holds.
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  layout->addWidget(lblStatus_);
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(btnConnect_);
  buttons->addWidget(btnHelp_);
  layout->addLayout(buttons);
  SetFormUseMode(formUseMode_);
}

void LogonPanel::SetFormUseMode(TFormUseMode mode) {
  formUseMode_ = mode;
  const bool config = mode == TFormUseMode::fumConfig;
  btnConnect_->setText(config ? QStringLiteral("Test Connection") : QStringLiteral("Connect"));
  // The minimum width is the caption's width plus four average characters, so the longer "Test
  // Connection" caption is not clipped.
  btnConnect_->setMinimumWidth(btnConnect_->fontMetrics().horizontalAdvance(btnConnect_->text()) +
                               btnConnect_->fontMetrics().averageCharWidth() * 4);
  const bool switching = mode == TFormUseMode::fumSwitchLogon;
  btnConnect_->setVisible(!switching);
  btnHelp_->setVisible(!switching);
  lblStatus_->setVisible(!switching);
  // The title is set only when the panel is itself the top-level window.
  if (mode == TFormUseMode::fumSingleLogon && window() == this) setWindowTitle(QStringLiteral("Logon - Velmora"));
  UpdateStatus();
}

void LogonPanel::ShowStatus(const QString& text, const QColor& color) {
  lblStatus_->setText(text);
  QPalette palette = lblStatus_->palette();
  palette.setColor(QPalette::WindowText, color);
  lblStatus_->setPalette(palette);
}

void LogonPanel::UpdateStatus() {
  if (IsConnected()) {
    // A connected panel shows green text: "Successful!" in fumConfig, "Connected." in any other
    // mode.
    ShowStatus(formUseMode_ == TFormUseMode::fumConfig ? QStringLiteral("Successful!") : QStringLiteral("Connected."),
               QColor(Qt::darkGreen));
  } else {
    ShowStatus(formUseMode_ == TFormUseMode::fumConfig ? QString() : QStringLiteral("Not Connected."),
               palette().color(QPalette::WindowText));
  }
}

void LogonPanel::Warn(const QString& text) { Prompts().Warn(this, QStringLiteral("Velmora"), text); }

void LogonPanel::SetBusy(bool busy) {
  busy_ = busy;
  // Only widgets parented directly to the panel are switched. The status label stays enabled so
  // that "Connecting ..." and the failure text keep their colors.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child != lblStatus_) child->setEnabled(!busy);
  }
  emit BusyChanged(busy);
}

void LogonPanel::FillRecent() { FillRecentNames(true); }

void LogonPanel::FillRecentNames(bool loadEntry) {
  TLogonOption* option = Option();
  if (option == nullptr) return;
  // filling_ makes RecentChosen return at once while the list is cleared and refilled.
  filling_ = true;
  cbbRecent_->clear();
  std::vector<std::string> entries;
  std::string last;
  // A failure reading the store is only logged. If RecentEntries throws, the list stays empty. If
  // only LastEntry throws, the names are listed and the first one is chosen.
  try {
    entries = option->RecentEntries();
    last = option->LastEntry(Role());
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Debug(std::string("Recent logons: ") + e.what());
  }
  for (const std::string& entry : entries) cbbRecent_->addItem(QString::fromStdString(entry));
  int index = cbbRecent_->findText(QString::fromStdString(last));
  // A last entry missing from the list falls back to the first name; an empty list keeps index -1,
  // so the box shows nothing.
  if (index < 0 && !entries.empty()) index = 0;
  cbbRecent_->setCurrentIndex(index);
  filling_ = false;
  if (!loadEntry) return;
  // With nothing selected, the boxes show what the option already holds.
  if (index < 0)
    ShowOption();
  else
    RecentChosen(index);
}

void LogonPanel::RecentChosen(int index) {
  TLogonOption* option = Option();
  // Ignored while refilling, during a connect, without an option, or for index -1.
  if (filling_ || busy_ || option == nullptr || index < 0) return;
  try {
    option->LoadFromRegistry(cbbRecent_->itemText(index).toStdString());
  } catch (const std::exception& e) {
    // A damaged entry: its values stay as far as they were read.
    TLog::GetLogger("Global").Debug(std::string("Recent logon: ") + e.what());
  }
  // The boxes are updated even when loading failed, so they show what was read.
  ShowOption();
}

void LogonPanel::Connect() {
  // A second Connect during a running one, or a panel without an option, does nothing.
  if (busy_ || Option() == nullptr) return;
  if (!ValidateInput()) return;
  FillOption();
  ShowStatus(QStringLiteral("Connecting ..."), palette().color(QPalette::WindowText));
  SetBusy(true);
  // The completion is called with an empty error when the work did not raise. A connection still
  // closed after that counts as a failure, with ExtraFailureText as the reason.
  RunInBackground(this, ConnectWork(), [this](const QString& error) {
    SetBusy(false);
    if (error.isEmpty() && IsConnected()) {
      UpdateStatus();
      // Only the names are refreshed; loading the selected entry would overwrite the boxes just
      // used.
      FillRecentNames(false);
      emit LogonSucceeded();
      return;
    }
    QString text = QStringLiteral("Cannot Connect.");
    // For example, the error "timeout" gives "Cannot Connect. timeout"; no error and no extra text
    // give just "Cannot Connect.".
    const QString reason = error.isEmpty() ? ExtraFailureText() : error;
    if (!reason.isEmpty()) text += QLatin1Char(' ') + reason;
    ShowStatus(text, QColor(Qt::red));
    TLog::GetLogger("Global").Debug("Logon failed: " + reason.toStdString());
    emit LogonFailed(reason);
  });
}

}  // namespace velmora
