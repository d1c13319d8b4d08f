#pragma once

// TSourceToMongo: a database source and a MongoDB destination. It owns the
// four object factories and publishes them process-wide:
//   DBObjectFactory            source logon, dictionary, SQL executor
//   MongoObjectFactory         MongoDB logon, connection, dictionary
//   DBConvertObjectFactory     source readers on the source connection
//   MongoConvertObjectFactory  collection writers on the MongoDB connection
// A slot stays empty while this build has no such factory; the command line
// then skips that logon.

#include <functional>
#include <memory>
#include <string>

#include "app/convert_app.h"

namespace velmora {

class TDBObjectFactory;
class TMongoObjectFactory;
class TDBConvertObjectFactory;
class TMongoConvertObjectFactory;

class TSourceToMongo : public TConvertApp {
 public:
  ~TSourceToMongo() override;

  // The singleton typed as TSourceToMongo; raises "TSourceToMongo not create."
  static TSourceToMongo& GetSourceToMongo();

  // Maps "My" to "Mysql", "Ora" to "Oracle", "PG" to "Postgres", "Sql" to
  // "MsSql", "Mdb" to "Access"; any other text is returned unchanged.
  static std::string SourceTypeAlias(const std::string& prefix);
  // The source database type name of this product: "Dbf".
  static std::string SourceTypeName();

  TExitCode RunCommandLine() override;
  TExitCode RunWindow() override;
  bool HasWindow() const override;
  std::string GetSystemInfo() const override;
  void CreateObjectFactories() override;
  void FreeObjectFactories() override;
  std::unique_ptr<TConvertSessionObjectFactory> CreateSessionObjectFactory() override;
  TLogonOption* GetSourceLogonOption() const override;
  TLogonOption* GetDestLogonOption() const override;

  TDBObjectFactory* DBObjectFactory() const { return dbObjectFactory_.get(); }
  TMongoObjectFactory* MongoObjectFactory() const { return mongoObjectFactory_.get(); }
  TDBConvertObjectFactory* DBConvertObjectFactory() const { return dbConvertObjectFactory_.get(); }
  TMongoConvertObjectFactory* MongoConvertObjectFactory() const { return mongoConvertObjectFactory_.get(); }

  // The window of the program, set by the window layer; without it this build
  // has no window.
  using WindowRunner = std::function<TExitCode(TSourceToMongo& app)>;
  static void SetWindowRunner(WindowRunner runner);

 protected:
  TSourceToMongo() = default;
  // The batch-file creator over the logon options of both factories.
  std::shared_ptr<TLogonBatchFileCreator> CreateLogonBatchFileCreator() override;

 private:
  std::shared_ptr<TDBObjectFactory> dbObjectFactory_;
  std::shared_ptr<TMongoObjectFactory> mongoObjectFactory_;
  std::shared_ptr<TDBConvertObjectFactory> dbConvertObjectFactory_;
  std::shared_ptr<TMongoConvertObjectFactory> mongoConvertObjectFactory_;
};

// The product: supplies the singleton.
class TVelmora : public TSourceToMongo {
 public:
  // Creates the application object on the first call (TConvertApp::Create)
  // and returns it afterwards. A failed creation raises its error; the
  // object is then gone.
  static TVelmora& GetInstance();
  // Destroys the application object (Destroy, then delete).
  static void FreeInstance();

 protected:
  TVelmora() = default;
};

}  // namespace velmora
