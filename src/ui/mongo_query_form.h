#pragma once

// TMongoQueryForm: the MongoDB query window. The query editor "edtQuery" (JSON and
// shell highlighting) takes shell-like texts (see mongo/mongo_query_text.h); "Run" (F8, F5)
// runs the text on a worker thread and shows the first kMaxDocuments results as indented
// JSON in "memResult", from the first one on; "More" shows the next kMaxDocuments of the
// same server cursor, as the shell's "it" does; "Stop" ends a running fetch and kills the
// server cursor. While a text runs, the status says so with the seconds it has taken.
//
// The window's work never holds the window itself: closing it during a run asks the run
// to stop and does not wait for it; the open cursor is closed on a worker thread. All
// work is counted for the connection (WorkOwner), so that a logoff can wait for it
// before the connection closes.

#include <QDialog>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPlainTextEdit;
class QTimer;
class QsciScintilla;

namespace velmora {

class TMongoClient;
class TMongoConnection;
class TMongoObjectFactory;
class TQueryTextRest;

class TMongoQueryForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxDocuments = 1000;

  explicit TMongoQueryForm(QWidget* parent = nullptr);
  ~TMongoQueryForm() override;

  // The client of the open MongoDB connection (not owned).
  void SetFactory(TMongoObjectFactory& factory);
  void SetClient(TMongoClient& client);
  void SetQuery(const QString& text);
  QString Query() const;
  void Run();
  // The next kMaxDocuments results of the last find or aggregate.
  void More();
  bool HasMore() const { return hasMore_; }
  void Stop();
  bool Running() const { return running_; }
  // What the window's work is counted for (see background_work.h): the connection.
  const void* WorkOwner() const { return owner_; }
  void LoadQueryFile(const QString& fileName);
  void SaveQueryFile(const QString& fileName);

  QString StatusText() const;
  QString ResultText() const;
  QsciScintilla& Editor() const { return *editor_; }
  QPlainTextEdit& ResultPane() const { return *result_; }

 signals:
  // A run or a page of "More" ended.
  void RunFinished();

 private:
  // Runs one page on a worker thread: the text (first page) or the rest of the cursor.
  void Fetch(bool firstPage);
  void SetRunning(bool running);

  TMongoClient* client_ = nullptr;
  const void* owner_ = nullptr;
  QsciScintilla* editor_ = nullptr;
  QPlainTextEdit* result_ = nullptr;
  QLabel* status_ = nullptr;
  QAction* run_ = nullptr;
  QAction* more_ = nullptr;
  QAction* stop_ = nullptr;
  QTimer* runningTimer_ = nullptr;
  bool running_ = false;
  bool hasMore_ = false;
  // Results shown before the current page.
  int64_t shownBefore_ = 0;
  std::shared_ptr<std::atomic<bool>> stopFlag_;
  // The open cursor of the last find; used by the worker threads only.
  std::shared_ptr<std::unique_ptr<TQueryTextRest>> rest_;
};

// The query window as a centred modal dialog: sets the text, runs it, shows it.
void ShowQuery(QWidget* parent, TMongoObjectFactory& factory, const QString& text);

}  // namespace velmora
