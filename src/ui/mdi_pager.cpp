/*
 * Keeps the main window's child windows in a QMdiArea that shows them as tabs, with Window-menu
 * layouts that switch it to free sub-windows. AddChild wraps each widget in a sub-window that
 * deletes itself on close, and installs the pager as that window's event filter. eventFilter
 * therefore sees every close, and on the next event-loop turn it activates a neighbouring tab or
 * hides the empty strip. QMdiArea makes the tab bar itself, so it is found with findChild and
 * hooked once (marked by a dynamic property) for a context menu that closes or renames.
 */
#include "ui/mdi_pager.h"

#include <QContextMenuEvent>
#include <QInputDialog>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTimer>

namespace velmora {

TMDIPager::TMDIPager(QWidget* parent) : QMdiArea(parent) {
  setObjectName(QStringLiteral("pgcChild"));
  setViewMode(QMdiArea::TabbedView);
  setTabsClosable(true);
  setTabsMovable(true);
  setDocumentMode(true);
  // subWindowList() then lists windows in creation order; both the tab index in TabMenu and the
  // remembered position in eventFilter are looked up in that list.
  setActivationOrder(QMdiArea::CreationOrder);
}

// findChild returns the first QTabBar below the area, or nullptr while QMdiArea has not made one.
QTabBar* TMDIPager::TabBar() const { return findChild<QTabBar*>(); }

void TMDIPager::HookTabBar() {
  QTabBar* bar = TabBar();
  // Without the property mark, each AddChild or ShowTabs would connect the menu again, and one
  // right-click would open the menu once per connection.
  if (bar == nullptr || bar->property("velmoraHooked").toBool()) return;
  bar->setProperty("velmoraHooked", true);
  // Tabs of their own width: a single tab stretched over the whole strip looked
  // like the title bar of a maximized window.
  bar->setExpanding(false);
  bar->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(bar, &QTabBar::customContextMenuRequested, this, &TMDIPager::TabMenu);
}

QMdiSubWindow* TMDIPager::AddChild(QWidget* child, const QString& caption) {
  child->setWindowTitle(caption);
  child->setAttribute(Qt::WA_DeleteOnClose);
  // The widget and its sub-window both delete themselves on close, so closing a tab frees both.
  QMdiSubWindow* window = addSubWindow(child);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(caption);
  // Lets eventFilter see this window's Close event.
  window->installEventFilter(this);
  window->showMaximized();
  setActiveSubWindow(window);
  HookTabBar();
  // The strip may have been hidden when the last tab closed or by CloseAll; it is shown again only
  // in tabbed view.
  if (QTabBar* bar = TabBar(); bar != nullptr && viewMode() == QMdiArea::TabbedView) bar->show();
  // The new window takes the keys (its editor, through the focus proxy).
  child->setFocus();
  return window;
}

int TMDIPager::Count() const { return static_cast<int>(subWindowList().size()); }

bool TMDIPager::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close) {
    auto* window = qobject_cast<QMdiSubWindow*>(watched);
    const QList<QMdiSubWindow*> windows = subWindowList();
    // The Close event comes while the window is still in the list, so this is its current
    // position.
    const int index = static_cast<int>(windows.indexOf(window));
    if (window != nullptr && index >= 0) {
      // After the window is gone: the tab before it, or the last one.
      QPointer<TMDIPager> self(this);
      // Runs on the next event-loop turn, after the window has left the list; the QPointer stops
      // the lambda if the pager is gone by then. Example with A B C: closing B (1) leaves A C and
      // picks min(0, 1) = 0, A; closing A (0) leaves B C and picks the last, C; closing C (2)
      // leaves A B and picks min(1, 1) = 1, B.
      QTimer::singleShot(0, this, [self, index]() {
        if (!self) return;
        const QList<QMdiSubWindow*> left = self->subWindowList();
        if (left.isEmpty()) {
          // No tab left: no tab strip.
          if (QTabBar* bar = self->TabBar()) bar->hide();
          return;
        }
        const int target = index > 0 ? std::min(index - 1, static_cast<int>(left.size()) - 1)
                                     : static_cast<int>(left.size()) - 1;
        self->setActiveSubWindow(left[target]);
      });
    }
  }
  // The event is passed on unchanged, so the close itself goes ahead.
  return QMdiArea::eventFilter(watched, event);
}

