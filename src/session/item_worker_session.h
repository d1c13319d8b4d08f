#pragma once

// ConvertItemWorker: an item worker's copy of a conversion session, with a source
// connection and a MongoDB connection of its own (opened with the settings of the
// process-wide ones). While a thread has entered it, the readers and writers that
// the copy makes, and the dictionaries it asks, use these connections.

#include <memory>

#include "engine/session_executor.h"

namespace velmora {

class TDBConvertObjectFactory;
class TDBObjectFactory;
class TMongoConvertObjectFactory;
class TMongoObjectFactory;
class TTaskSession;

class ConvertItemWorker : public ItemWorkerSession {
 public:
  // Opens the connections and copies `session` (its option groups as it would save
  // them). Raises the connections' errors.
  explicit ConvertItemWorker(const TTaskSession& session);
  ~ConvertItemWorker() override;

  ExecutableSession& Session() override { return *executable_; }
  void Enter() override;
  void Leave() override;

 private:
  std::unique_ptr<TDBObjectFactory> source_;
  std::unique_ptr<TDBConvertObjectFactory> sourceConvert_;
  std::unique_ptr<TMongoObjectFactory> mongo_;
  std::unique_ptr<TMongoConvertObjectFactory> mongoConvert_;
  std::unique_ptr<TTaskSession> session_;
  ExecutableSession* executable_ = nullptr;
};

}  // namespace velmora
