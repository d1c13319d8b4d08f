/*
 * Runs MongoDB shell-like query texts in a window made of an editor, a read-only result pane and a
 * status label, driven by toolbar actions that open, save, clear, run, page, stop and wrap. Run
 * and More both go through Fetch, which hands one page to RunInBackground: the worker runs the
 * text or continues the stored cursor, filling shared lines, count and flag, and the UI-side
 * completion writes the result pane and the status. The stop flag and the remaining cursor sit in
 * shared pointers that the work copies, so they outlive the window. SetClient or SetFactory must
 * come before Run, or Run only shows "Not connected".
 */
#include "ui/mongo_query_form.h"

#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "app/source_to_mongo.h"
#include "log/log.h"
#include "mongo/mongo_client.h"
#include "mongo/mongo_logon.h"
#include "mongo/mongo_query_text.h"
#include "ui/background_work.h"
#include "ui/dialog_prompts.h"
#include "ui/file_dialog_filter.h"
#include "ui/main_form.h"
#include "ui/screenshot_tour.h"

namespace velmora {

// Both shared objects are made here so that every worker lambda can copy the pointers and keep
// them alive after the form is gone.
TMongoQueryForm::TMongoQueryForm(QWidget* parent)
    : QWidget(parent),
      stopFlag_(std::make_shared<std::atomic<bool>>(false)),
      rest_(std::make_shared<std::unique_ptr<TQueryTextRest>>()) {
  setObjectName(QStringLiteral("MongoQueryForm"));
  setWindowTitle(QStringLiteral("Query"));
  editor_ = new QsciScintilla(this);
  editor_->setObjectName(QStringLiteral("edtQuery"));
  editor_->setUtf8(true);
  // Shell texts are JavaScript around JSON: this lexer colours both (a JSON-only one
  // would mark the shell parts as errors).
  editor_->setLexer(new QsciLexerJavaScript(editor_));
  editor_->setMarginType(0, QsciScintilla::NumberMargin);
  editor_->setMarginLineNumbers(0, true);
  // The margin is sized to the text "0000", so line numbers up to four digits fit.
  editor_->setMarginWidth(0, QStringLiteral("0000"));
  result_ = new QPlainTextEdit(this);
  result_->setObjectName(QStringLiteral("memResult"));
  result_->setReadOnly(true);
  result_->setLineWrapMode(QPlainTextEdit::NoWrap);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("StatusBar"));

  auto* tools = new QToolBar(this);
  // Each action goes onto the form itself as well as the toolbar, which is what lets a form-scoped
  // shortcut such as Run's fire.
  auto add = [this, tools](const char* name, const QString& caption, const QString& hint) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    addAction(a);
    tools->addAction(a);
    return a;
  };
  connect(add("actOpenQuery", QStringLiteral("Open"), QStringLiteral("Open Query File")), &QAction::triggered, this,
          [this] {
            const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open Query File"), QString(),
                                                              QtFileFilter("Mongo Query File (*.mq)|*.mq"));
            if (!name.isEmpty()) LoadQueryFile(name);
          });
  connect(add("actSaveQuery", QStringLiteral("Save"), QStringLiteral("Save Query File")), &QAction::triggered, this,
          [this] {
            // An empty editor is never saved, and no dialog appears.
            if (editor_->text().isEmpty()) return;
            QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save Query File"), QString(),
                                                        QtFileFilter("Mongo Query File (*.mq)|*.mq"));
            if (name.isEmpty()) return;
            // The extension check ignores case: "q.MQ" stays as it is, while "q" becomes "q.mq".
            if (!name.endsWith(QStringLiteral(".mq"), Qt::CaseInsensitive)) name += QStringLiteral(".mq");
            SaveQueryFile(name);
            Prompts().Inform(this, QStringLiteral("Velmora"),
                             QStringLiteral("Mongo Query File \"") + name + QStringLiteral("\" Saved"));
          });
  connect(add("actClear", QStringLiteral("Clear"), QStringLiteral("Clear Text")), &QAction::triggered, this,
          [this] { editor_->clear(); });
  run_ = add("actRun", QStringLiteral("Run"), QStringLiteral("Execute"));
  run_->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
  // F8 and F5 fire only while focus is in the form or one of its children, not elsewhere in the
  // main window.
  run_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(run_, &QAction::triggered, this, &TMongoQueryForm::Run);
  // The tooltip carries the page size, for example "Show the next 1000 documents".
  more_ = add("actMore", QStringLiteral("More"), QStringLiteral("Show the next %1 documents").arg(kMaxDocuments));
  // More and Stop start disabled; SetRunning is what turns them on.
  more_->setEnabled(false);
  connect(more_, &QAction::triggered, this, &TMongoQueryForm::More);
  stop_ = add("actStop", QStringLiteral("Stop"), QStringLiteral("Stop Fetch"));
  stop_->setEnabled(false);
  connect(stop_, &QAction::triggered, this, &TMongoQueryForm::Stop);
  QAction* wrap = add("actWordWrap", QStringLiteral("Word Wrap"), QStringLiteral("Word Wrap"));
  wrap->setCheckable(true);
  connect(wrap, &QAction::toggled, this, [this](bool on) {
    editor_->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    result_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  });

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(editor_);
  splitter->addWidget(result_);
  // A 1:3 stretch gives the result pane three quarters of any extra height.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(tools);
  layout->addWidget(splitter, 1);
  layout->addWidget(status_);
  // Focusing the form puts the caret in the editor.
  setFocusProxy(editor_);

  // While a text runs the status counts the seconds.
  runningTimer_ = new QTimer(this);
  // The running count is kept as the "runningSeconds" property on the label, which
  // SetRunning(true) resets to 0; after three ticks the label reads "Running ... 3 s".
  runningTimer_->setInterval(1000);
  connect(runningTimer_, &QTimer::timeout, this, [this] {
    const int seconds = status_->property("runningSeconds").toInt() + 1;
    status_->setProperty("runningSeconds", seconds);
    status_->setText(QStringLiteral("Running ... %1 s").arg(seconds));
  });
}