bool TMDIPager::RenameChild(QMdiSubWindow* window, const QString& name) {
  const QString trimmed = name.trimmed();
  // A null window or a name of only spaces returns false and leaves both titles as they were.
  if (window == nullptr || trimmed.isEmpty()) return false;
  window->setWindowTitle(trimmed);
  // The child's own title follows as well, so it stays in step with the tab.
  if (window->widget() != nullptr) window->widget()->setWindowTitle(trimmed);
  return true;
}

void TMDIPager::RenameWithDialog(QMdiSubWindow* window) {
  if (window == nullptr) return;
  bool ok = false;
  // The box starts with the current title; Cancel leaves ok false, and a blank entry is then
  // turned down by RenameChild.
  const QString name = QInputDialog::getText(this, QStringLiteral("Rename Tab Name"), QStringLiteral("Name"),
                                             QLineEdit::Normal, window->windowTitle(), &ok);
  if (ok) RenameChild(window, name);
}

void TMDIPager::TabMenu(const QPoint& position) {
  QTabBar* bar = TabBar();
  if (bar == nullptr) return;
  // tabAt gives -1 off any tab; the index is also checked against the window list before use.
  const int index = bar->tabAt(position);
  const QList<QMdiSubWindow*> windows = subWindowList();
  if (index < 0 || index >= windows.size()) return;
  // menu.exec runs a nested event loop during which the window may close; the QPointer becomes
  // null then, and nothing is done.
  QPointer<QMdiSubWindow> window = windows[index];
  QMenu menu(this);
  QAction* close = menu.addAction(QStringLiteral("Close"));
  QAction* rename = menu.addAction(QStringLiteral("Rename"));
  QAction* chosen = menu.exec(bar->mapToGlobal(position));
  if (!window) return;
  if (chosen == close) window->close();
  if (chosen == rename) RenameWithDialog(window);
}

void TMDIPager::CloseAll() {
  closeAllSubWindows();
  // The strip is hidden here directly as well, since no tab is left.
  if (QTabBar* bar = TabBar()) bar->hide();
}

void TMDIPager::ShowTabs() {
  setViewMode(QMdiArea::TabbedView);
  HookTabBar();
  // Cascade, tiling and minimizing leave windows normal or minimized, so the active one is
  // maximized again to fill its tab.
  if (QMdiSubWindow* active = activeSubWindow()) active->showMaximized();
}

void TMDIPager::Cascade() {
  setViewMode(QMdiArea::SubWindowView);
  // showNormal first, so maximized or minimized windows take part in the cascade.
  for (QMdiSubWindow* window : subWindowList()) window->showNormal();
  cascadeSubWindows();
}

void TMDIPager::TileHorizontally() {
  setViewMode(QMdiArea::SubWindowView);
  const QList<QMdiSubWindow*> windows = subWindowList();
  if (windows.isEmpty()) return;
  // Stacked rows of equal height: a 600-pixel viewport with 4 windows gives 150 each at y 0, 150,
  // 300, 450; with 601 pixels the integer division leaves the bottom pixel unused.
  const int height = viewport()->height() / static_cast<int>(windows.size());
  int y = 0;
  for (QMdiSubWindow* window : windows) {
    window->showNormal();
    window->setGeometry(0, y, viewport()->width(), height);
    y += height;
  }
}

void TMDIPager::TileVertically() {
  setViewMode(QMdiArea::SubWindowView);
  const QList<QMdiSubWindow*> windows = subWindowList();
  if (windows.isEmpty()) return;
  // Side-by-side columns sized the same way: 900 pixels over 3 windows gives 300 each at x 0, 300,
  // 600.
  const int width = viewport()->width() / static_cast<int>(windows.size());
  int x = 0;
  for (QMdiSubWindow* window : windows) {
    window->showNormal();
    window->setGeometry(x, 0, width, viewport()->height());
    x += width;
  }
}

void TMDIPager::MinimizeAll() {
  setViewMode(QMdiArea::SubWindowView);
  // Each window is minimized in sub-window view; ShowTabs brings them back as tabs.
  for (QMdiSubWindow* window : subWindowList()) window->showMinimized();
}

}  // namespace velmora
