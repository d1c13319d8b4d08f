#pragma once

// "View Data": the rows of one statement over the source, in a grid that
// fetches 50 rows at a time as it is scrolled (never the whole table in
// memory at once beyond what was scrolled to), with the record count when the
// source can count.

#include <QAbstractTableModel>
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTableView;

namespace velmora {

class TSqlDBReader;

// Rows of an open reader, fetched in blocks.
class TReaderTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kBlock = 50;
  explicit TReaderTableModel(std::unique_ptr<TSqlDBReader> reader, QObject* parent = nullptr);
  ~TReaderTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  std::unique_ptr<TSqlDBReader> reader_;
  std::vector<QString> headers_;
  std::vector<std::vector<QString>> rows_;
  bool atEnd_ = false;
};

class TViewDataForm : public QDialog {
  Q_OBJECT

 public:
  explicit TViewDataForm(QWidget* parent = nullptr);
  ~TViewDataForm() override;

  // Opens the statement on a reader of the source and shows its first block;
  // errors are raised.
  void Open(const std::string& sql);
  // Open, then shows the form modally.
  static void ShowData(QWidget* parent, const std::string& sql);

  QTableView* Grid() const { return grid_; }
  QLabel* RecordCount() const { return count_; }

 private:
  QTableView* grid_ = nullptr;
  QLabel* count_ = nullptr;
  std::unique_ptr<TReaderTableModel> model_;
};

}  // namespace velmora
