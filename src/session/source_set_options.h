#pragma once

// The source side of a session: one item (a table or the query) or a set of
// tables chosen from a schema, and the options of the current item.
//
// Session keys: T1ItemSourceSetOptions writes its source options' keys;
// TNItemSourceSetOptions writes its choice (SourceSchema, ShowViews,
// SelectedItems) and then its current source options.

#include <memory>
#include <string>
#include <vector>

#include "session/data_convert_model.h"
#include "session/source_options.h"

namespace velmora {

template <typename G>
struct OptionKey;

// What the source database tells the schema options: its default schema, the
// tables (and views) of a schema, and a description of the database. The
// source side installs one once a source is logged on.
class SourceSchemaProvider {
 public:
  virtual ~SourceSchemaProvider() = default;
  virtual std::string DefaultSchema() = 0;
  virtual std::vector<std::string> TableNames(const std::string& schema, bool withViews) = 0;
  virtual std::string DatabaseDescription() = 0;
};
// The process-wide provider (not owned); null until the source side sets one.
SourceSchemaProvider* GetSourceSchemaProvider();
void SetSourceSchemaProvider(SourceSchemaProvider* provider);

// Names as comma-delimited text: a name holding a blank, a control character,
// a comma or a double quote is quoted (inner quotes doubled). Reading: commas
// and blanks outside quotes separate names; quotes are removed.
std::string ToCommaText(const std::vector<std::string>& names);
std::vector<std::string> FromCommaText(const std::string& text);
// The older "TableMaps" form: entries "flag;name" joined with "|" ("#" stands
// for ";" when the text holds no ";"); the names whose flag is true. A flag
// that is neither a number nor True/False raises EConvertError.
std::vector<std::string> FromTableMapsText(const std::string& text);

// The schema of a set of tables, with its tables (and views).
class TSourceSchemaOptions : public TDataConvertModel {
 public:
  // SourceSchema (read from Schema when empty), ShowViews.
  static const std::vector<OptionKey<TSourceSchemaOptions>>& Keys();
  // SourceSchema starts as the source's default schema.
  TSourceSchemaOptions();
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  // SourceSchema (or, when empty, the key Schema), ShowViews; then the table list.
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  // The schema's tables (followed by its views when ShowViews) from the source.
  void RefreshTables();

  std::string SourceSchema;
  bool ShowViews = false;
  std::vector<std::string> Tables;
};

// The ordered list of chosen tables.
class TSourceItemsOptions : public TDataConvertModel {
 public:
  // SelectedItems.
  static const std::vector<OptionKey<TSourceItemsOptions>>& Keys();
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  // SelectedItems; when empty the keys Tables, then Collections, then TableMaps.
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;

  std::vector<std::string> SelectedItems;
};

// The choice of tables of a many-item session.
class TSchemaChoiceOptions : public TDataConvertModel {
 public:
  // The schema's keys, then the items'.
  static const std::vector<OptionKey<TSchemaChoiceOptions>>& Keys();
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  // Passed on by the set; does nothing in this product.
  virtual void SetSourceSetParam(int /*value*/) {}

  TSourceSchemaOptions Schema;
  TSourceItemsOptions Items;
};

class TSourceSetOptions : public TDataConvertModel {
 public:
  TSourceSetOptions(std::string itemType, std::unique_ptr<TSourceOptions> sourceOptions);

  virtual void SetSourceSetParam(int /*value*/) {}
  virtual void SelectItem(int index) = 0;
  virtual int ItemCount() const = 0;
  virtual std::string SourceDescription() const = 0;
  // Position of a table among the chosen ones (any letter case); -1 when absent.
  virtual int IndexOfItem(const std::string& /*name*/) const { return -1; }
  virtual std::vector<std::string> ItemNames() const { return {}; }
  // The collection a table goes to when none is named: the table name itself.
  virtual std::string DefaultDestName(const std::string& name) const { return name; }

  const std::string& ItemType() const { return itemType_; }
  TSourceOptions& SourceOptions() { return *sourceOptions_; }
  const TSourceOptions& SourceOptions() const { return *sourceOptions_; }

 protected:
  std::string itemType_;
  std::unique_ptr<TSourceOptions> sourceOptions_;
};

class T1ItemSourceSetOptions : public TSourceSetOptions {
 public:
  T1ItemSourceSetOptions(const std::string& sourceType, std::unique_ptr<TSourceOptions> sourceOptions);

  void SaveToIni(IniFile& ini, const std::string& section) const override;
  // Loads the source options and reads their structure (opens the source).
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  void SelectItem(int) override {}
  int ItemCount() const override { return 1; }
  std::string SourceDescription() const override { return SourceOptions().SourceText(); }
};

class TNItemSourceSetOptions : public TSourceSetOptions {
 public:
  // `setType` is "SetTypeNTo1" or "SetTypeNToN".
  TNItemSourceSetOptions(const std::string& itemType, const std::string& setType,
                         std::unique_ptr<TSourceOptions> sourceOptions,
                         std::unique_ptr<TSchemaChoiceOptions> choice);

  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  void SetSourceSetParam(int value) override { choice_->SetSourceSetParam(value); }
  void SelectItem(int index) override;
  int ItemCount() const override { return static_cast<int>(choice_->Items.SelectedItems.size()); }
  // The chosen schema, or the source database when none is chosen.
  std::string SourceDescription() const override;
  int IndexOfItem(const std::string& name) const override;
  std::vector<std::string> ItemNames() const override { return choice_->Items.SelectedItems; }

  const std::string& SetType() const { return setType_; }
  TSchemaChoiceOptions& SourceChoice() { return *choice_; }
  const TSchemaChoiceOptions& SourceChoice() const { return *choice_; }

 private:
  // Points the source options at the chosen table at `index`.
  void PointAt(int index);

  std::string setType_;
  std::unique_ptr<TSchemaChoiceOptions> choice_;
};

}  // namespace velmora
