/*
 * Shows database objects as a three-level tree (root, groups, names) with a context menu offering
 * Refresh, View Data and Logon Again. Fill runs a read on a worker thread, sorts each group
 * case-insensitively and rebuilds the tree in the completion; a generation counter drops results
 * from fills that a later Fill or Clear has made stale. TDBObjectView adds a schema list and reads
 * tables and views, while TMongoObjectView reads collection names. A failed read adds an error
 * entry and a "Log on again" entry that calls OnLogonAgain.
 */
#include "ui/object_views.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

#include "mongo/mongo_logon.h"
#include "source/db_connection.h"
#include "source/db_dictionary.h"
#include "source/db_object_factory.h"
#include "ui/background_work.h"

namespace velmora {

namespace {

// The entry that offers to log on again after a failed fill.
constexpr int kLogonAgainRole = Qt::UserRole + 1;

}  // namespace

// ---------------------------------------------------------------------------
// ObjectTreeView

ObjectTreeView::ObjectTreeView(QTreeWidget& tree, QObject* parent) : QObject(parent), tree_(tree) {
  tree_.setHeaderHidden(true);
  tree_.setContextMenuPolicy(Qt::CustomContextMenu);
  menu_ = new QMenu(&tree_);
  refresh_ = menu_->addAction(QStringLiteral("Refresh"));
  refresh_->setToolTip(QStringLiteral("Refresh Object Tree"));
  viewData_ = menu_->addAction(QStringLiteral("View Table Data"));
  logonAgain_ = menu_->addAction(QStringLiteral("Logon Again"));
  logonAgain_->setObjectName(QStringLiteral("actLogonAgain"));
  logonAgain_->setToolTip(QStringLiteral("Log off and log on again"));
  // This action stays hidden until a fill fails.
  logonAgain_->setVisible(false);
  connect(logonAgain_, &QAction::triggered, this, [this]() {
    if (OnLogonAgain) OnLogonAgain();
  });
  menu_->addSeparator();
  connect(refresh_, &QAction::triggered, this, [this]() { Refresh(); });
  connect(viewData_, &QAction::triggered, this, [this]() {
    if (OnViewData) OnViewData();
  });
  // The click position is mapped from the viewport to global coordinates for the popup.
  connect(&tree_, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { menu_->popup(tree_.viewport()->mapToGlobal(position)); });
  // The logon-again entry wins; otherwise only third-level items, the object names, open their
  // data.
  connect(&tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item != nullptr && item->data(0, kLogonAgainRole).toBool()) {
      if (OnLogonAgain) OnLogonAgain();
      return;
    }
    if (item != nullptr && item->parent() != nullptr && item->parent()->parent() != nullptr && OnViewData)
      OnViewData();
  });
  // Both actions stay disabled until the first fill completes.
  refresh_->setEnabled(false);
  viewData_->setEnabled(false);
}

void ObjectTreeView::Clear() {
  // Bumping the generation makes any fill still in flight find a mismatch and leave the cleared
  // tree alone.
  ++generation_;
  filling_ = false;
  fillError_.clear();
  tree_.clear();
  refresh_->setEnabled(false);
  viewData_->setEnabled(false);
  logonAgain_->setVisible(false);
}

QString ObjectTreeView::SelectedObject() const {
  const QTreeWidgetItem* item = tree_.currentItem();
  // Only items two levels below the root are objects; the root and the groups give an empty
  // string.
  if (item == nullptr || item->parent() == nullptr || item->parent()->parent() == nullptr) return {};
  return item->text(0);
}

void ObjectTreeView::Fill(const QString& rootText, const std::vector<QString>& groups,
                          std::function<std::vector<std::vector<std::string>>()> read) {
  // The generation is captured for the completion: a Fill taking 5 followed by a Refresh taking 6
  // means the first completion sees 5 ≠ 6 and returns.
  const unsigned generation = ++generation_;
  filling_ = true;
  // Refresh stays disabled until a completion with a matching generation turns it back on.
  refresh_->setEnabled(false);
  auto names = std::make_shared<std::vector<std::vector<std::string>>>();
  BackgroundWorkOptions options;
  options.Busy = &tree_;
  // With no owner set, the work is not counted for any connection.
  if (owner_ != nullptr) options.Owners = {owner_};
  RunInBackground(
      this,
      [read = std::move(read), names]() {
        *names = read();
        for (auto& group : *names) {
          // Names are compared as QStrings ignoring case, so "alpha", "Beta", "gamma" sort in that
          // order.
          std::sort(group.begin(), group.end(), [](const std::string& a, const std::string& b) {
            return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
          });
        }
      },
      [this, generation, rootText, groups, names](const QString& error) {
        if (generation != generation_) return;
        filling_ = false;
        tree_.clear();
        auto* root = new QTreeWidgetItem(&tree_, QStringList(rootText));
        root->setIcon(0, tree_.style()->standardIcon(QStyle::SP_DriveHDIcon));
        for (size_t g = 0; g < groups.size(); ++g) {
          auto* group = new QTreeWidgetItem(root, QStringList(groups[g]));
          group->setIcon(0, tree_.style()->standardIcon(QStyle::SP_DirIcon));
          // A read returning fewer groups than labels (for example after an error) leaves the
          // extra groups empty.
          if (g < names->size()) {
            for (const std::string& name : (*names)[g]) {
              auto* item = new QTreeWidgetItem(group, QStringList(QString::fromStdString(name)));
              item->setIcon(0, tree_.style()->standardIcon(QStyle::SP_FileIcon));
            }
          }
          group->setExpanded(true);
        }
        root->setExpanded(true);
        fillError_ = error;
        logonAgain_->setVisible(!error.isEmpty());
        if (!error.isEmpty()) {
          auto* message = new QTreeWidgetItem(root, QStringList(QStringLiteral("Error: ") + error));
          message->setToolTip(0, error);
          message->setIcon(0, tree_.style()->standardIcon(QStyle::SP_MessageBoxWarning));
          auto* again = new QTreeWidgetItem(root, QStringList(QStringLiteral("Log on again")));
          // This role is what the double-click handler checks to call OnLogonAgain.
          again->setData(0, kLogonAgainRole, true);
          again->setToolTip(0, QStringLiteral("Double-click to log off and log on again"));
          again->setIcon(0, tree_.style()->standardIcon(QStyle::SP_BrowserReload));
        }
        tree_.scrollToTop();
        refresh_->setEnabled(true);
        viewData_->setEnabled(true);
        // Filled carries the error, which is empty on success.
        emit Filled(error);
      },
      options);
}

