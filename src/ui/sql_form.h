#pragma once

// TSqlForm: the SQL window, a tab of the main window. The statement editor "edtSql"
// (SQL highlighting with the dBase function names, line numbers), the read-only
// result grid "SqlGrid" (row numbers; copy of a column, row, cell or everything) or
// the message box "memInfo", and a status line. Statements run on a worker thread;
// "Stop Execute" interrupts them. Result rows are fetched in blocks as the grid
// scrolls, so a large result is never held whole; after the first block the rows
// of the whole result are counted (on the worker thread) for the status line.
// "Copy" of a column or of everything fetches the rest first. A click on a memo
// or binary cell shows its whole text (binary values as hexadecimal digit pairs)
// in the read-only viewer "Text". Closing the window with changed text asks
// whether to save it.

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
  // Columns whose values are long texts or bytes (memo, binary), shown whole in the viewer.
  void SetLongColumns(std::vector<bool> longColumns) { longColumns_ = std::move(longColumns); }
  bool LongColumn(int column) const {
    return column >= 0 && static_cast<size_t>(column) < longColumns_.size() && longColumns_[static_cast<size_t>(column)];
  }
  const QStringList& Columns() const { return columns_; }
  const std::vector<QStringList>& Rows() const { return rows_; }
  bool AtEnd() const { return atEnd_; }

  std::function<void()> FetchRequested;

 private:
  QStringList columns_;
  std::vector<QStringList> rows_;
  std::vector<bool> longColumns_;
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
  // The text replaces the editor's; it counts as unchanged.
  void SetSql(const QString& sql);
  QString Sql() const;
  // Loads a file into the editor (not run) and adds it to the recent SQL files.
  void LoadSqlFile(const QString& fileName);
  void SaveSqlFile(const QString& fileName);
  // The file the text was loaded from or saved to last (empty when none).
  const QString& FileName() const { return fileName_; }
  // Whether the editor holds text the user changed since it was set, loaded or saved.
  bool TextChanged() const;

  // Runs the selected text, or the whole text, on a worker thread: what the editor
  // holds now, whether or not it has been painted since the last key.
  void RunSql();
  // The text RunSql runs.
  QString TextToRun() const;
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
  // Only the rows fetched so far are in it. Empty when nothing is selected.
  QString SelectionText() const;
  // Puts SelectionText on the clipboard; for a column or everything, after the
  // rows not fetched yet are (on the worker thread). CopyFinished follows.
  void CopySelection();
  // The viewer "Text" of memo and binary cells (nullptr until first shown).
  QDialog* TextViewer() const { return viewer_; }
  // Shows the cell's whole text in the viewer when its column is a memo or binary one.
  void ShowCellText(const QModelIndex& index);

  // Asks the value of an "&name" macro; by default an input box "Set Value".
  std::function<QString(const QString& name, bool* ok)> AskMacroValue;

 signals:
  // A run (with the count of its rows) or a block fetch ended.
  void RunFinished();
  // "Copy" has put its text on the clipboard.
  void CopyFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class SelectionKind { None, Column, Row, Cell, All };
  struct Selection {
    SelectionKind Kind = SelectionKind::None;
    int Column = -1;
    int Row = -1;
  };
  Selection CurrentSelection() const;
  QString TextOf(const Selection& selection) const;
  void BuildActions();
  void ShowInfo(bool error, const QString& text);
  void FetchBlock();
  // Reads every row not fetched yet, then calls `then`.
  void FetchAll(std::function<void()> then);
  // Counts the rows of the whole result on a worker thread (the run ends after it).
  void CountRows();
  void SetRunning(bool running);
  void UpdateStatus();
  // Background work of the window: counted for the window and its connection,
  // the busy cursor over `busy`.
  void RunWork(QWidget* busy, std::function<void()> work, std::function<void(const QString&)> done);
  // "Save Sql" with the save dialog; false when the user cancelled it.
  bool SaveWithDialog();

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
  QDialog* viewer_ = nullptr;
  bool running_ = false;
  bool fetchPending_ = false;
  double lastSeconds_ = 0;
  // The rows of the whole result, -1 while not counted.
  int64_t totalRows_ = -1;
  // The statement whose rows the grid shows (for the count).
  std::string resultSql_;
  QString fileName_;
};

// The "Sql Message" window of the table dialog: a message line (black, or red for a
// failure), the statements in a read-only text and "Close".
class TSqlMessageForm : public QDialog {
  Q_OBJECT
 public:
  TSqlMessageForm(const QString& message, bool failed, const QString& sql, QWidget* parent = nullptr);
};

}  // namespace velmora
