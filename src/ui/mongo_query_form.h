#pragma once

// TMongoQueryForm: the MongoDB query window. The query editor "edtQuery" (JSON and
// shell highlighting) takes shell-like texts (see mongo/mongo_query_text.h); "Run" (F8, F5)
// runs the text on a worker thread and shows at most kMaxDocuments results as indented
// JSON in "memResult"; "Stop" ends a running fetch and kills the server cursor.

#include <QDialog>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPlainTextEdit;
class QsciScintilla;

namespace velmora {

class TMongoClient;
class TMongoObjectFactory;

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
  void Stop();
  bool Running() const { return running_; }
  void LoadQueryFile(const QString& fileName);
  void SaveQueryFile(const QString& fileName);

  QString StatusText() const;
  QString ResultText() const;
  QsciScintilla& Editor() const { return *editor_; }

 signals:
  void RunFinished();

 private:
  void SetRunning(bool running);

  TMongoClient* client_ = nullptr;
  QsciScintilla* editor_ = nullptr;
  QPlainTextEdit* result_ = nullptr;
  QLabel* status_ = nullptr;
  QAction* run_ = nullptr;
  QAction* stop_ = nullptr;
  bool running_ = false;
  std::shared_ptr<std::atomic<bool>> stopFlag_;
};

// The query window as a centred modal dialog: sets the text, runs it, shows it.
void ShowQuery(QWidget* parent, TMongoObjectFactory& factory, const QString& text);

}  // namespace velmora
