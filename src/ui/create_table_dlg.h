#pragma once

// TCreateTableDlg ("Create Table"): the columns and indexes of a new table in two
// grids, checked and turned into statements by a table creator and run on a worker
// thread; the outcome is shown in the "Sql Message" window. In structure-view mode it
// shows an existing table's structure, without insert and delete buttons, and "OK"
// only closes.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QToolButton;
class QWidget;

namespace velmora {

class TTableCreator;
struct TTableInfo;

class TCreateTableDlg : public QDialog {
  Q_OBJECT
 public:
  TCreateTableDlg(bool structureView, QWidget* parent = nullptr);
  ~TCreateTableDlg() override;

  // The creator (not owned) gives the data types, the shown columns and the checks.
  void SetCreator(TTableCreator& creator);
  // Rows of names and types with empty defaults and unticked flags.
  void SetColumns(const std::vector<std::pair<std::string, std::string>>& nameTypes);
  void ShowStructure(const TTableInfo& info);
  QString TableName() const;
  bool StructureView() const { return structureView_; }

  // The grids read into a table description.
  std::unique_ptr<TTableInfo> ReadInfo() const;
  // The first validation failure (and focuses its place); empty when all is well.
  QString Validate();
  // The statements of the grids as they are ("View SQL").
  QString SqlText() const;
  void ShowSql(bool show);

  // Grid access for the owner and tests: column rows and index rows.
  int AddColumnRow(const QString& name, const QString& type, bool primaryKey);
  int AddIndexRow(const QString& name, const QString& columns, const QString& kind);
  QTableWidget& Columns() const { return *columns_; }
  QTableWidget& Indexes() const { return *indexes_; }
  QLineEdit& TableNameEdit() const { return *tableName_; }
  QComboBox& FieldTypeMode() const { return *fieldTypeMode_; }

  // Shows the outcome of a creation; by default the modal "Sql Message" window.
  std::function<void(const QString& message, bool failed, const QString& sql)> ShowMessage;
  // Shows a validation failure; by default a warning box.
  std::function<void(const QString& message)> ShowWarning;

 signals:
  // A creation run ended (created or not).
  void CreateFinished(bool created);

 public slots:
  void accept() override;

 private:
  QString CellText(QTableWidget& grid, int row, int column) const;
  bool Checked(QTableWidget& grid, int row, int column) const;
  void InsertRow(QTableWidget& grid);
  void DeleteRow(QTableWidget& grid, const QString& what);
  void ApplyMode();

  bool structureView_;
  TTableCreator* creator_ = nullptr;
  QLineEdit* tableName_ = nullptr;
  QComboBox* fieldTypeMode_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QTableWidget* columns_ = nullptr;
  QTableWidget* indexes_ = nullptr;
  QWidget* design_ = nullptr;
  QPlainTextEdit* sql_ = nullptr;
  QToolButton* view_ = nullptr;
  std::vector<std::pair<QString, QString>> detectedTypes_;  // field name, type when filled
  std::unique_ptr<TTableInfo> running_;
};

}  // namespace velmora