// ---------------------------------------------------------------------------
// TDBObjectView

TDBObjectView::TDBObjectView(QTreeWidget& tree, QLabel& schemaLabel, QComboBox& schemaList, QObject* parent)
    : ObjectTreeView(tree, parent), schemaLabel_(schemaLabel), schemaList_(schemaList) {
  // Choosing a schema refills the tree for it.
  connect(&schemaList_, &QComboBox::textActivated, this, [this]() { Refresh(); });
  schemaLabel_.setVisible(false);
  schemaList_.setVisible(false);
}

void TDBObjectView::SetFactory(TDBObjectFactory& factory) {
  factory_ = &factory;
  owner_ = &factory.Connection();
  // A folder of DBF tables has no schemas; the list shows only for sources
  // that have some.
  std::vector<std::string> schemas;
  // A failing schema read is ignored and leaves the list empty and hidden.
  try {
    schemas = factory.Dictionary().GetSchemas();
  } catch (const std::exception&) {
  }
  schemaList_.clear();
  for (const std::string& schema : schemas) schemaList_.addItem(QString::fromStdString(schema));
  schemaLabel_.setVisible(!schemas.empty());
  schemaList_.setVisible(!schemas.empty());
  Refresh();
}

void TDBObjectView::Clear() {
  ObjectTreeView::Clear();
  schemaList_.clear();
}

// While the list is hidden, the schema is empty, and Refresh passes "" to the dictionary.
QString TDBObjectView::Schema() const { return schemaList_.isVisible() ? schemaList_.currentText() : QString(); }

void TDBObjectView::Refresh() {
  if (factory_ == nullptr) return;
  TDBObjectFactory* factory = factory_;
  // The schema and root text are read on the UI thread before the work starts.
  const std::string schema = Schema().toStdString();
  const QString root = QString::fromStdString(factory->Connection().Database());
  Fill(root, {QStringLiteral("Tables"), QStringLiteral("Views")}, [factory, schema]() {
    TDBConnection& connection = factory->Connection();
    // The read holds the connection's resource lock, which the drop command takes as well.
    std::lock_guard<std::recursive_mutex> lock(ResourceLock(&connection));
    // Tables added to the folder since the logon show too.
    connection.RefreshTables();
    TDBDictionary& dictionary = factory->Dictionary();
    return std::vector<std::vector<std::string>>{dictionary.GetTables(schema), dictionary.GetViews(schema)};
  });
}

QString TDBObjectView::SelectedTable() const {
  const QTreeWidgetItem* item = Tree().currentItem();
  if (item == nullptr || item->parent() == nullptr || item->parent()->parent() == nullptr) return {};
  // Only items under the root's first group, "Tables", count; a view's group has index 1, so it
  // gives an empty string.
  if (item->parent()->parent()->indexOfChild(item->parent()) != 0) return {};
  return item->text(0);
}

// ---------------------------------------------------------------------------
// TMongoObjectView

TMongoObjectView::TMongoObjectView(QTreeWidget& tree, QObject* parent) : ObjectTreeView(tree, parent) {
  // The MongoDB tree shows "View Collection" for the same data action.
  viewData_->setText(QStringLiteral("View Collection"));
}

void TMongoObjectView::SetFactory(TMongoObjectFactory& factory) {
  factory_ = &factory;
  owner_ = &factory.Connection();
  Refresh();
}

void TMongoObjectView::Refresh() {
  if (factory_ == nullptr) return;
  TMongoObjectFactory* factory = factory_;
  // The root shows the database name, read on the UI thread.
  const QString root = QString::fromStdString(factory->Dictionary().GetDatabase());
  Fill(root, {QStringLiteral("Collections")}, [factory]() {
    // A server that went away is told within the connect time-out.
    TMongoClientUse use(factory->Connection().Client(), true);
    return std::vector<std::vector<std::string>>{factory->Dictionary().GetCollectionNames()};
  });
}

}  // namespace velmora
