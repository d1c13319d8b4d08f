/*
 * Opens one SQL statement on the source connection on a worker thread and shows its rows in a
 * table model that reads further blocks of kBlock rows as the view asks for them. Every job on a
 * reader (open, block fetch, close) is wrapped by Locked in the connection's recursive lock and
 * lists the connection as an owner in the background options. Open fills a FirstBlock on the
 * worker, then on completion gives its reader and rows to a new TReaderTableModel. The model's
 * ReaderState is shared with queued work, so the destructor can queue Close behind a pending
 * fetch, and the closed flag makes a later fetch skip the reader.
 */
#include "ui/view_data_form.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <mutex>
#include <stdexcept>

#include "engine/db_convert_object_factory.h"
#include "engine/sql_db_reader.h"
#include "session/db_source_options.h"
#include "ui/background_work.h"

namespace velmora {

namespace {

// Up to one block of rows from the reader's current row on.
std::vector<std::vector<QString>> ReadBlock(TSqlDBReader& reader, int columns, bool& atEnd) {
  // Stops at kBlock rows or at the reader's end. For example, 120 rows give blocks of 50, 50 and
  // 20, and the last call sets atEnd.
  std::vector<std::vector<QString>> block;
  while (static_cast<int>(block.size()) < TReaderTableModel::kBlock && reader.NotEof()) {
    std::vector<QString> row;
    for (int i = 0; i < columns; ++i) {
      const std::string_view value = reader.Value(i);
      // The view's size is passed explicitly, so the value needs no terminating zero.
      row.push_back(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    }
    block.push_back(std::move(row));
    reader.Next();
  }
  // Read after the loop, so a block that ends exactly on the last row already reports the end.
  atEnd = !reader.NotEof();
  return block;
}

// What the work of the form uses of the source: its connection, which the
// work locks and which a logoff waits for.
const void* SourceOwner() {
  // Null when no source factory exists; Locked then runs the work without a lock and no owner is
  // listed.
  TDBConvertObjectFactory* factory = SourceDBConvertObjectFactory();
  return factory != nullptr ? static_cast<const void*>(factory->Connection()) : nullptr;
}

// Runs the work under the source connection's lock.
std::function<void()> Locked(const void* owner, std::function<void()> work) {
  return [owner, work = std::move(work)] {
    if (owner == nullptr) {
      work();
      return;
    }
    // The lock is recursive and keyed on the connection, so work that locks the same connection
    // again from inside does not deadlock.
    std::lock_guard<std::recursive_mutex> lock(ResourceLock(owner));
    work();
  };
}

struct FirstBlock {
  std::unique_ptr<TSqlDBReader> reader;
  // -1 means the source gave no count; the label is then left empty.
  int count = -1;
  std::vector<std::vector<QString>> rows;
  bool atEnd = false;
};

}  // namespace

struct TReaderTableModel::ReaderState {
  std::unique_ptr<TSqlDBReader> reader;
  // Set by the close job before Close, so a fetch that gets the lock afterwards returns without
  // touching the reader.
  bool closed = false;  // under the source's lock
};

TReaderTableModel::TReaderTableModel(std::unique_ptr<TSqlDBReader> reader, QWidget* busy, QObject* parent)
    : QAbstractTableModel(parent), state_(std::make_shared<ReaderState>()), busy_(busy) {
  state_->reader = std::move(reader);
  for (int i = 0; i < state_->reader->ColumnCount(); ++i)
    headers_.push_back(QString::fromStdString(state_->reader->ColumnName(i)));
  // A reader that is already at its end makes canFetchMore false from the start.
  atEnd_ = !state_->reader->NotEof();
}

TReaderTableModel::~TReaderTableModel() {
  // The reader closes on a worker thread, after a block still being read.
  auto state = state_;
  const void* owner = SourceOwner();
  BackgroundWorkOptions options;
  if (owner != nullptr) options.Owners = {owner};
  RunInBackground(
      nullptr,
      Locked(owner,
             [state] {
               state->closed = true;
               state->reader->Close();
             }),
      nullptr, options);
}

void TReaderTableModel::ShowFirstBlock(std::vector<std::vector<QString>> rows, bool atEnd) {
  beginResetModel();
  rows_ = std::move(rows);
  atEnd_ = atEnd;
  endResetModel();
}

int TReaderTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TReaderTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant TReaderTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  // The row index comes from the view and stays below rowCount; a row shorter than the header
  // gives an empty cell.
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  return index.column() < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(index.column())] : QVariant();
}

QVariant TReaderTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row numbers start at 1.
  if (orientation == Qt::Vertical) return section + 1;
  return section < static_cast<int>(headers_.size()) ? headers_[static_cast<std::size_t>(section)] : QVariant();
}

bool TReaderTableModel::canFetchMore(const QModelIndex& parent) const {
  // fetching_ keeps the view from starting a second block while one is being read.
  return !parent.isValid() && !atEnd_ && !fetching_;
}

void TReaderTableModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || atEnd_ || fetching_) return;
  fetching_ = true;
  // Shared between the worker, which fills them, and the completion, which reads them.
  auto block = std::make_shared<std::vector<std::vector<QString>>>();
  auto atEnd = std::make_shared<bool>(false);
  auto state = state_;
  const int columns = static_cast<int>(headers_.size());
  const void* owner = SourceOwner();
  BackgroundWorkOptions options;
  options.Busy = busy_;
  if (owner != nullptr) options.Owners = {owner};
  RunInBackground(
      this,
      Locked(owner,
             [state, columns, block, atEnd] {
               // The model was destroyed and its close job ran first, so the reader is not read
               // again.
               if (state->closed) return;
               *block = ReadBlock(*state->reader, columns, *atEnd);
             }),
      [this, block, atEnd](const QString& error) {
        fetching_ = false;
        // An error also ends the fetching: canFetchMore stays false afterwards.
        atEnd_ = !error.isEmpty() || *atEnd;
        if (!block->empty()) {
          const int first = static_cast<int>(rows_.size());
          // Appends after the present rows. For example, 50 rows plus a block of 20 insert rows 50
          // to 69.
          beginInsertRows({}, first, first + static_cast<int>(block->size()) - 1);
          for (auto& row : *block) rows_.push_back(std::move(row));
          endInsertRows();
        }
        // Emitted after fetching_ is cleared, so a handler can already start the next block.
        emit BlockFetched(error);
      },
      options);
}

TViewDataForm::TViewDataForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ViewDataForm"));
  setWindowTitle(QStringLiteral("View Data"));
  auto* layout = new QVBoxLayout(this);
  count_ = new QLabel;
  count_->setObjectName(QStringLiteral("lblRecordCount"));
  count_->setWordWrap(true);
  count_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid_ = new QTableView;
  grid_->setObjectName(QStringLiteral("grdData"));
  layout->addWidget(count_);
  layout->addWidget(grid_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* close = new QPushButton(tr("Close"));
  close->setObjectName(QStringLiteral("btnClose"));
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // About 110 average characters wide and 30 text lines high.
  resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 30);
}

TViewDataForm::~TViewDataForm() {
  // Detaches the model before the model_ member is destroyed, which happens before QDialog deletes
  // the grid, so the view never refers to a deleted model.
  grid_->setModel(nullptr);
}

void TViewDataForm::Open(const std::string& sql) {
  // A second Open while one is still running is ignored.
  if (opening_) return;
  opening_ = true;
  count_->setStyleSheet(QString());
  count_->setText(QStringLiteral("Opening ..."));
  // The view lets go of the old model before it is destroyed; its destructor queues the close of
  // its reader.
  grid_->setModel(nullptr);
  model_.reset();
  auto first = std::make_shared<FirstBlock>();
  const void* owner = SourceOwner();
  BackgroundWorkOptions options;
  options.Busy = grid_;
  if (owner != nullptr) options.Owners = {owner};
  RunInBackground(
      this,
      Locked(owner,
             [sql, first] {
               TDBConvertObjectFactory* factory = SourceDBConvertObjectFactory();
               // Throwing ends the work before any reader is created.
               if (factory == nullptr) throw std::runtime_error("The source is not logged on.");
               std::unique_ptr<TSqlDBReader> reader = factory->CreateReader();
               reader->SetSql(sql);
               // The reader fetches in blocks of the same size the model reads.
               reader->SetFetchRows(TReaderTableModel::kBlock);
               reader->Open();
               first->count = reader->RecordCount();
               // The first block is read in the same locked job as the open, so the grid appears
               // already filled.
               first->rows = ReadBlock(*reader, reader->ColumnCount(), first->atEnd);
               first->reader = std::move(reader);
             }),
      [this, first](const QString& error) {
        opening_ = false;
        if (!error.isEmpty()) {
          count_->setStyleSheet(QStringLiteral("color: red"));
          count_->setText(error);
          emit Opened(error);
          return;
        }
        count_->setText(first->count >= 0 ? QString::number(first->count) + QStringLiteral(" Records") : QString());
        // The model has no Qt parent: model_ owns it, and the grid serves as its busy widget.
        model_ = std::make_unique<TReaderTableModel>(std::move(first->reader), grid_);
        model_->ShowFirstBlock(std::move(first->rows), first->atEnd);
        grid_->setModel(model_.get());
        // Columns are sized to their contents but capped at 30 average characters.
        const int cap = fontMetrics().averageCharWidth() * 30;
        grid_->resizeColumnsToContents();
        for (int c = 0; c < model_->columnCount(); ++c)
          if (grid_->columnWidth(c) > cap) grid_->setColumnWidth(c, cap);
        emit Opened(QString());
      },
      options);
}

void TViewDataForm::ShowData(QWidget* parent, const std::string& sql) {
  // exec shows the dialog modally while the Open work runs; the completion fills the form once it
  // returns.
  TViewDataForm form(parent);
  form.Open(sql);
  form.exec();
}

}  // namespace velmora
