/*
 * Implements the item maps that, before each item of a session runs, point the source set options
 * and the destination set options at that item. The N-to-1 map selects the table and marks the one
 * destination options object with N-to-1, first and last flags taken from the item's position. The
 * N-to-N map owns the item list and shares it, by pointer, with its source and destination column
 * options. Its SelectItem turns a selected-item number into a list position, resolves the
 * destination name and applies it to the destination set. SetSourceSet and SetDestSet must be
 * called before SelectItem, which throws when either is missing.
 */
#include "session/item_map_options.h"

#include <cctype>
#include <exception>
#include <set>

#include "engine/engine_error.h"
#include "log/log.h"
#include "platform/rtti_util.h"
#include "platform/string_util.h"
#include "session/convert_type_options.h"
#include "session/dest_options.h"
#include "session/option_keys.h"
#include "session/source_set_options.h"

namespace velmora {

namespace {

// Compares ASCII letters without regard to case, so "to be created" and "To Be Created" match;
// strings of different length are unequal at once.
bool SameTextNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Turns a missing set into an EConvertError instead of a null dereference.
TSourceSetOptions& Need(TSourceSetOptions* set) {
  if (set == nullptr) throw EConvertError("Item map has no source set options");
  return *set;
}

TDestSetOptions& Need(TDestSetOptions* set) {
  if (set == nullptr) throw EConvertError("Item map has no destination set options");
  return *set;
}

}  // namespace

// The base count is the source set's item count, or 0 when no source set has been given yet.
int TItemMapOptions::ItemCount() const { return sourceSet_ != nullptr ? sourceSet_->ItemCount() : 0; }

bool T1To1ItemMapOptions::Equals(const TDataConvertModel& other) const {
  return dynamic_cast<const T1To1ItemMapOptions*>(&other) != nullptr;
}

bool TNTo1ItemMapOptions::Equals(const TDataConvertModel& other) const {
  return dynamic_cast<const TNTo1ItemMapOptions*>(&other) != nullptr;
}

// index counts from 0: with ItemCount 3, index 0 sets only the first flag, index 2 only the last,
// index 1 neither; with a single item both are set.
void TNTo1ItemMapOptions::SelectItem(int index) {
  Need(sourceSet_).SelectItem(index);
  TDestOptions& dest = Need(destSet_).DestOptions();
  dest.IsNTo1Flag = true;
  dest.IsFirstItemFlag = index == 0;
  dest.IsLastItemFlag = index + 1 == ItemCount();
}

// ---------------------------------------------------------------------------

const OptionKeys<TItemMapSourceColumnOptions>& TItemMapSourceColumnOptions::Keys() {
  using G = TItemMapSourceColumnOptions;
  // A missing key loads as true.
  static const OptionKeys<G> keys = {{"IncludeAllSourceItems", Bool(&G::IncludeAllSourceItems, true)}};
  return keys;
}

void TItemMapSourceColumnOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(Keys(), *this, ini, section);
}

void TItemMapSourceColumnOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(Keys(), *this, ini, section);
}

bool TItemMapSourceColumnOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TItemMapSourceColumnOptions*>(&other);
  return o != nullptr && EqualKeys(Keys(), *this, *o);
}

void TTableItemMapSourceColumnOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  // The first non-empty of SelectedItems, SelectedTables and Tables is used.
  std::string text = ini.ReadString(section, "SelectedItems", "");
  if (text.empty()) text = ini.ReadString(section, "SelectedTables", "");
  if (text.empty()) text = ini.ReadString(section, "Tables", "");
  // Without a wired item list the text is dropped; otherwise the list is replaced, each name
  // becoming a selected item with an empty DestName.
  if (items_ == nullptr) return;
  items_->clear();
  for (const std::string& name : FromCommaText(text)) items_->push_back({true, name, ""});
}

// ---------------------------------------------------------------------------

TNToNItemMapOptions::TNToNItemMapOptions(std::unique_ptr<TItemMapSourceColumnOptions> sourceColumns,
                                         std::unique_ptr<TItemMapDestColumnOptions> destColumns)
    : sourceColumns_(std::move(sourceColumns)), destColumns_(std::move(destColumns)) {
  // Must run after both column options are owned, so that they point at this object's own item
  // list.
  Wire();
}

