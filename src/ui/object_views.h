#pragma once

// The object trees of the main window. TDBObjectView shows the source
// database ("tvSourceDB": the folder, "Tables" and "Views" under it, with the
// schema label "lblSchema" and list "cbbSchema", hidden for a source without
// schemas); TMongoObjectView the MongoDB database ("tvTargetDB": the database,
// "Collections" under it). Both read the dictionary on a worker thread and
// offer "Refresh" and viewing the data of the selected object in their
// context menus, to which the owner adds its own commands.
//
// A fill that fails (a server that went away answers within the connect
// time-out) shows its message under the root and offers to log on again: an
// entry "Log on again" (double click) and the context menu's "Logon Again".

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmora {

class TDBObjectFactory;
class TMongoObjectFactory;

// What the two trees share: the tree, its context menu, the refresh command
// and the generation that keeps an answer of an older fill out of a newer
// tree.
class ObjectTreeView : public QObject {
  Q_OBJECT
 public:
  ObjectTreeView(QTreeWidget& tree, QObject* parent);

  QTreeWidget& Tree() const { return tree_; }
  QMenu& ContextMenu() const { return *menu_; }
  // Empties the tree and disables the commands.
  virtual void Clear();
  virtual void Refresh() = 0;
  // The text of the selected node on the object level, else empty.
  QString SelectedObject() const;
  bool Filling() const { return filling_; }

  // Called by a double click and "View ... Data".
  std::function<void()> OnViewData;
  // Called by "Log on again" after a fill failed.
  std::function<void()> OnLogonAgain;
  // The message of the last fill that failed (empty after a good one).
  const QString& FillError() const { return fillError_; }
  // What the tree's work is counted for (see background_work.h): its connection.
  const void* WorkOwner() const { return owner_; }

 signals:
  // A fill ended (error text empty on success).
  void Filled(const QString& error);

 protected:
  // Reads the names on a worker thread and shows them under the root.
  void Fill(const QString& rootText, const std::vector<QString>& groups,
            std::function<std::vector<std::vector<std::string>>()> read);
  QAction* refresh_ = nullptr;
  QAction* viewData_ = nullptr;
  QAction* logonAgain_ = nullptr;
  const void* owner_ = nullptr;

 private:
  QTreeWidget& tree_;
  QMenu* menu_ = nullptr;
  unsigned generation_ = 0;
  bool filling_ = false;
  QString fillError_;
};

class TDBObjectView : public ObjectTreeView {
  Q_OBJECT
 public:
  TDBObjectView(QTreeWidget& tree, QLabel& schemaLabel, QComboBox& schemaList, QObject* parent);

  // Binds to the source factory (not owned) and fills the tree.
  void SetFactory(TDBObjectFactory& factory);
  void Clear() override;
  void Refresh() override;
  // The selected node's text when it is a table (below "Tables").
  QString SelectedTable() const;
  QString Schema() const;

 private:
  TDBObjectFactory* factory_ = nullptr;
  QLabel& schemaLabel_;
  QComboBox& schemaList_;
};

class TMongoObjectView : public ObjectTreeView {
  Q_OBJECT
 public:
  TMongoObjectView(QTreeWidget& tree, QObject* parent);

  void SetFactory(TMongoObjectFactory& factory);
  void Refresh() override;
  // The selected collection's name, else empty.
  QString SelectedCollection() const { return SelectedObject(); }

 private:
  TMongoObjectFactory* factory_ = nullptr;
};

}  // namespace velmora
