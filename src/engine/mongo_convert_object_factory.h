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

  std::unique_ptr<TMongoWriter> CreateWriter() const;

 private:
  TMongoConnection* connection_ = nullptr;
};

// The process-wide factory (not owned); nullptr when none is published.
TMongoConvertObjectFactory* MongoConvertObjectFactory();
void SetMongoConvertObjectFactory(TMongoConvertObjectFactory* factory);

}  // namespace velmora
