#pragma once

// What a load into one collection is asked to do: the settings the collection writer's
// parts share (its field typer and its batch pipeline read them as they stand).

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// "Append" adds documents; "Replace" empties the collection first; "Upsert" and "Merge"
// (keyed loads) find the document with the row's key and replace it or set the row's
// fields on it, inserting it when there is none.
enum class TLoadType { Append, Replace, Upsert, Merge };

// The load type named by `text`, without regard to case; any other text appends.
TLoadType ParseLoadType(std::string_view text);
inline bool IsKeyedLoad(TLoadType type) { return type == TLoadType::Upsert || type == TLoadType::Merge; }

struct TMongoWriteSettings {
  static constexpr int kDefaultBatchSize = 1000;
  static constexpr int kDefaultBatchesInFlight = 4;

  // The load type as given (named in messages) and as parsed.
  void SetLoadType(std::string text) {
    loadType_ = ParseLoadType(text);
    loadTypeText_ = std::move(text);
  }
  const std::string& LoadTypeText() const { return loadTypeText_; }
  TLoadType LoadType() const { return loadType_; }
  bool IsKeyed() const { return IsKeyedLoad(loadType_); }

  std::string Collection;
  // The fields that identify a document for a keyed load (destination names); empty: the
  // fields of the source table's primary key.
  std::vector<std::string> KeyFields;
  int BatchSize = kDefaultBatchSize;
  // Connections batches are sent over: the given one and InsertWorkers - 1 copies of it.
  int InsertWorkers = 1;
  // Batches sent and not yet answered, per connection; 0 answers each batch before Write
  // returns.
  int BatchesInFlight = kDefaultBatchesInFlight;
  bool UseSourceTypes = true;
  // Every row is typed as a run would type it and nothing is sent.
  bool DryRun = false;

 private:
  std::string loadTypeText_;
  TLoadType loadType_ = TLoadType::Append;
};

}  // namespace velmora
