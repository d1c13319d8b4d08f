#pragma once

// TSourceToMongo: the application object. One of it drives a run of the
// program: it chooses between the command line and the window, logs, and owns
// the factories through which the rest of the program reaches the source
// database, the MongoDB server and the conversion sessions:
//   session object factory     conversion sessions of every convert type
//   DBObjectFactory            source logon, dictionary, SQL executor
//   MongoObjectFactory         MongoDB logon, connection, dictionary
//   DBConvertObjectFactory     source readers on the source connection
//   MongoConvertObjectFactory  collection writers on the MongoDB connection
// and publishes them process-wide; then the logon batch-file creator and the
// session manager. The entry creates it (GetInstance), calls Run and ends the
// process with the code Run returns (see exit_codes.h).

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/exit_codes.h"

namespace velmora {

class TConvertSessionObjectFactory;
class TDBConvertObjectFactory;
class TDBObjectFactory;
class TFileLogAppender;
class TLogonBatchFileCreator;
class TLogonOption;
class TMongoConvertObjectFactory;
class TMongoObjectFactory;
class TSessionManager;

// A refused or abandoned start, ending the process without a message.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

class TSourceToMongo {
 public:
  ~TSourceToMongo();
  TSourceToMongo(const TSourceToMongo&) = delete;
  TSourceToMongo& operator=(const TSourceToMongo&) = delete;

  // The program arguments (without the program name) and the executable's
  // path, given by the entry before the application object is created.
  static void SetCommandLine(std::vector<std::string> arguments, std::string executable);
  static const std::vector<std::string>& Arguments();

  // Creates the application object on the first call and returns it
  // afterwards. A failed creation raises its error; the object is then gone.
  static TSourceToMongo& GetInstance();
  // Destroys the application object (its factories first).
  static void FreeInstance();
  // The application object; raises "TSourceToMongo not create." when none exists.
  static TSourceToMongo& GetSourceToMongo();
  // The application object, or nullptr.
  static TSourceToMongo* Instance();

  // The executable's file name with the first ".exe" removed (case-sensitive).
  const std::string& AppName() const { return appName_; }
  static std::string AppNameOf(const std::string& executable);
  // Maps "My" to "Mysql", "Ora" to "Oracle", "PG" to "Postgres", "Sql" to
  // "MsSql", "Mdb" to "Access"; any other text is returned unchanged.
  static std::string SourceTypeAlias(const std::string& prefix);
  // The source database type name of this product: "Dbf".
  static std::string SourceTypeName();

  // True with at least one program argument.
  bool IsCommandLineMode() const;
  // Logs "Start " + AppName (Global, debug), sets ProgressStepCap to 1000,
  // then runs the command line or the window. Returns the exit code.
  TExitCode Run();
  // False when this build has no window.
  bool HasWindow() const;
  // Operating system, "System Language: ", "System Decimal Separator: ", and the
  // versions of the source and of the MongoDB server while they are connected.
  std::string GetSystemInfo() const;
  // An error that reached the window loop: logged to Global at error level,
  // reported in window mode, then the error statistics are cleared.
  void HandleException(const std::string& message);

  TConvertSessionObjectFactory* SessionObjectFactory() const { return sessionObjectFactory_.get(); }
  TSessionManager* SessionManager() const { return sessionManager_.get(); }
  TLogonBatchFileCreator* LogonBatchFileCreator() const { return logonBatchFileCreator_.get(); }
  TDBObjectFactory* DBObjectFactory() const { return dbObjectFactory_.get(); }
  TMongoObjectFactory* MongoObjectFactory() const { return mongoObjectFactory_.get(); }
  TDBConvertObjectFactory* DBConvertObjectFactory() const { return dbConvertObjectFactory_.get(); }
  TMongoConvertObjectFactory* MongoConvertObjectFactory() const { return mongoConvertObjectFactory_.get(); }
  // The logon options of the source and of the destination (nullptr while the
  // factory that holds them does not exist).
  TLogonOption* GetSourceLogonOption() const;
  TLogonOption* GetDestLogonOption() const;

  // The window of the program, set by the window layer; without it this build
  // has no window.
  using WindowRunner = std::function<TExitCode(TSourceToMongo& app)>;
  static void SetWindowRunner(WindowRunner runner);

 private:
  // Becomes the application object; refuses (EAbort) when one exists.
  TSourceToMongo();
  // The factories, in order: session object factory, the four object
  // factories, their publication, the logon batch-file creator, the session
  // manager. Destroy frees them in the order session object factory, object
  // factories, session manager, batch-file creator.
  void Create();
  void Destroy();
  void CreateObjectFactories();
  void FreeObjectFactories();
  TExitCode RunCommandLine();
  TExitCode RunWindow();
  void StartWindowLogging();
  void StopWindowLogging();

  std::string appName_;
  std::unique_ptr<TFileLogAppender> exceptionLogAppender_;
  std::unique_ptr<TConvertSessionObjectFactory> sessionObjectFactory_;
  std::unique_ptr<TSessionManager> sessionManager_;
  std::shared_ptr<TLogonBatchFileCreator> logonBatchFileCreator_;
  std::shared_ptr<TDBObjectFactory> dbObjectFactory_;
  std::shared_ptr<TMongoObjectFactory> mongoObjectFactory_;
  std::shared_ptr<TDBConvertObjectFactory> dbConvertObjectFactory_;
  std::shared_ptr<TMongoConvertObjectFactory> mongoConvertObjectFactory_;
};

}  // namespace velmora
