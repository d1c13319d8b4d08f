#pragma once

// TStartTaskDlg ("Start a task - Velmora"): the launch dialog. "Wizard" links
// start the four wizards; "Open Saved Session" links open a session file of
// their type and their "..." buttons drop down the recent sessions of that
// type. Each link closes the dialog; the owner starts what was chosen.
// "Do not show on start" stores "NotShowLaunch" ("-1" ticked, "0" not).

#include <QDialog>
#include <string>

class QCheckBox;

namespace velmora {

class TConvertSessionObjectFactory;

class TStartTaskDlg : public QDialog {
  Q_OBJECT
 public:
  // The factory gives the recent-session lists (may be nullptr: no lists).
  explicit TStartTaskDlg(TConvertSessionObjectFactory* factory, QWidget* parent = nullptr);

  // What was chosen: the convert type (empty: nothing), whether a saved
  // session is to be opened, and its file (empty: ask for one).
  const std::string& ConvertType() const { return convertType_; }
  bool IsSession() const { return session_; }
  const std::string& FileName() const { return fileName_; }

  QCheckBox* NotShowBox() const { return chkNotShow_; }

 private:
  void Choose(const std::string& convertType, bool session, const std::string& fileName);

  std::string convertType_;
  bool session_ = false;
  std::string fileName_;
  QCheckBox* chkNotShow_ = nullptr;
};

}  // namespace velmora
