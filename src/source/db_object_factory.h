#pragma once

// TDBObjectFactory: the source-side objects of one database type (logon,
// dictionary, SQL executor, utility objects), made through the class registry
// by names composed from the type ("UDBFDBHelper.TDBFDBHelper").
// TScriptSqlExecutor runs statement texts on the source connection.

#include <memory>
#include <string>

#include "source/db_connection.h"

namespace velmora {

class TDBDictionary;
class TDBHelper;
class TDBLogon;
class TDBLogonOption;

class TScriptSqlExecutor {
 public:
  explicit TScriptSqlExecutor(TDBConnection& connection) : connection_(connection) {}

  // Runs every statement of the text in order; raises the message of the
  // first statement that fails. A DBF connection is reopened afterwards, so
  // that tables changed by the script are read afresh.
  bool Execute(const std::string& sql);
  TDBConnection& Connection() const { return connection_; }

 private:
  TDBConnection& connection_;
  bool success_ = false;
};

class TDBObjectFactory {
 public:
  // `databaseTypeName` is the source type text ("Dbf").
  explicit TDBObjectFactory(std::string databaseTypeName);
  virtual ~TDBObjectFactory();
  TDBObjectFactory(const TDBObjectFactory&) = delete;
  TDBObjectFactory& operator=(const TDBObjectFactory&) = delete;

  virtual const std::string& DatabaseTypeName() const { return databaseTypeName_; }
  virtual TDBDictionary& Dictionary() { return *dictionary_; }
  virtual TDBLogon& Logon() { return *logon_; }
  virtual TScriptSqlExecutor& SqlExecutor() { return *sqlExecutor_; }
  TDBConnection& Connection();

  // Class-level creators. Each raises the class registry's error for a type
  // without such a class, and "Cast Error: TObject to <expected>, Real type:
  // <class>" for a registered class of another kind.
  static std::unique_ptr<TDBConnection> CreateConnection(const std::string& typeText);
  static std::unique_ptr<TDBHelper> CreateDBHelper(const std::string& typeText);
  static std::unique_ptr<TDBLogonOption> CreateLogonOption(const std::string& typeText);
  static std::unique_ptr<TDBDictionary> CreateDictionary(const std::string& typeText);
  static std::unique_ptr<TDBLogon> CreateLogon(const std::string& typeText);

  // Makes the source-side classes of this product findable in the class
  // registry (safe to call more than once).
  static void RegisterClasses();

 private:
  std::string databaseTypeName_;
  std::unique_ptr<TDBLogon> logon_;
  std::unique_ptr<TDBDictionary> dictionary_;
  std::unique_ptr<TScriptSqlExecutor> sqlExecutor_;
};

}  // namespace velmora