TMongoQueryForm::~TMongoQueryForm() {
  // A run still going stops at its next document; the open cursor is closed on a
  // worker thread once the client is free (never here: that would wait on the server).
  *stopFlag_ = true;
  // Without a client no run can have opened a cursor, so there is nothing to close.
  if (client_ == nullptr) return;
  TMongoClient* client = client_;
  // This copy keeps the cursor holder alive after the form's own member is destroyed.
  auto rest = rest_;
  BackgroundWorkOptions options;
  options.Owners = {owner_};
  // There is no context object and no completion callback, so the work never touches the destroyed
  // form.
  RunInBackground(
      nullptr,
      [client, rest] {
        TMongoClientUse use(*client);
        rest->reset();
      },
      nullptr, options);
}

// SetClient first sets owner_ to the client; overwriting it afterwards makes the work count for
// the connection, so this order matters.
void TMongoQueryForm::SetFactory(TMongoObjectFactory& factory) {
  SetClient(factory.Connection().Client());
  owner_ = &factory.Connection();
}

void TMongoQueryForm::SetClient(TMongoClient& client) {
  client_ = &client;
  owner_ = &client;
}
void TMongoQueryForm::SetQuery(const QString& text) { editor_->setText(text); }
QString TMongoQueryForm::Query() const { return editor_->text(); }
QString TMongoQueryForm::StatusText() const { return status_->text(); }
QString TMongoQueryForm::ResultText() const { return result_->toPlainText(); }

// Throws std::runtime_error with the name and Qt's error text when the file cannot be opened; the
// content is read as UTF-8.
void TMongoQueryForm::LoadQueryFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot read " + fileName.toStdString() + ": " + file.errorString().toStdString());
  editor_->setText(QString::fromUtf8(file.readAll()));
}

// The file is truncated on open; a failed open or a negative write result throws
// std::runtime_error.
void TMongoQueryForm::SaveQueryFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(editor_->text().toUtf8()) < 0)
    throw std::runtime_error("Cannot write " + fileName.toStdString() + ": " + file.errorString().toStdString());
}

// This is the one place that enables the actions. More depends on hasMore_, so callers must set
// hasMore_ before passing false.
void TMongoQueryForm::SetRunning(bool running) {
  running_ = running;
  run_->setEnabled(!running);
  more_->setEnabled(!running && hasMore_);
  stop_->setEnabled(running);
  editor_->setCursor(running ? Qt::BusyCursor : Qt::IBeamCursor);
  if (running) {
    status_->setProperty("runningSeconds", 0);
    status_->setText(QStringLiteral("Running ..."));
    runningTimer_->start();
  } else {
    runningTimer_->stop();
  }
}

// Only sets the shared flag; the worker sees it through run->Stop, and the completion reports it
// through run->Stopped.
void TMongoQueryForm::Stop() {
  if (running_) *stopFlag_ = true;
}

// Ignored while a page runs; both panes are cleared before anything else.
void TMongoQueryForm::Run() {
  if (running_) return;
  status_->clear();
  result_->clear();
  if (client_ == nullptr) {
    result_->setPlainText(QStringLiteral("Not connected"));
    return;
  }
  Fetch(true);
}

// Works only after a page that left the server cursor open.
void TMongoQueryForm::More() {
  if (running_ || !hasMore_ || client_ == nullptr) return;
  Fetch(false);
}

