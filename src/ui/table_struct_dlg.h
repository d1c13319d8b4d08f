#pragma once

// TTableStructDlg: "View Table Struct" of the source tree. The fields of one
// table with the types the table declares ("C(30)", "N(10,2)", "M" ...) and
// whether they take null, and the tags of its index, read-only, in a dialog
// titled after the table. The structure is read on a worker thread; the
// dialog shows at once and fills when it is there.

#include <QDialog>
#include <QString>

class QLabel;
class QTableWidget;

namespace velmora {

class TDBConnection;

class TTableStructDlg : public QDialog {
  Q_OBJECT
 public:
  // The connection (not owned) must stay open while the dialog lives.
  TTableStructDlg(TDBConnection& connection, const QString& table, QWidget* parent = nullptr);

  // Reads the structure (on a worker thread); Loaded follows.
  void Load();
  bool Loading() const { return loading_; }

  QTableWidget* FieldGrid() const { return fields_; }
  QTableWidget* IndexGrid() const { return indexes_; }
  QLabel* MessageLabel() const { return message_; }

 signals:
  // The structure is shown, or the error is (error not empty).
  void Loaded(const QString& error);

 private:
  TDBConnection& connection_;
  QString table_;
  QTableWidget* fields_ = nullptr;
  QTableWidget* indexes_ = nullptr;
  QLabel* message_ = nullptr;
  bool loading_ = false;
};

}  // namespace velmora
