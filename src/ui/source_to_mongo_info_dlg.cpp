/*
 * Shows system information read on a worker thread, with a Copy button that puts the shown text on
 * the clipboard. The box shows "Reading ..." until the work ends; the callback then shows the text
 * with LF line ends, adds any error on its own line and emits InfoLoaded. When a MongoDB
 * connection exists, the work is counted under that connection and the client is held while the
 * text is read.
 */
#include "ui/source_to_mongo_info_dlg.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "app/source_to_mongo.h"
#include "mongo/mongo_logon.h"
#include "ui/background_work.h"

namespace velmora {

TSourceToMongoInfoDlg::TSourceToMongoInfoDlg(TSourceToMongo& app, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SourceToMongoInfoDlg"));
  setWindowTitle(QStringLiteral("Database Information"));
  memInfo_ = new QPlainTextEdit(this);
  memInfo_->setObjectName(QStringLiteral("memInfo"));
  memInfo_->setReadOnly(true);
  memInfo_->setPlainText(QStringLiteral("Reading ..."));
  const QFontMetrics metrics(memInfo_->font());
  memInfo_->setMinimumSize(metrics.averageCharWidth() * 70, metrics.lineSpacing() * 10);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("btnCopy"));
  QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(copy, &QPushButton::clicked, this,
          [this]() { QGuiApplication::clipboard()->setText(memInfo_->toPlainText()); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(memInfo_, 1);
  layout->addWidget(buttons);

  // A shared buffer: the worker writes it and the completion callback reads it, so neither holds a
  // pointer into the other's frame.
  auto text = std::make_shared<std::string>();
  TSourceToMongo* source = &app;
  // Null when no MongoDB factory is set; the work then has no owner and never claims a client.
  TMongoConnection* mongo = app.MongoObjectFactory() != nullptr ? &app.MongoObjectFactory()->Connection() : nullptr;
  BackgroundWorkOptions options;
  if (mongo != nullptr) options.Owners = {mongo};
  RunInBackground(
      this,
      [source, mongo, text]() {
        // The server's version is a quick question: it waits no longer than a connect,
        // and no other work of the window uses the client meanwhile.
        std::optional<TMongoClientUse> use;
        // The client is claimed only when the connection is open and its client connected, and
        // only for the duration of the GetSystemInfo call.
        if (mongo != nullptr && mongo->IsOpen() && mongo->Client().Connected()) use.emplace(mongo->Client(), true);
        *text = source->GetSystemInfo();
      },
      [this, text](const QString& error) {
        QString shown = QString::fromStdString(*text);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // The error follows the text that was read, e.g. partial information and then the reason
        // the read stopped.
        if (!error.isEmpty()) shown += QStringLiteral("\n") + error;
        memInfo_->setPlainText(shown);
        emit InfoLoaded();
      },
      options);
}

}  // namespace velmora
