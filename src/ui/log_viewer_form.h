#pragma once

// TLogViewerForm ("Log"): the debug log of the run (the memory log of the
// "Global" logger) in a read-only text ("memLog"), with "Refresh", "Copy" and
// "Close".

#include <QDialog>

class QPlainTextEdit;

namespace velmora {

class TLogViewerForm : public QDialog {
  Q_OBJECT
 public:
  explicit TLogViewerForm(QWidget* parent = nullptr);

  void RefreshLog();
  QPlainTextEdit* LogText() const { return memLog_; }

 private:
  QPlainTextEdit* memLog_ = nullptr;
};

}  // namespace velmora
