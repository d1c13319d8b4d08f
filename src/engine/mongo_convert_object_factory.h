#pragma once

// TMongoConvertObjectFactory: makes collection writers on the shared MongoDB connection.

#include <memory>
#include <optional>

namespace velmora {

class TMongoConnection;
class TMongoWriter;

class TMongoConvertObjectFactory {
 public:
  // The connection is shared (not owned).
  void SetConnection(TMongoConnection& connection) { connection_ = &connection; }
  TMongoConnection* Connection() const { return connection_; }

  // Writers made while set send nothing: a dry run.
  void SetDryRun(bool on) { dryRun_ = on; }
  bool DryRun() const { return dryRun_; }

  // Connections each writer sends its batches over, when the run says so (it then wins
  // over the session's "InsertWorkers").
  void SetInsertWorkers(std::optional<int> workers) { insertWorkers_ = workers; }
  std::optional<int> InsertWorkers() const { return insertWorkers_; }

  std::unique_ptr<TMongoWriter> CreateWriter() const;

 private:
  TMongoConnection* connection_ = nullptr;
  bool dryRun_ = false;
  std::optional<int> insertWorkers_;
};

// The process-wide factory (not owned); nullptr when none is published. A thread
// that converts an item of its own (an item worker) may use a factory of its own
// instead: SetThreadMongoConvertObjectFactory (nullptr: the process-wide one again).
TMongoConvertObjectFactory* MongoConvertObjectFactory();
void SetMongoConvertObjectFactory(TMongoConvertObjectFactory* factory);
void SetThreadMongoConvertObjectFactory(TMongoConvertObjectFactory* factory);

}  // namespace velmora