void TNToNItemMapOptions::Wire() {
  sourceColumns_->SetItems(items_);
  destColumns_->SetItems(items_);
}

void TNToNItemMapOptions::SetSourceSet(TSourceSetOptions& sourceSet) {
  // The base keeps the pointer for Need(); both column options need the source set, while only the
  // destination column gets the destination set.
  TItemMapOptions::SetSourceSet(sourceSet);
  sourceColumns_->SetSourceSet(sourceSet);
  destColumns_->SetSourceSet(sourceSet);
}

void TNToNItemMapOptions::SetDestSet(TDestSetOptions& destSet) {
  TItemMapOptions::SetDestSet(destSet);
  destColumns_->SetDestSet(destSet);
}

// Both write into one section; on load the source column rebuilds the items first, and the
// destination column's collection map can then replace them.
void TNToNItemMapOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  sourceColumns_->SaveToIni(ini, section);
  destColumns_->SaveToIni(ini, section);
}

void TNToNItemMapOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  sourceColumns_->LoadFromIni(ini, section);
  destColumns_->LoadFromIni(ini, section);
}

bool TNToNItemMapOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TNToNItemMapOptions*>(&other);
  // The source column options are not compared; items are compared in order on Selected,
  // SourceName and DestName.
  return o != nullptr && items_ == o->items_ && destColumns_->Equals(*o->destColumns_);
}

int TNToNItemMapOptions::ItemCount() const {
  int n = 0;
  // Counts only selected items, so SelectItem's index runs from 0 to ItemCount() - 1.
  for (const auto& item : items_) n += item.Selected ? 1 : 0;
  return n;
}

// Example: with Selected = [no, yes, yes], index 0 gives position 1 and index 1 gives 2, while
// index 2 throws.
int TNToNItemMapOptions::GetOriginIndex(int index) const {
  int count = 0;
  for (size_t p = 0; p < items_.size(); ++p) {
    if (!items_[p].Selected) continue;
    if (count == index) return static_cast<int>(p);
    ++count;
  }
  throw EConvertError("TNToNItemMapOptions.GetOriginIndex(" + std::to_string(index) + ")");
}

void TNToNItemMapOptions::SetDestName(int position, const std::string& name) {
  // at() throws std::out_of_range for a position outside the list.
  items_.at(static_cast<size_t>(position)).DestName = name;
}

void TNToNItemMapOptions::SelectItem(int index) {
  const int p = GetOriginIndex(index);
  const std::string source = items_[static_cast<size_t>(p)].SourceName;
  // The destination name is read by list position, not by selected-item number.
  std::string dest = destColumns_->DestNameAt(p);
  TSourceSetOptions& sourceSet = Need(sourceSet_);
  sourceSet.SelectItem(sourceSet.IndexOfItem(source));
  // "To Be Created" in any case is replaced by the source set's default name for the table before
  // it is resolved.
  if (SameTextNoCase(dest, "To Be Created")) dest = sourceSet.DefaultDestName(source);
  try {
    // If resolving throws, the error is logged and the unresolved name is applied.
    dest = destColumns_->ResolveDestName(dest);
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Error(e.what());
  }
  Need(destSet_).ApplyItem(dest);
  destColumns_->SelectSource(source);
}

void TNToNItemMapOptions::AfterItem(int /*index*/) { destColumns_->AfterItem(); }

// Names are compared trimmed and lowercased, so "Orders" and " orders " collide and give false. A
// "To Be Created" entry gets the default name as in SelectItem, but only when a source set is
// present, and ResolveDestName is not applied.
bool TNToNItemMapOptions::DestinationsDistinct() const {
  std::set<std::string> seen;
  for (size_t p = 0; p < items_.size(); ++p) {
    if (!items_[p].Selected) continue;
    std::string dest = destColumns_->DestNameAt(static_cast<int>(p));
    if (SameTextNoCase(dest, "To Be Created") && sourceSet_ != nullptr) {
      dest = sourceSet_->DefaultDestName(items_[p].SourceName);
    }
    if (!seen.insert(ToLowerAscii(Trim(dest))).second) return false;
  }
  return true;
}

}  // namespace velmora
