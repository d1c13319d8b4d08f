#pragma once

// Controllers of the conversion wizard: each moves values between the
// controls of the page its UI package is bound to (through the page's typed
// members) and one option group of the session, validates the page's input
// and reports changes to the wizard's configuration. Views hold the event
// switch: while a controller fills its controls from the options, the
// controls' signals do not count as changes. The source and summary
// controllers live in convert_controllers.cpp, the MongoDB page controllers in
// mongo_page_controllers.cpp and the item map in item_map_controller.cpp.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/ui_package.h"

class QComboBox;
class QTableWidget;
class QTimer;

namespace velmora {

class TConvertSession;
class TDataConvertModel;
class TMongoCollectionDestOptions;
class TMongoCollectionsContainOptions;
class TNItemSourceSetOptions;
class TNToNItemMapOptions;
class TQuerySourceOptions;
class TSourceOptions;
class TTableSourceOptions;
class TConvertRowsSelectOptions;
class TConvertMiscOptions;
class TOpenTableDlg;
class TOpenQueryDlg;
class TSelectSourceDBSchemaDlg;
class TSetMongoCollectionDlg;
class TDestMongoCollectionListDlg;
class TItemMapDlg;
class TSimpleSummaryDlg;

// Shows a validation or error message over a page (through the dialog prompts).
void ShowPageMessage(QWidget* page, const std::string& text);

class TDataConvertView {
 public:
  virtual ~TDataConvertView() = default;
  void DisableEvents() { disabled_ = true; }
  void EnableEvents() { disabled_ = false; }
  bool EventsDisabled() const { return disabled_; }
  // A control changed: passed on unless events are disabled.
  void Changed() {
    if (!disabled_ && OnChanged) OnChanged();
  }
  std::function<void()> OnChanged;

 private:
  bool disabled_ = false;
};

class TDataConvertController {
 public:
  explicit TDataConvertController(std::string className) : className_(std::move(className)) {}
  virtual ~TDataConvertController() = default;
  TDataConvertController(const TDataConvertController&) = delete;
  TDataConvertController& operator=(const TDataConvertController&) = delete;

  // UIPackage := package; CreateView; the view's changes reach ViewChanged.
  void SetUIPackage(TUIPackage& package);
  // OptionsToView with events disabled; an error is logged to "Global" and
  // raised as "Can not load session".
  void LoadSessionOptions();
  // ViewToOptions; an error is logged and raised as "Can not save session".
  void SaveSessionOptions();
  // The page's checks (each shows its own message and focuses its control).
  bool Validate() { return ValidateOptions(); }
  // SaveSessionOptions, then Changed.
  void Commit();
  // Fills the controls again after the source or the destination changed.
  virtual void Refresh() {}

  const std::string& ClassName() const { return className_; }
  TUIPackage* UIPackage() const { return package_; }
  std::function<void()> OnChanged;

 protected:
  virtual void ViewToOptions() {}
  virtual void OptionsToView() {}
  virtual void CreateView() {}
  virtual bool ValidateOptions() { return true; }
  // The group whose AfterLoad runs before a change is reported (the source
  // options read their structure again); none by default.
  virtual TDataConvertModel* ChangedModel() { return nullptr; }
  void ViewChanged();
  void Changed();
  // Tells the configuration of a change whose options are already up to date.
  void ReportChange() {
    if (OnChanged) OnChanged();
  }
  // The receiver of the controller's background work: its answers are dropped
  // once the controller is gone.
  QObject* Guard() const { return guard_.get(); }
  // Runs `fill` with events disabled.
  void Quietly(const std::function<void()>& fill);
  QWidget* Page() const { return package_ == nullptr ? nullptr : package_->Page(); }
  // The bound page as the page class whose controls the controller works on.
  template <class P>
  P& PageAs() const {
    return package_->PageAs<P>();
  }

  TDataConvertView view_;

 private:
  std::string className_;
  TUIPackage* package_ = nullptr;
  std::unique_ptr<QObject> guard_ = std::make_unique<QObject>();
};

// A part that this wizard has no page for.
class TNullController : public TDataConvertController {
 public:
  TNullController() : TDataConvertController("TNullController") {}
};

// The sample grid of the table and query pages: column names and up to ten
// rows, each column as wide as its longest text (at most 200 characters'
// width of the font).
void FillSampleGrid(QTableWidget& grid, const TSourceOptions& source);

class TTableSourceController : public TDataConvertController {
 public:
  explicit TTableSourceController(TTableSourceOptions& options);
  // Points the options at a table and selects it in the list (no change report).
  void SetItemName(const std::string& name);

 protected:
  void CreateView() override;
  void OptionsToView() override;
  void ViewToOptions() override;
  bool ValidateOptions() override;
  TDataConvertModel* ChangedModel() override;

 private:
  TOpenTableDlg& Dlg() const;
  void FillTables();
  void TableChosen();
  TTableSourceOptions& options_;
};

class TQuerySourceController : public TDataConvertController {
 public:
  explicit TQuerySourceController(TQuerySourceOptions& options);

 protected:
  void CreateView() override;
  void OptionsToView() override;
  void ViewToOptions() override;
  bool ValidateOptions() override;
  TDataConvertModel* ChangedModel() override;

 private:
  TOpenQueryDlg& Dlg() const;
  // "Show Data": the statement runs off the window thread; the page waits with
  // its button and Next off.
  void ShowData();
  TQuerySourceOptions& options_;
  bool reading_ = false;
};

class TSchemaChoiceController : public TDataConvertController {
 public:
  explicit TSchemaChoiceController(TNItemSourceSetOptions& options);

