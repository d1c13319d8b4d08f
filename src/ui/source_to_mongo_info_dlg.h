#pragma once

// TSourceToMongoInfoDlg ("Database Information"): the system information of
// the application with the versions of the connected servers, read on a
// worker thread, in a read-only text ("memInfo"); "Copy" puts the whole text
// on the clipboard, "Close" closes.

#include <QDialog>

class QPlainTextEdit;

namespace velmora {

class TSourceToMongo;

class TSourceToMongoInfoDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TSourceToMongoInfoDlg(TSourceToMongo& app, QWidget* parent = nullptr);

  QPlainTextEdit* InfoText() const { return memInfo_; }

 signals:
  void InfoLoaded();

 private:
  QPlainTextEdit* memInfo_ = nullptr;
};

}  // namespace velmora
