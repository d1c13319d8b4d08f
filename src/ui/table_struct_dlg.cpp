/*
 * Shows the structure of one table in two read-only grids: its fields, and one row per index
 * column. Load clears the grids and reads the connection's metadata on a worker thread into a
 * shared Structure. It then fills the grids on the window thread and emits Loaded with an empty
 * string, or shows the error in red and emits it. A second block registers screenshot-tour
 * dialogs; one of them builds this dialog and waits for it to load.
 */
#include "ui/table_struct_dlg.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/source_to_mongo.h"
#include "source/db_connection.h"
#include "source/db_object_factory.h"
#include "ui/background_work.h"
#include "ui/desktop_links.h"
#include "ui/main_form.h"
#include "ui/screenshot_tour.h"

namespace velmora {

namespace {

// Builds an empty, non-editable table with one column per header. Clicks select whole rows, and
// each row is sized to the font height plus 8 pixels.
QTableWidget* ReadOnlyGrid(const QStringList& headers, const char* name, QWidget* parent) {
  auto* grid = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setHorizontalHeaderLabels(headers);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
  return grid;
}

// Appends one row at the end and creates one item for each text, in column order.
void AddRow(QTableWidget& grid, const QStringList& texts) {
  const int row = grid.rowCount();
  grid.insertRow(row);
  for (int c = 0; c < texts.size(); ++c) grid.setItem(row, c, new QTableWidgetItem(texts[c]));
}

// The rows are collected off the window thread and only put into the grids once the read has
// ended.
struct Structure {
  std::vector<QStringList> fields;
  std::vector<QStringList> indexes;
};

}  // namespace

TTableStructDlg::TTableStructDlg(TDBConnection& connection, const QString& table, QWidget* parent)
    : QDialog(parent), connection_(connection), table_(table) {
  setObjectName(QStringLiteral("TableStructDlg"));
  setWindowTitle(table);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("lblMessage"));
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fields_ = ReadOnlyGrid({QStringLiteral("Field Name"), QStringLiteral("Type"), QStringLiteral("Null")}, "grdFields",
                         this);
  indexes_ = ReadOnlyGrid({QStringLiteral("Index Name"), QStringLiteral("Field"), QStringLiteral("Unique")},
                          "grdIndexes", this);
  for (QTableWidget* grid : {fields_, indexes_}) {
    // Widths are counted in average character widths: 24 for the name column and 16 for the
    // second. At 7 pixels per character that is 168 and 112 pixels.
    grid->setColumnWidth(0, fontMetrics().averageCharWidth() * 24);
    grid->setColumnWidth(1, fontMetrics().averageCharWidth() * 16);
  }
  auto* pages = new QTabWidget(this);
  pages->addTab(fields_, QStringLiteral("Fields"));
  pages->addTab(indexes_, QStringLiteral("Indexes"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("btnClose"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message_);
  layout->addWidget(pages, 1);
  layout->addWidget(buttons);
  resize(fontMetrics().averageCharWidth() * 70, fontMetrics().lineSpacing() * 26);
}

void TTableStructDlg::Load() {
  // A Load call made while another is still running returns at once. loading_ is cleared only in
  // the completion callback, so at most one read runs per dialog.
  if (loading_) return;
  loading_ = true;
  message_->setText(QStringLiteral("Reading the structure of %1 ...").arg(table_));
  fields_->setRowCount(0);
  indexes_->setRowCount(0);
  // The worker and the completion callback both hold this shared pointer. The structure lives
  // until both are done with it.
  auto structure = std::make_shared<Structure>();
  // The worker captures a raw pointer and a std::string copy of the name, so it never touches the
  // dialog's own members.
  TDBConnection* connection = &connection_;
  const std::string table = table_.toStdString();
  BackgroundWorkOptions options;
  options.Busy = fields_;
  options.Owners = {connection};
  RunInBackground(
      this,
      [connection, table, structure] {
        // The connection's recursive resource lock is held across all three metadata queries, so
        // other users of the connection wait until the whole read is done.
        std::lock_guard<std::recursive_mutex> lock(ResourceLock(connection));
        const TMetadataRestrictions restrictions{{"TABLE_NAME", table}};
        for (const TMetadataRow& row : connection->GetMetadata("Columns", restrictions)) {
          auto field = [&](const char* name) {
            auto it = row.find(name);
            return it == row.end() ? QString() : QString::fromStdString(it->second);
          };
          // NULLABLE equal to "1" shows "Yes"; any other value, or a missing one, shows "No".
          structure->fields.push_back({field("COLUMN_NAME"), field("DBF_TYPE"),
                                       field("NULLABLE") == QLatin1String("1") ? QStringLiteral("Yes")
                                                                               : QStringLiteral("No")});
        }
        // Maps each index name to whether it is unique. A row without "UNIQUE", or with any value
        // but "1", counts as not unique.
        std::map<std::string, bool> unique;
        for (const TMetadataRow& row : connection->GetMetadata("Indexes", restrictions))
          unique[row.at("INDEX_NAME")] = row.count("UNIQUE") > 0 && row.at("UNIQUE") == "1";
        for (const TMetadataRow& row : connection->GetMetadata("IndexColumns", restrictions)) {
          const std::string& index = row.at("INDEX_NAME");
          structure->indexes.push_back({QString::fromStdString(index), QString::fromStdString(row.at("COLUMN_NAME")),
                                        unique[index] ? QStringLiteral("Yes") : QStringLiteral("No")});
        }
      },
      [this, structure](const QString& error) {
        // loading_ is cleared before Loaded is emitted, so a handler of Loaded may call Load
        // again.
        loading_ = false;
        if (!error.isEmpty()) {
          message_->setText(error);
          message_->setStyleSheet(QStringLiteral("color: red"));
          emit Loaded(error);
          return;
        }
        // For example "5 field(s), 3 index tag(s)". The second number counts IndexColumns rows, so
        // an index over two fields counts twice.
        message_->setText(QStringLiteral("%1 field(s), %2 index tag(s)")
                              .arg(structure->fields.size())
                              .arg(structure->indexes.size()));
        for (const QStringList& row : structure->fields) AddRow(*fields_, row);
        for (const QStringList& row : structure->indexes) AddRow(*indexes_, row);
        emit Loaded(QString());
      },
      options);
}

}  // namespace velmora

namespace velmora {
namespace {

// The screenshot tour shows the structure of a table of the logged-on folder, and
// the user guide in the window of its own.
const bool kScreenshotsRegistered = [] {
  // Without a factory or a live connection the builder returns nullptr, and no dialog is built.
  // The table name is fixed to CUSTOMERS.
  RegisterScreenshotDialog("table_structure", [](TMainForm& main, TSourceToMongo& app) -> QWidget* {
    if (app.DBObjectFactory() == nullptr || !app.DBObjectFactory()->Connection().Connected()) return nullptr;
    auto* dialog = new TTableStructDlg(app.DBObjectFactory()->Connection(), QStringLiteral("CUSTOMERS"), &main);
    // A local event loop waits until Loaded is emitted or 15 seconds pass, so the dialog is handed
    // back already filled in the normal case.
    QEventLoop loop;
    QObject::connect(dialog, &TTableStructDlg::Loaded, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    dialog->Load();
    // The loop runs only while the read is still going, so a Loaded that came earlier cannot leave
    // it waiting for the full timeout.
    if (dialog->Loading()) loop.exec();
    return dialog;
  });
  RegisterScreenshotDialog("help_viewer", [](TMainForm& main, TSourceToMongo&) -> QWidget* {
    // With no user guide file the builder returns nullptr.
    const QString guide = UserGuideFile();
    return guide.isEmpty() ? nullptr : ShowUserGuideWindow(&main, guide);
  });
  return true;
}();

}  // namespace
}  // namespace velmora
