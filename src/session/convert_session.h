#pragma once

// TConvertSession: one conversion as the user configured it: a convert type
// and six option groups, saved in this order into the session file's section:
//   ConvertTypeOptions, SourceSetOptions, DestSetOptions, ItemMapOptions,
//   RowsSelectOptions, MiscOptions.
// The executor runs it item by item; before each item ConfigOne points the
// session's one TConvertItem at the item's option groups.
//
// The option objects of the source and destination types are made by the
// session object factory (NewSourceOptions ...); a type this program has no
// options for fails there with the factory's message.

#include <memory>
#include <string>
#include <vector>

#include "engine/convert_item.h"
#include "engine/session_executor.h"
#include "session/dest_options.h"
#include "session/item_map_options.h"
#include "session/rows_misc_options.h"
#include "session/source_set_options.h"
#include "session/task_session.h"

namespace velmora {

class TConvertSession : public TTaskSession, public ExecutableSession {
 public:
  TConvertSession();
  ~TConvertSession() override;

  // TTaskSession
  void Initialize(TConvertSessionObjectFactory& factory, std::unique_ptr<TConvertTypeOptions> options) override;
  // Same number of groups, each equal to its counterpart, in order.
  bool Equals(const TTaskSession& other) const override;
  bool IsBlank() const override;
  std::unique_ptr<TTaskSession> NewEmpty() const override;
  std::string Description() const override;
  std::vector<TDataConvertModel*> Models() const override;
  TConvertTypeOptions& TypeOptions() const override { return *typeOptions_; }

  // ExecutableSession
  int ItemCount() override;
  // Selects the item in the item map, logs every group's description and
  // binds the convert item to the item's options.
  void ConfigOne(int index) override;
  std::string SourceText() override;
  TConvertItem& ConvertItem() override { return convertItem_; }
  void AfterConvertOne(int index) override;
  std::string ItemNoun() override;
  std::string ItemTableName() override;
  std::string ItemDestName() override;
  void DumpRecent() override;
  // A many-to-many session whose items name different collections.
  bool ItemsRunApart() override;
  std::unique_ptr<ItemWorkerSession> NewItemWorker() override;
  int ItemWorkers() override { return misc_->ItemWorkers; }

  bool CanConvertItem() { return convertItem_.CanConvert(); }
  std::string SourceDescription() const;
  std::string DestDescription() const;

  TConvertTypeOptions& ConvertTypeOptions() { return *typeOptions_; }
  TSourceSetOptions& SourceSetOptions() { return *sourceSet_; }
  TDestSetOptions& DestSetOptions() { return *destSet_; }
  TItemMapOptions& ItemMapOptions() { return *itemMap_; }
  TConvertRowsSelectOptions& RowsSelectOptions() { return *rowsSelect_; }
  TConvertMiscOptions& MiscOptions() { return *misc_; }

 private:
  TConvertSessionObjectFactory* factory_ = nullptr;
  std::unique_ptr<TConvertTypeOptions> typeOptions_;
  std::unique_ptr<TSourceSetOptions> sourceSet_;
  std::unique_ptr<TDestSetOptions> destSet_;
  std::unique_ptr<TItemMapOptions> itemMap_;
  std::unique_ptr<TConvertRowsSelectOptions> rowsSelect_;
  std::unique_ptr<TConvertMiscOptions> misc_;
  TConvertItem convertItem_;
};

}  // namespace velmora
