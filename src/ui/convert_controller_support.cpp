/*
 * Shared helpers for the wizard's page controllers. They build grid cells and read their check
 * state, and list source tables (sorted without regard to case) or a table's columns. A MongoDB
 * read runs on a worker over its own copy of the logged-on connection, with a result line
 * reporting how it went. The "Key Fields" list is filled and read back as a pair: FillKeyFieldList
 * stores each entry's column under Qt::UserRole, so TickedKeyColumns returns columns rather than
 * the text shown.
 */
#include "ui/convert_controller_support.h"

#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <algorithm>
#include <memory>

#include "mongo/mongo_logon.h"
#include "platform/string_util.h"
#include "session/db_source_options.h"
#include "source/db_dictionary.h"
#include "source/db_object_factory.h"
#include "ui/background_work.h"
#include "ui/convert_controllers.h"
#include "ui/view_data_form.h"

namespace velmora {

QTableWidgetItem* CheckItem(bool checked) {
  auto* item = new QTableWidgetItem;
  // The cell is neither editable nor selectable; the only thing a user can do with it is toggle
  // its check box.
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

QTableWidgetItem* TextItem(const std::string& text) {
  auto* item = new QTableWidgetItem(Q(text));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

bool Checked(const QTableWidget& grid, int row) {
  const QTableWidgetItem* item = grid.item(row, 0);
  // A row with no cell in column 0 counts as unticked instead of failing.
  return item != nullptr && item->checkState() == Qt::Checked;
}

void CheckAll(QTableWidget& grid, bool on) {
  for (int r = 0; r < grid.rowCount(); ++r)
    if (QTableWidgetItem* item = grid.item(r, 0)) item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void ViewSourceData(QWidget* page, const std::string& sql) {
  try {
    TViewDataForm::ShowData(page, sql);
  } catch (const std::exception& e) {
    ShowPageMessage(page, e.what());
  }
}

std::vector<std::string> SortedLikeTree(std::vector<std::string> names) {
  // A stable sort keeps names that differ only in case, such as "Orders" and "orders", in the
  // order the provider gave them.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return Q(a).compare(Q(b), Qt::CaseInsensitive) < 0;
  });
  return names;
}

std::vector<std::string> SourceTables(const std::string& schema, bool views) {
  SourceSchemaProvider* provider = GetSourceSchemaProvider();
  // With no schema provider the result is an empty list, not an error.
  return provider == nullptr ? std::vector<std::string>{} : SortedLikeTree(provider->TableNames(schema, views));
}

std::vector<std::string> TableColumns(const TSourceOptions& like, const std::string& table) {
  // A fresh options object: schema and deleted-row settings are copied only when `like` is table
  // options, otherwise defaults apply. Reading the structure here leaves `like` on its own table.
  TTableSourceOptions probe;
  if (const auto* tables = dynamic_cast<const TTableSourceOptions*>(&like)) {
    probe.SetSchemaName(tables->SourceSchema.SourceSchema);
    probe.IncludeDeleted = tables->IncludeDeleted;
    probe.DeletedField = tables->DeletedField;
  }
  probe.SetItemName(table);
  probe.ReadStructure();
  return probe.AllColumnNames();
}

void ReadServer(QWidget* busy, QObject* context, std::function<void(TMongoDictionary&)> read,
                std::function<void(const QString& error)> done) {
  TMongoObjectFactory* mongo = MongoObjectFactory();
  // When MongoDB is not logged on, `done` gets an empty error at once and `read` never runs, so
  // the caller cannot tell this apart from a successful read.
  if (mongo == nullptr || !mongo->Connection().IsOpen()) {
    done(QString());
    return;
  }
  // Held by a shared pointer so the worker lambda keeps the copied connection alive for as long as
  // it runs, apart from the logged-on one.
  auto connection = std::make_shared<TMongoConnection>();
  connection->CopySettings(mongo->Connection());
  RunInBackground(
      context,
      [connection, read = std::move(read)] {
        connection->Open();
        connection->Client().UseConnectTimeout();
        TMongoDictionary dictionary(*connection);
        read(dictionary);
      },
      std::move(done), BackgroundWorkOptions{busy, {}});
}

void ShowServerStatus(QLabel& label, const QString& error) {
  // An empty error clears the text and hides the label; any other error shows it behind a fixed
  // prefix.
  label.setText(error.isEmpty() ? QString() : QStringLiteral("The MongoDB server did not answer: ") + error);
  label.setVisible(!error.isEmpty());
}

void FillKeyFieldList(QListWidget& keys, QLabel& label, bool keyed, const std::vector<TKeyFieldEntry>& entries,
                      const std::vector<std::string>& ticked) {
  keys.setVisible(keyed);
  label.setVisible(keyed);
  keys.clear();
  for (const TKeyFieldEntry& entry : entries) {
    auto* item = new QListWidgetItem(Q(entry.Text), &keys);
    item->setData(Qt::UserRole, Q(entry.Column));
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    // Case-insensitive match: a ticked "ID" ticks the entry whose column is "id".
    const bool on = std::any_of(ticked.begin(), ticked.end(),
                                [&](const std::string& k) { return EqualsIgnoreCase(k, entry.Column); });
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

std::vector<std::string> TickedKeyColumns(const QListWidget& keys) {
  std::vector<std::string> ticked;
  for (int i = 0; i < keys.count(); ++i)
    if (keys.item(i)->checkState() == Qt::Checked) ticked.push_back(S(keys.item(i)->data(Qt::UserRole).toString()));
  return ticked;
}

std::string KeyFieldsMessage(const std::string& loadType) {
  return loadType + " needs the fields that identify a document: tick them in \"Key Fields\".";
}

}  // namespace velmora
