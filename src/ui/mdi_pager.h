#pragma once

// TMDIPager ("pgcChild"): the child windows of the main window (SQL and query
// windows) in one area, shown as tabs (or, through the Window menu, as
// overlapping or tiled windows). Each child opens maximized with a tab of its
// caption; closing one activates the tab before it (the last one when the
// first was closed). The tab's context menu offers "Close" and "Rename".

#include <QMdiArea>

class QMdiSubWindow;
class QTabBar;

namespace velmora {

class TMDIPager : public QMdiArea {
  Q_OBJECT
 public:
  explicit TMDIPager(QWidget* parent = nullptr);

  // Adds a child window (taking ownership) with a tab of that caption.
  QMdiSubWindow* AddChild(QWidget* child, const QString& caption);
  int Count() const;
  // The tab strip of the tabbed view (nullptr before the first child).
  QTabBar* TabBar() const;
  // Renames tab and window; a name that is blank after trimming changes nothing.
  bool RenameChild(QMdiSubWindow* window, const QString& name);
  // Asks for a new name ("Rename Tab Name").
  void RenameWithDialog(QMdiSubWindow* window);
  // Closes every child window.
  void CloseAll();

  // The Window menu.
  void ShowTabs();
  void Cascade();
  void TileHorizontally();
  void TileVertically();
  void MinimizeAll();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TabMenu(const QPoint& position);
  void HookTabBar();
};

}  // namespace velmora
