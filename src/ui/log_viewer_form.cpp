/*
 * Shows the text returned by TDebugHelper::GetText in a read-only, unwrapped, fixed-pitch box. The
 * constructor builds the box and the buttons and loads the text once. RefreshLog reloads it and
 * scrolls to the end. Copy puts whatever the box currently holds on the clipboard, so it copies
 * the text as of the last refresh, not the live log.
 */
#include "ui/log_viewer_form.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "log/debug_log.h"

namespace velmora {

TLogViewerForm::TLogViewerForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("LogViewerForm"));
  setWindowTitle(QStringLiteral("Log"));
  memLog_ = new QPlainTextEdit(this);
  memLog_->setObjectName(QStringLiteral("memLog"));
  memLog_->setReadOnly(true);
  memLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memLog_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  const QFontMetrics metrics(memLog_->font());
  // The minimum size fits about 100 average characters by 25 lines of the fixed font, so a typical
  // log line is readable without widening the dialog.
  memLog_->setMinimumSize(metrics.averageCharWidth() * 100, metrics.lineSpacing() * 25);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* refresh = buttons->addButton(QStringLiteral("Refresh"), QDialogButtonBox::ActionRole);
  refresh->setObjectName(QStringLiteral("btnRefresh"));
  QPushButton* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("btnCopy"));
  QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(refresh, &QPushButton::clicked, this, &TLogViewerForm::RefreshLog);
  connect(copy, &QPushButton::clicked, this,
          [this]() { QGuiApplication::clipboard()->setText(memLog_->toPlainText()); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(memLog_, 1);
  layout->addWidget(buttons);
  RefreshLog();
}

void TLogViewerForm::RefreshLog() {
  QString text = QString::fromStdString(TDebugHelper::GetText());
  // Turning each "\r\n" into "\n" gives every line break a single newline, so Copy hands back text
  // with plain newline line ends.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  memLog_->setPlainText(text);
  // Set after the text, when the scroll range is known: the maximum shows the end of the log.
  memLog_->verticalScrollBar()->setValue(memLog_->verticalScrollBar()->maximum());
}

}  // namespace velmora
