#pragma once

// TSqlForm: the SQL window, a tab of the main window. The statement editor "edtSql"
// (SQL highlighting with the dBase function names, line numbers), the read-only
// result grid "SqlGrid" (row numbers; copy of a column, row, cell or everything) or
// the message box "memInfo", and a status line. Statements run on a worker thread;
// "Stop Execute" interrupts them. Result rows are fetched in blocks as the grid
// scrolls, so a large result is never held whole.

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QPlainTextEdit;
class QTableView;
class QsciScintilla;

namespace velmora {

class TDBConnection;
class TDBFDirectCommand;
class TDBObjectFactory;
class TSqlMruList;

// The rows fetched so far; asks its form for more as the view scrolls.
class SqlResultModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit SqlResultModel(QObject* parent) : QAbstractTableModel(parent) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  void Reset(const QStringList& columns, std::vector<QStringList> rows, bool atEnd);
  void Append(std::vector<QStringList> rows, bool atEnd);
  const QStringList& Columns() const { return columns_; }
  const std::vector<QStringList>& Rows() const { return rows_; }
  bool AtEnd() const { return atEnd_; }

  std::function<void()> FetchRequested;

 private:
  QStringList columns_;
  std::vector<QStringList> rows_;
  bool atEnd_ = true;
};

class TSqlForm : public QWidget {
  Q_OBJECT
 public:
  // Rows read per block.
  static constexpr int kBlockRows = 500;

  explicit TSqlForm(QWidget* parent = nullptr);
  ~TSqlForm() override;

  // Binds the window to the source connection (not owned).
  void SetFactory(TDBObjectFactory& factory);
  void SetConnection(TDBConnection& connection);
  void SetSql(const QString& sql);
  QString Sql() const;
  void LoadSqlFile(const QString& fileName);
  void SaveSqlFile(const QString& fileName);

  // Runs the selected text, or the whole text, on a worker thread.
  void RunSql();
  // Stops the running statement or fetch.
  void StopSql();
  bool Running() const { return running_; }

  // What the window shows.
  QString StatusText() const;
  QString InfoText() const;
  bool GridShown() const;
  SqlResultModel& Result() const { return *model_; }
  QTableView& Grid() const { return *grid_; }
  QsciScintilla& Editor() const { return *editor_; }

  // The text "Copy" puts on the clipboard for the grid's selection: a whole column
  // (title and values, each line ended by CR LF), a row (values joined by tab), a cell,
  // or everything (titles, then every row, tab-separated, lines ended by CR LF).
  // Only the rows fetched so far are copied. Empty when nothing is selected.
  QString SelectionText() const;
  void CopySelection();

  // Asks the value of an "&name" macro; by default an input box "Set Value".
  std::function<QString(const QString& name, bool* ok)> AskMacroValue;

 signals:
  // A run or a block fetch ended.
  void RunFinished();

 private:
  void BuildActions();
  void ShowInfo(bool error, const QString& text);
  void FetchBlock();
  void SetRunning(bool running);
  void UpdateStatus();

  TDBConnection* connection_ = nullptr;
  std::unique_ptr<TDBFDirectCommand> command_;
  std::unique_ptr<TSqlMruList> mru_;
  QsciScintilla* editor_ = nullptr;
  QTableView* grid_ = nullptr;
  SqlResultModel* model_ = nullptr;
  QPlainTextEdit* info_ = nullptr;
  QLabel* status_ = nullptr;
  QAction* run_ = nullptr;
  QAction* stop_ = nullptr;
  QAction* wrap_ = nullptr;
  bool running_ = false;
  double lastSeconds_ = 0;
};

// The "Sql Message" window of the table dialog: a message line (black, or red for a
// failure), the statements in a read-only text and "Close".
class TSqlMessageForm : public QDialog {
  Q_OBJECT
 public:
  TSqlMessageForm(const QString& message, bool failed, const QString& sql, QWidget* parent = nullptr);
};

}  // namespace velmora
