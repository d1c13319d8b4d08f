#include "ui/view_data_form.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <stdexcept>

#include "engine/db_convert_object_factory.h"
#include "engine/sql_db_reader.h"
#include "session/db_source_options.h"

namespace velmora {

TReaderTableModel::TReaderTableModel(std::unique_ptr<TSqlDBReader> reader, QObject* parent)
    : QAbstractTableModel(parent), reader_(std::move(reader)) {
  for (int i = 0; i < reader_->ColumnCount(); ++i) headers_.push_back(QString::fromStdString(reader_->ColumnName(i)));
  atEnd_ = !reader_->NotEof();
  fetchMore({});
}

TReaderTableModel::~TReaderTableModel() {
  if (reader_) reader_->Close();
}

int TReaderTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TReaderTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant TReaderTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  return index.column() < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(index.column())] : QVariant();
}

QVariant TReaderTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section < static_cast<int>(headers_.size()) ? headers_[static_cast<std::size_t>(section)] : QVariant();
}

bool TReaderTableModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !atEnd_; }

void TReaderTableModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || atEnd_) return;
  std::vector<std::vector<QString>> block;
  while (static_cast<int>(block.size()) < kBlock && reader_->NotEof()) {
    std::vector<QString> row;
    for (int i = 0; i < static_cast<int>(headers_.size()); ++i) {
      const std::string_view value = reader_->Value(i);
      row.push_back(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    }
    block.push_back(std::move(row));
    reader_->Next();
  }
  atEnd_ = !reader_->NotEof();
  if (block.empty()) return;
  const int first = static_cast<int>(rows_.size());
  beginInsertRows({}, first, first + static_cast<int>(block.size()) - 1);
  for (auto& row : block) rows_.push_back(std::move(row));
  endInsertRows();
}

TViewDataForm::TViewDataForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ViewDataForm"));
  setWindowTitle(QStringLiteral("View Data"));
  auto* layout = new QVBoxLayout(this);
  count_ = new QLabel;
  count_->setObjectName(QStringLiteral("lblRecordCount"));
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
  resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 30);
}

TViewDataForm::~TViewDataForm() = default;

void TViewDataForm::Open(const std::string& sql) {
  TDBConvertObjectFactory* factory = SourceDBConvertObjectFactory();
  if (factory == nullptr) throw std::runtime_error("The source is not logged on.");
  std::unique_ptr<TSqlDBReader> reader = factory->CreateReader();
  reader->SetSql(sql);
  reader->SetFetchRows(TReaderTableModel::kBlock);
  reader->Open();
  const int count = reader->RecordCount();
  count_->setText(count >= 0 ? QString::number(count) + QStringLiteral(" Records") : QString());
  grid_->setModel(nullptr);
  model_ = std::make_unique<TReaderTableModel>(std::move(reader));
  grid_->setModel(model_.get());
  const int cap = fontMetrics().averageCharWidth() * 30;
  grid_->resizeColumnsToContents();
  for (int c = 0; c < model_->columnCount(); ++c)
    if (grid_->columnWidth(c) > cap) grid_->setColumnWidth(c, cap);
}

void TViewDataForm::ShowData(QWidget* parent, const std::string& sql) {
  TViewDataForm form(parent);
  form.Open(sql);
  form.exec();
}

}  // namespace velmora
