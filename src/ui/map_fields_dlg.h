#pragma once

// "Map Fields": the field map of one table of a many-to-many session. One row
// per source column: "Include", "Source Field", "Destination Field" (an
// editable list of the collection's fields), "Date Format" and a hidden flag
// column. It edits the field-map text that TFieldsMapper stores for the table.

#include <QDialog>
#include <string>
#include <vector>

class QTableWidget;

namespace velmora {

class TMapFieldsDlg : public QDialog {
  Q_OBJECT

 public:
  TMapFieldsDlg(QWidget* parent, const std::string& sourceName, const std::vector<std::string>& fields,
                const std::string& fieldsMapText);

  // The edited text (after OK).
  std::string FieldsMapText() const;
  // Shows the dialog modally; on OK `text` gets the edited map.
  static bool Run(QWidget* parent, const std::string& sourceName, const std::vector<std::string>& fields,
                  std::string& text);

 protected:
  void accept() override;

 private:
  QTableWidget* grid_ = nullptr;
};

}  // namespace velmora
