/*
 * Makes TMongoWriter objects on the factory's connection, copying its dry-run flag into each, and
 * holds the factory pointers the process and each thread publish.
 */
#include "engine/mongo_convert_object_factory.h"

#include <atomic>

#include "engine/mongo_writer.h"

namespace velmora {

namespace {
std::atomic<TMongoConvertObjectFactory*> g_factory{nullptr};
thread_local TMongoConvertObjectFactory* t_factory = nullptr;
}  // namespace

std::unique_ptr<TMongoWriter> TMongoConvertObjectFactory::CreateWriter() const {
  auto writer = std::make_unique<TMongoWriter>(connection_);
  writer->DryRun = dryRun_;
  return writer;
}

TMongoConvertObjectFactory* MongoConvertObjectFactory() {
  // A thread's own factory wins; when it is nullptr the process-wide one is returned, which may
  // itself be nullptr.
  return t_factory != nullptr ? t_factory : g_factory.load();
}
void SetMongoConvertObjectFactory(TMongoConvertObjectFactory* factory) { g_factory.store(factory); }
void SetThreadMongoConvertObjectFactory(TMongoConvertObjectFactory* factory) { t_factory = factory; }

}  // namespace velmora