 protected:
  void CreateView() override;
  void OptionsToView() override;
  void ViewToOptions() override;
  bool ValidateOptions() override;

 private:
  TSelectSourceDBSchemaDlg& Dlg() const;
  void FillGrid(const std::vector<std::string>& names);
  TNItemSourceSetOptions& options_;
};

// The collection page: collection, load type, the column map and, for Upsert
// and Merge, the key fields. The collection list and the fields of the chosen
// collection are read off the window thread; typing a name reads its fields
// once the typing pauses.
class TMongoCollectionDestController : public TDataConvertController {
 public:
  TMongoCollectionDestController(TMongoCollectionDestOptions& options, TSourceOptions& source);
  // New source columns: one included row each, destinations proposed by name.
  void Refresh() override;
  // How long typing in the collection box pauses before its fields are read (ms).
  static constexpr int kTypingPause = 400;
  // Whether a read of the server is going on for the page.
  bool Reading() const { return collectionsReading_ || fieldsReading_; }

 protected:
  void CreateView() override;
  void OptionsToView() override;
  void ViewToOptions() override;
  bool ValidateOptions() override;

 private:
  TSetMongoCollectionDlg& Dlg() const;
  void FillRows(const std::vector<std::string>& columns, const std::vector<bool>& included,
                const std::vector<std::string>& destinations);
  void ReadCollections();
  // Reads the fields of the collection named in the box; the answer proposes
  // destinations for the columns still without one.
  void ReadFields();
  void ApplyFields();
  std::vector<std::string> FieldChoices() const;
  // The destination field of a row: its text, or the column's own name.
  std::string RowField(int row) const;
  bool KeyedLoad() const;
  // The columns of the table's unique index (none for a query).
  const std::vector<std::string>& UniqueKeyColumns();
  void FillKeyFields();
  void KeepKeyTicks();
  TMongoCollectionDestOptions& options_;
  TSourceOptions& source_;
  std::unique_ptr<QTimer> typing_;
  bool collectionsReading_ = false;
  bool fieldsReading_ = false;
  // The columns ticked in "Key Fields".
  std::vector<std::string> keyColumns_;
  std::string uniqueKeyTable_;
  std::vector<std::string> uniqueKey_;
};

// The collection-list page of a many-to-many session: the collections the
// database holds (read off the window thread), the load type and, for Upsert
// and Merge, the key fields, offered from the columns that all chosen tables have.
class TMongoCollectionsContainController : public TDataConvertController {
 public:
  TMongoCollectionsContainController(TMongoCollectionsContainOptions& options, TConvertSession& session);
  // The chosen tables changed: their common columns are offered as key fields.
  void Refresh() override;

 protected:
  void CreateView() override;
  void OptionsToView() override;
  void ViewToOptions() override;
  bool ValidateOptions() override;

 private:
  TDestMongoCollectionListDlg& Dlg() const;
  void FillKeyFields();
  // The name of the checked load type ("Replace" when none is).
  std::string CheckedLoadType() const;
  bool KeyedLoad() const;
  std::vector<std::string> TickedKeys() const;
  // The columns that every chosen table has, in the first table's order.
  std::vector<std::string> CommonColumns() const;
  TMongoCollectionsContainOptions& options_;
  TConvertSession& session_;
};

// The item map of a many-to-many session: one row per chosen table, its
// collection (an existing one or "To Be Created") and its field map.
class TNToNItemMapController : public TDataConvertController {
 public:
  TNToNItemMapController(TConvertSession& session, TNToNItemMapOptions& options);
  // The rows from the chosen tables; tables chosen before keep their rows.
  void Refresh() override;

  // Opens the field map of a row (the "..." of the Fields column): the fields
  // of an existing collection are read off the window thread first.
  void ConfigFields(int row);

 protected:
  void CreateView() override;
  void OptionsToView() override;
  void ViewToOptions() override;
  bool ValidateOptions() override;

 private:
  TItemMapDlg& Dlg() const;
  // `proposed`: the destination is the page's proposal, which follows the
  // collection list when it comes.
  void AddRow(const std::string& source, bool included, const std::string& dest, bool proposed);
  // Fills the grid with the tables of the source set, each as `state` says
  // (included, destination), others included into their default collection.
  void FillRows(const std::vector<std::pair<std::string, std::pair<bool, std::string>>>& state);
  std::string RowDest(int row) const;
  // Reads the collection list off the window thread and offers it in every row.
  void ReadCollections();
  // "Map Fields" for a table, offering the fields of its collection.
  void OpenFieldMap(const std::string& source, const std::vector<std::string>& fields);
  TConvertSession& session_;
  TNToNItemMapOptions& options_;
  std::vector<std::string> collections_;
};

class TConvertRowsSelectController : public TDataConvertController {
 public:
  explicit TConvertRowsSelectController(TConvertRowsSelectOptions& options);

 protected:
  void CreateView() override;
  void OptionsToView() override;
  void ViewToOptions() override;

 private:
  TSimpleSummaryDlg& Dlg() const;
  void ShowCounts(bool on);
  TConvertRowsSelectOptions& options_;
};

class TConvertMiscController : public TDataConvertController {
 public:
  explicit TConvertMiscController(TConvertMiscOptions& options);
  // Sets the log file; a file that can not be written shows the message and
  // leaves the name empty.
  void SetLogFile(const std::string& name);

 protected:
  void CreateView() override;
  void OptionsToView() override;
  void ViewToOptions() override;

 private:
  TSimpleSummaryDlg& Dlg() const;
  TConvertMiscOptions& options_;
};

}  // namespace velmora
