/*
 * Installs context-menu commands on the two object trees: Drop Table, Create Table and View Table
 * Struct on the source tree, and Drop Collection on the MongoDB tree. Each command fetches its
 * factory through the given callback when it fires and warns or returns when the factory is null.
 * Both drops ask for confirmation, run on a worker thread counted for the connection, and refresh
 * their tree from the completion. Create Table runs a modal dialog and then refreshes; the
 * structure view opens a dialog that deletes itself.
 */
#include "ui/object_tree_commands.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

#include "mongo/bson_document.h"
#include "mongo/mongo_logon.h"
#include "source/db_dictionary.h"
#include "source/db_object_factory.h"
#include "source/table_creator.h"
#include "ui/background_work.h"
#include "ui/create_table_dlg.h"
#include "ui/dialog_prompts.h"
#include "ui/object_views.h"
#include "ui/table_struct_dlg.h"
#include "ui/velmora_application.h"

namespace velmora {

void InstallObjectTreeCommands(std::function<TDBObjectFactory*()> sourceFactory,
                               std::function<TMongoObjectFactory*()> targetFactory, TDBObjectView& sourceTree,
                               TMongoObjectView& targetTree) {
  // The tree's window is the parent for the prompts and dialogs of the source commands.
  QWidget* sourceWindow = sourceTree.Tree().window();
  // Actions are parented to the view and use it as the connection context, so they go away with
  // the view their lambdas refer to.
  auto* dropTable = new QAction(QStringLiteral("Drop Table"), &sourceTree);
  dropTable->setObjectName(QStringLiteral("actDropTable"));
  dropTable->setToolTip(QStringLiteral("Drop Table"));
  sourceTree.ContextMenu().addAction(dropTable);
  QObject::connect(dropTable, &QAction::triggered, &sourceTree, [sourceFactory, &sourceTree, sourceWindow] {
    const QString table = sourceTree.SelectedTable();
    TDBObjectFactory* factory = sourceFactory();
    // SelectedTable is empty for the root, a group or a view, so any of these gets the warning.
    if (table.isEmpty() || factory == nullptr) {
      Prompts().Warn(sourceWindow, QStringLiteral("Velmora"), QStringLiteral("Please select a table."));
      return;
    }
    if (!Prompts().Confirm(sourceWindow, QStringLiteral("Velmora"), QStringLiteral("Drop table ") + table + QStringLiteral("?")))
      return;
    // The SQL is built on the UI thread from the dictionary and the current schema, which is empty
    // when the schema list is hidden.
    const std::string sql = factory->Dictionary().DropTableSql(sourceTree.Schema().toStdString(), table.toStdString());
    BackgroundWorkOptions options;
    options.Busy = &sourceTree.Tree();
    options.Owners = {&factory->Connection()};
    RunInBackground(
        &sourceTree,
        [factory, sql] {
          // The drop takes the connection's resource lock, the same lock TDBObjectView::Refresh
          // takes, so the two never touch the connection at once.
          std::lock_guard<std::recursive_mutex> lock(ResourceLock(&factory->Connection()));
          factory->SqlExecutor().Execute(sql);
        },
        [&sourceTree](const QString& error) {
          // After a failed drop the tree stays as it is.
          if (!error.isEmpty()) {
            // A failed drop only shows the error; the tree is not refreshed.
            ShowErrorBox(error.toStdString());
            return;
          }
          sourceTree.Refresh();
        },
        options);
  });

  auto* createTable = new QAction(QStringLiteral("Create Table"), &sourceTree);
  createTable->setObjectName(QStringLiteral("actCreateTable"));
  createTable->setToolTip(QStringLiteral("Create New Table"));
  sourceTree.ContextMenu().addAction(createTable);
  QObject::connect(createTable, &QAction::triggered, &sourceTree, [sourceFactory, &sourceTree, sourceWindow] {
    TDBObjectFactory* factory = sourceFactory();
    if (factory == nullptr) return;
    // The creator is chosen by the database type name and uses the factory's executor.
    std::unique_ptr<TTableCreator> creator = CreateTableCreator(factory->DatabaseTypeName());
    creator->SetExecutor(factory->SqlExecutor());
    TCreateTableDlg dialog(false, sourceWindow);
    dialog.SetCreator(*creator);
    dialog.exec();
    // The tree is refreshed after the dialog closes, whether or not a table was made.
    sourceTree.Refresh();
  });

  auto* viewStruct = new QAction(QStringLiteral("View Table Struct"), &sourceTree);
  viewStruct->setObjectName(QStringLiteral("actViewTableStruct"));
  viewStruct->setToolTip(QStringLiteral("View Table Struct"));
  sourceTree.ContextMenu().addAction(viewStruct);
  QObject::connect(viewStruct, &QAction::triggered, &sourceTree, [sourceFactory, &sourceTree, sourceWindow] {
    const QString table = sourceTree.SelectedTable();
    TDBObjectFactory* factory = sourceFactory();
    if (table.isEmpty() || factory == nullptr) {
      Prompts().Warn(sourceWindow, QStringLiteral("Velmora"), QStringLiteral("Please select a table."));
      return;
    }
    // Read-only and titled after the table; it reads the structure itself.
    auto* dialog = new TTableStructDlg(factory->Connection(), table, sourceWindow);
    // Nothing else owns the dialog, so it deletes itself on close; open() returns at once, and
    // Load reads the structure afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    dialog->Load();
  });

  QWidget* targetWindow = targetTree.Tree().window();
  auto* dropCollection = new QAction(QStringLiteral("Drop Collection"), &targetTree);
  dropCollection->setObjectName(QStringLiteral("actDropCollection"));
  targetTree.ContextMenu().addAction(dropCollection);
  QObject::connect(dropCollection, &QAction::triggered, &targetTree, [targetFactory, &targetTree, targetWindow] {
    const QString collection = targetTree.SelectedCollection();
    TMongoObjectFactory* factory = targetFactory();
    if (collection.isEmpty() || factory == nullptr) {
      Prompts().Warn(targetWindow, QStringLiteral("Velmora"), QStringLiteral("Please select a collection."));
      return;
    }
    if (!Prompts().Confirm(targetWindow, QStringLiteral("Velmora"),
                           QStringLiteral("Drop collection ") + collection + QStringLiteral("?")))
      return;
    // The name goes into the command as a value, never into JSON text.
    auto command = TBSONDocument::Create();
    // The command is a single "drop" field whose value is the collection name.
    command->Set_Item("drop", TBSONValue(collection.toStdString()));
    BackgroundWorkOptions options;
    options.Busy = &targetTree.Tree();
    options.Owners = {&factory->Connection()};
    RunInBackground(
        &targetTree,
        [factory, command] {
          // The client is held for the length of the command.
          TMongoClientUse use(factory->Connection().Client());
          factory->Connection().RunCommand(command);
        },
        [&targetTree](const QString& error) {
          if (!error.isEmpty()) ShowErrorBox(error.toStdString());
          // Unlike the table drop, the tree is refreshed even after an error.
          targetTree.Refresh();
        },
        options);
  });
}

}  // namespace velmora
