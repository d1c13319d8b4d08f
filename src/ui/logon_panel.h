#pragma once

// LogonPanel: what the source and the MongoDB logon forms share — the boxes
// of the settings (a form layout the subclass fills), the "Recent Databases"
// list, the status label, the connect and help buttons, and the use modes.
//
// The logon forms are panels (QWidget), not windows, so that any dialog can
// hold them: make one with the dialog as parent, give it its logon
// (SetLogon), choose the mode (SetFormUseMode: fumSwitchLogon hides the
// connect and help buttons and the status, for a panel that only shows and
// edits settings) and put it into a layout. LogonSucceeded and LogonFailed
// tell the holder how a connect ended; TSourceToMongoLogonForm is the dialog
// that holds both forms as tabs.
//
// Connecting runs on a worker thread; meanwhile the panel's controls are
// disabled, the status reads "Connecting ..." and the busy cursor shows. A
// failure ends in the status as "Cannot Connect." followed by the reason.
// The password box is masked and the password never appears in a label, a
// tooltip, a title or the log.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;

namespace velmora {

class TLogonOption;

enum class TFormUseMode { fumConfig, fumSingleLogon, fumMultiLogon, fumSwitchLogon };

class LogonPanel : public QWidget {
  Q_OBJECT
 public:
  explicit LogonPanel(QWidget* parent = nullptr);

  TFormUseMode FormUseMode() const { return formUseMode_; }
  void SetFormUseMode(TFormUseMode mode);

  // Checks the boxes, copies them into the option and connects on a worker
  // thread. Does nothing while a connect is under way.
  void Connect();
  bool Busy() const { return busy_; }
  // Whether the panel's connection is open.
  virtual bool IsConnected() const = 0;
  // Whether the boxes hold what a connect needs (filled by hand or from the
  // recent list), without checking it.
  virtual bool Filled() const { return false; }
  // Shows "Connected." / "Successful!" in green when connected, else
  // "Not Connected." (empty in fumConfig).
  void UpdateStatus();
  // Fills the recent list from the settings store and shows the entry used
  // last (or the first one).
  void FillRecent();

  QLabel* StatusLabel() const { return lblStatus_; }
  QPushButton* ConnectButton() const { return btnConnect_; }
  QComboBox* RecentList() const { return cbbRecent_; }

 signals:
  void LogonSucceeded();
  void LogonFailed(const QString& message);
  void BusyChanged(bool busy);

 protected:
  // The option whose recent list and last entry the panel shows.
  virtual TLogonOption* Option() const = 0;
  // Role of the last-used entry ("Last" + role + "Server").
  virtual std::string Role() const { return {}; }
  // Checks the boxes; shows the message and focuses the box on failure.
  virtual bool ValidateInput() = 0;
  // Copies the boxes into the option.
  virtual void FillOption() = 0;
  // Shows the option in the boxes.
  virtual void ShowOption() = 0;
  // The connect itself, run on a worker thread: it may use the logon objects
  // (which outlive the panel) but not the panel. Raises on failure.
  virtual std::function<void()> ConnectWork() = 0;
  // Text added to the failure status.
  virtual QString ExtraFailureText() const { return {}; }

  void ShowStatus(const QString& text, const QColor& color);
  void Warn(const QString& text);
  void SetBusy(bool busy);
  QFormLayout* Fields() const { return fields_; }
  // Adds "Recent Databases", the status and the buttons under the fields.
  void FinishLayout();

 private:
  void RecentChosen(int index);
  // Refills the names; with loadEntry, the selected entry is loaded and shown.
  void FillRecentNames(bool loadEntry);

  TFormUseMode formUseMode_ = TFormUseMode::fumMultiLogon;
  bool busy_ = false;
  bool filling_ = false;
  QFormLayout* fields_ = nullptr;
  QComboBox* cbbRecent_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QPushButton* btnConnect_ = nullptr;
  QPushButton* btnHelp_ = nullptr;
};

}  // namespace velmora