void TMongoQueryForm::Fetch(bool firstPage) {
  // The text is read once on the UI thread and copied into the worker lambda by value.
  const std::string text = editor_->text().toStdString();
  if (firstPage) {
    TLog::GetLogger("Global").Debug(text);
    // A first page resets paging, so the "Records" numbering starts again at 1.
    hasMore_ = false;
    shownBefore_ = 0;
  }
  *stopFlag_ = false;
  SetRunning(true);
  // These shared objects are written by the worker and read by the completion; both lambdas hold
  // copies.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  auto lines = std::make_shared<std::vector<std::string>>();
  auto run = std::make_shared<TQueryTextRun>();
  // Each page yields at most kMaxDocuments documents.
  run->Maximum = kMaxDocuments;
  run->Stop = stopFlag_.get();
  auto count = std::make_shared<int>(0);
  auto more = std::make_shared<bool>(false);
  auto flag = stopFlag_;  // kept alive with the work
  auto rest = rest_;
  // The run gets a raw pointer, and the copy captured below keeps the holder it points to alive.
  run->Rest = rest.get();
  // The worker captures the client by reference, not the form.
  TMongoClient& client = *client_;
  BackgroundWorkOptions options;
  options.Busy = result_;
  options.Owners = {owner_};
  RunInBackground(
      this,
      [=, &client] {
        TMongoClientUse use(client);
        *count = firstPage ? RunQueryText(client, text, *lines, *run) : MoreQueryResults(*rest, *lines, *run);
        // A window closed meanwhile shows no further page.
        if (*flag) rest->reset();
        *more = *rest != nullptr;
      },
      [=, this](const QString& error) {
        // hasMore_ is true only when there was no error and the cursor still holds documents. It
        // must be set before SetRunning(false), which reads it to enable More.
        hasMore_ = error.isEmpty() && *more;
        SetRunning(false);
        if (!error.isEmpty()) {
          status_->clear();
          // An error containing "Unknown BSON element" is shown as "Executed" instead of its text.
          result_->setPlainText(error.contains(QStringLiteral("Unknown BSON element")) ? QStringLiteral("Executed")
                                                                                      : error);
          emit RunFinished();
          return;
        }
        QString shown;
        for (const std::string& l : *lines) shown += QString::fromStdString(l) + QLatin1Char('\n');
        // A page of zero documents shows only "Empty", whatever lines were collected.
        if (*count == 0) shown = QStringLiteral("Empty\n");
        if (run->Stopped) shown += QStringLiteral("Stopped.");
        result_->setPlainText(shown);
        // The output starts at its first document.
        result_->moveCursor(QTextCursor::Start);
        result_->verticalScrollBar()->setValue(0);
        // Milliseconds become seconds: 1500 ms gives 1.5.
        const double seconds = static_cast<double>(timer->elapsed()) / 1000.0;
        // The first page uses QueryStatusText, flagged when the page hit its limit or was stopped.
        // Later pages count on from shownBefore_: with 1000 shown before and 1000 now, the status
        // reads "Records 1001 to 2000 in ... seconds. ".
        if (firstPage) {
          status_->setText(QString::fromStdString(QueryStatusText(*count, run->Capped || run->Stopped, seconds)));
        } else {
          status_->setText(QStringLiteral("Records %1 to %2 in %3 seconds. ")
                               .arg(shownBefore_ + 1)
                               .arg(shownBefore_ + *count)
                               .arg(seconds, 0, 'g', 15));
        }
        // The total is updated after the status so that the next page's numbering continues from
        // here.
        shownBefore_ += *count;
        emit RunFinished();
      },
      options);
}

// The dialog lives on the stack and exec blocks until it is closed; the form, a child of the
// dialog, goes with it. Run starts before exec, so the first page arrives while the dialog is
// showing.
void ShowQuery(QWidget* parent, TMongoObjectFactory& factory, const QString& text) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Query"));
  auto* form = new TMongoQueryForm(&dialog);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(form);
  form->SetFactory(factory);
  form->SetQuery(text);
  dialog.resize(760, 520);
  form->Run();
  dialog.exec();
}

}  // namespace velmora

namespace velmora {
namespace {

// The screenshot tour shows the query window with the documents of a find over a
// collection the example sessions fill.
const bool kScreenshotRegistered = RegisterScreenshotDialog("query_window", [](TMainForm& main, TSourceToMongo& app) -> QWidget* {
  // With no MongoDB factory there is no picture, and the tour gets nullptr.
  if (app.MongoObjectFactory() == nullptr) return nullptr;
  TMongoClient* client = nullptr;
  // Reaching the client can throw; the message goes to stderr and no window is made.
  try {
    client = &app.MongoObjectFactory()->Connection().Client();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora: screenshot tour: %s\n", e.what());
    return nullptr;
  }
  auto* form = new TMongoQueryForm(&main);
  // The Window flag makes the form a top-level window even though main is its parent.
  form->setWindowFlag(Qt::Window);
  form->resize(760, 560);
  form->SetClient(*client);
  form->SetQuery(QStringLiteral("db.customers.find().limit(5)"));
  // The find runs on a worker thread; the picture waits for its documents.
  QEventLoop loop;
  QObject::connect(form, &TMongoQueryForm::RunFinished, &loop, &QEventLoop::quit);
  // A 15-second guard ends the wait if RunFinished never comes.
  QTimer::singleShot(15000, &loop, &QEventLoop::quit);
  form->Run();
  // Run returns without work when already running or without a client; then no RunFinished would
  // end the loop, so it is entered only while a page is running.
  if (form->Running()) loop.exec();
  return form;
});

}  // namespace
}  // namespace velmora
