#pragma once

// TMongoConvertObjectFactory: makes collection writers on the shared MongoDB connection.

#include <memory>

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

  std::unique_ptr<TMongoWriter> CreateWriter() const;

 private:
  TMongoConnection* connection_ = nullptr;
  bool dryRun_ = false;
};

// The process-wide factory (not owned); nullptr when none is published.
TMongoConvertObjectFactory* MongoConvertObjectFactory();
void SetMongoConvertObjectFactory(TMongoConvertObjectFactory* factory);

}  // namespace velmora
