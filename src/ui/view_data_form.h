#pragma once

// "View Data": the rows of one statement over the source, in a grid that
// fetches 50 rows at a time as it is scrolled (never the whole table in
// memory at once beyond what was scrolled to), with the record count when the
// source can count. Opening and fetching run on worker threads: the window
// keeps turning, and the grid shows the busy cursor while it waits.

#include <QAbstractTableModel>
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTableView;

namespace velmora {

class TSqlDBReader;

// Rows of an open reader, fetched in blocks on a worker thread.
class TReaderTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kBlock = 50;
  // Takes the open reader; `busy` shows the busy cursor while a block is read.
  TReaderTableModel(std::unique_ptr<TSqlDBReader> reader, QWidget* busy, QObject* parent = nullptr);
  ~TReaderTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  // Starts reading the next block; BlockFetched follows.
  void fetchMore(const QModelIndex& parent) override;
  bool Fetching() const { return fetching_; }
  // The rows read together with the open, before the model is shown.
  void ShowFirstBlock(std::vector<std::vector<QString>> rows, bool atEnd);

  // The reader and whether it was closed; shared with the work on it.
  struct ReaderState;

 signals:
  // A block was read (error text empty on success).
  void BlockFetched(const QString& error);

 private:
  std::shared_ptr<ReaderState> state_;
  QWidget* busy_ = nullptr;
  std::vector<QString> headers_;
  std::vector<std::vector<QString>> rows_;
  bool atEnd_ = false;
  bool fetching_ = false;
};

class TViewDataForm : public QDialog {
  Q_OBJECT

 public:
  explicit TViewDataForm(QWidget* parent = nullptr);
  ~TViewDataForm() override;

  // Opens the statement on a reader of the source, on a worker thread, and
  // shows its first block; Opened follows (an error is shown in the form).
  void Open(const std::string& sql);
  bool Opening() const { return opening_; }
  // Shows the form modally while the statement opens behind it.
  static void ShowData(QWidget* parent, const std::string& sql);

  QTableView* Grid() const { return grid_; }
  QLabel* RecordCount() const { return count_; }

 signals:
  // The statement is open and its first block shown, or it failed (error not empty).
  void Opened(const QString& error);

 private:
  QTableView* grid_ = nullptr;
  QLabel* count_ = nullptr;
  std::unique_ptr<TReaderTableModel> model_;
  bool opening_ = false;
};

}  // namespace velmora
