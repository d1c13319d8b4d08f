#pragma once

// Item maps: how many items a session has and what each is. Before item i
// runs, the session asks its item map to select it; the map points the source
// set options and the destination set options at that item.
//
//   T1To1ItemMapOptions  one item
//   TNTo1ItemMapOptions  the chosen tables into one collection (the
//                        destination is prepared before the first table and
//                        finished after the last)
//   TNToNItemMapOptions  each chosen table into its own collection, with the
//                        list of TItemMapItem (source, destination, selected)
//
// TNToNItemMapOptions saves its source column options (the names of the key
// SelectedItems) and then its destination column options (the collections).

#include <memory>
#include <string>
#include <vector>

#include "session/data_convert_model.h"

namespace velmora {

class TConvertTypeOptions;
class TDestSetOptions;
class TSourceSetOptions;
template <typename G>
struct OptionKey;

class TItemMapOptions : public TDataConvertModel {
 public:
  void SaveToIni(IniFile&, const std::string&) const override {}
  void LoadFromIni(const IniFile&, const std::string&) override {}

  virtual void SetSourceSet(TSourceSetOptions& sourceSet) { sourceSet_ = &sourceSet; }
  virtual void SetDestSet(TDestSetOptions& destSet) { destSet_ = &destSet; }
  virtual int ItemCount() const;
  virtual void SelectItem(int index) = 0;
  virtual void AfterItem(int /*index*/) {}

  TSourceSetOptions* SourceSet() const { return sourceSet_; }
  TDestSetOptions* DestSet() const { return destSet_; }

 protected:
  TSourceSetOptions* sourceSet_ = nullptr;
  TDestSetOptions* destSet_ = nullptr;
};

class T1To1ItemMapOptions : public TItemMapOptions {
 public:
  bool Equals(const TDataConvertModel& other) const override;
  void SelectItem(int) override {}
};

class TNTo1ItemMapOptions : public TItemMapOptions {
 public:
  bool Equals(const TDataConvertModel& other) const override;
  // Selects the table and sets the destination's N-to-1, first and last flags.
  void SelectItem(int index) override;
};

struct TItemMapItem {
  bool Selected = false;
  std::string SourceName;
  std::string DestName;  // "To Be Created" (any case): named after the table

  bool operator==(const TItemMapItem& other) const {
    return Selected == other.Selected && SourceName == other.SourceName && DestName == other.DestName;
  }
};

using TItemMapItems = std::vector<TItemMapItem>;

// The source column of the many-to-many item grid.
class TItemMapSourceColumnOptions : public TDataConvertModel {
 public:
  // IncludeAllSourceItems.
  static const std::vector<OptionKey<TItemMapSourceColumnOptions>>& Keys();
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;

  void SetItems(TItemMapItems& items) { items_ = &items; }
  virtual void SetSourceSet(TSourceSetOptions& sourceSet) { sourceSet_ = &sourceSet; }

  bool IncludeAllSourceItems = true;

 protected:
  TItemMapItems* items_ = nullptr;
  TSourceSetOptions* sourceSet_ = nullptr;
};

// Tables: loading rebuilds the items from SelectedItems (or SelectedTables,
// then Tables): one selected item per name, with no destination name.
class TTableItemMapSourceColumnOptions : public TItemMapSourceColumnOptions {
 public:
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
};

// The destination column of the many-to-many item grid (the MongoDB
// collections derive from it).
class TItemMapDestColumnOptions : public TDataConvertModel {
 public:
  void SetItems(TItemMapItems& items) { items_ = &items; }
  virtual void SetSourceSet(TSourceSetOptions& sourceSet) { sourceSet_ = &sourceSet; }
  virtual void SetDestSet(TDestSetOptions& destSet) { destSet_ = &destSet; }

  virtual void SelectSource(const std::string& /*tableName*/) {}
  virtual std::string ResolveDestName(const std::string& name) { return name; }
  virtual void AfterItem() {}
  // The destination name of the item at a position of Items.
  virtual std::string DestNameAt(int position) const = 0;

 protected:
  TItemMapItems* items_ = nullptr;
  TSourceSetOptions* sourceSet_ = nullptr;
  TDestSetOptions* destSet_ = nullptr;
};

class TNToNItemMapOptions : public TItemMapOptions {
 public:
  TNToNItemMapOptions(std::unique_ptr<TItemMapSourceColumnOptions> sourceColumns,
                      std::unique_ptr<TItemMapDestColumnOptions> destColumns);

  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  // Same items in order, and equal destination column options.
  bool Equals(const TDataConvertModel& other) const override;
  void SetSourceSet(TSourceSetOptions& sourceSet) override;
  void SetDestSet(TDestSetOptions& destSet) override;
  // The selected items.
  int ItemCount() const override;
  void SelectItem(int index) override;
  void AfterItem(int index) override;

  // Position in Items of the selected item with that number (0-based).
  int GetOriginIndex(int index) const;
  // Whether no two selected items name the same destination (letter case aside), so
  // that the items may be converted side by side.
  bool DestinationsDistinct() const;
  void SetDestName(int position, const std::string& name);

  TItemMapItems& Items() { return items_; }
  const TItemMapItems& Items() const { return items_; }
  TItemMapSourceColumnOptions& SourceColumnOptions() { return *sourceColumns_; }
  TItemMapDestColumnOptions& DestColumnOptions() { return *destColumns_; }

 private:
  void Wire();

  TItemMapItems items_;
  std::unique_ptr<TItemMapSourceColumnOptions> sourceColumns_;
  std::unique_ptr<TItemMapDestColumnOptions> destColumns_;
};

}  // namespace velmora
