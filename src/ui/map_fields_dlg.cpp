/*
 * Edits a fields-map text as a grid. The constructor parses the text into one row per part, with
 * an include check box, the source column, an editable destination combo box, a date format and a
 * hidden flag column. accept checks the included rows, and FieldsMapText formats the rows back
 * into text. Run ties these together and changes the caller's text only when the dialog is
 * accepted.
 */
#include "ui/map_fields_dlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "session/mongo_collection_options.h"
#include "session/wizard_rules.h"
#include "ui/convert_controllers.h"

namespace velmora {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }
}  // namespace

TMapFieldsDlg::TMapFieldsDlg(QWidget* parent, const std::string& sourceName, const std::vector<std::string>& fields,
                             const std::string& fieldsMapText)
    : QDialog(parent) {
  setObjectName(QStringLiteral("MapFieldsDlg"));
  setWindowTitle(QStringLiteral("Map Fields - ") + Q(sourceName));
  auto* layout = new QVBoxLayout(this);
  grid_ = new QTableWidget;
  grid_->setObjectName(QStringLiteral("grdFields"));
  grid_->setColumnCount(5);
  grid_->setHorizontalHeaderLabels(
      {tr("Include"), tr("Source Field"), tr("Destination Field"), tr("Date Format"), QString()});
  // The hidden fifth column carries each part's Flag as "-1" or "0", so FieldsMapText can write it
  // back unchanged.
  grid_->setColumnHidden(4, true);
  grid_->verticalHeader()->setVisible(false);
  grid_->horizontalHeader()->setStretchLastSection(true);
  // The rows come only from the parsed map text; `fields` only fills the destination choices of
  // each row.
  const auto parts = TFieldsMapStringTranslator::Parse(fieldsMapText);
  grid_->setRowCount(static_cast<int>(parts.size()));
  for (int r = 0; r < grid_->rowCount(); ++r) {
    const auto& part = parts[static_cast<std::size_t>(r)];
    auto* include = new QTableWidgetItem;
    include->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    include->setCheckState(part.Selected ? Qt::Checked : Qt::Unchecked);
    grid_->setItem(r, 0, include);
    auto* source = new QTableWidgetItem(Q(part.SourceColumn));
    source->setFlags(Qt::ItemIsEnabled);
    grid_->setItem(r, 1, source);
    auto* dest = new QComboBox;
    dest->setObjectName(QStringLiteral("cbbField%1").arg(r));
    dest->setEditable(true);
    // A typed name becomes the combo's current text without being added to its list.
    dest->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& f : fields)
      if (f != "_id") dest->addItem(Q(f));
    // On an editable combo box this sets the edit text even when the name is not one of the items.
    dest->setCurrentText(Q(part.DestField));
    grid_->setCellWidget(r, 2, dest);
    grid_->setItem(r, 3, new QTableWidgetItem(Q(part.DateFormat)));
    grid_->setItem(r, 4, new QTableWidgetItem(part.Flag ? QStringLiteral("-1") : QStringLiteral("0")));
  }
  layout->addWidget(grid_, 1);
  auto* buttons = new QHBoxLayout;
  const auto button = [&](const char* name, const QString& text) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    buttons->addWidget(b);
    return b;
  };
  auto* all = button("btnSelectAll", tr("Select All"));
  auto* none = button("btnSelectNone", tr("Select None"));
  buttons->addStretch(1);
  auto* ok = button("btnOK", tr("OK"));
  auto* cancel = button("btnCancel", tr("Cancel"));
  ok->setDefault(true);
  layout->addLayout(buttons);
  const auto check = [this](bool on) {
    for (int r = 0; r < grid_->rowCount(); ++r) grid_->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  };
  connect(all, &QPushButton::clicked, this, [check] { check(true); });
  connect(none, &QPushButton::clicked, this, [check] { check(false); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(fontMetrics().averageCharWidth() * 90, fontMetrics().height() * 24);
}

std::string TMapFieldsDlg::FieldsMapText() const {
  std::vector<TFieldsMapStringTranslator::Part> parts;
  for (int r = 0; r < grid_->rowCount(); ++r) {
    TFieldsMapStringTranslator::Part part;
    part.Selected = grid_->item(r, 0)->checkState() == Qt::Checked;
    part.SourceColumn = S(grid_->item(r, 1)->text());
    // An unchecked row keeps only its source column and Selected flag, so its destination, date
    // format and flag are dropped from the formatted text.
    if (part.Selected) {
      // The destination is cleaned here, after accept has already checked the raw text.
      part.DestField = CleanDestFieldName(S(qobject_cast<QComboBox*>(grid_->cellWidget(r, 2))->currentText()));
      part.DateFormat = S(grid_->item(r, 3)->text());
      part.Flag = grid_->item(r, 4)->text() == QStringLiteral("-1");
    }
    parts.push_back(std::move(part));
  }
  return TFieldsMapStringTranslator::Format(parts);
}

void TMapFieldsDlg::accept() {
  for (int r = 0; r < grid_->rowCount(); ++r) {
    // Only checked rows are checked; an unchecked row may have an empty or invalid destination.
    if (grid_->item(r, 0)->checkState() != Qt::Checked) continue;
    const std::string field = S(qobject_cast<QComboBox*>(grid_->cellWidget(r, 2))->currentText());
    std::string message = CheckMapName("Field", field);
    // An empty destination is reported only when CheckMapName found nothing, and the message names
    // the row's source column.
    if (message.empty() && field.empty()) message = "Please input the destination field of " + S(grid_->item(r, 1)->text());
    if (!message.empty()) {
      ShowPageMessage(this, message);
      // The first failing row's destination cell gets focus and the dialog stays open.
      grid_->setCurrentCell(r, 2);
      return;
    }
  }
  QDialog::accept();
}

bool TMapFieldsDlg::Run(QWidget* parent, const std::string& sourceName, const std::vector<std::string>& fields,
                        std::string& text) {
  TMapFieldsDlg dialog(parent, sourceName, fields, text);
  // On Cancel, `text` is left exactly as it was passed in.
  if (dialog.exec() != QDialog::Accepted) return false;
  text = dialog.FieldsMapText();
  return true;
}

}  // namespace velmora
