#pragma once

// TDBConnection: the data-access connection of the source side. It carries
// the provider name, the database (for DBF the folder of the tables), the user
// name and password, and provider options by name; opened, it answers SQL
// statements over the folder's tables (TDBQuery) and metadata requests
// ("Tables", "Columns", "IndexColumns").

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

class TDBFConnection;
class TDBFDirectCommand;
struct TDBFFieldDescription;

// A failure of the data-access layer (connection, statement, metadata).
class EDBAccessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One row of a metadata answer: column name -> value text.
using TMetadataRow = std::map<std::string, std::string>;
// Restrictions of a metadata request: "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE" ...
using TMetadataRestrictions = std::map<std::string, std::string>;

// What a conversion does with a row holding a value that the table holds but
// that cannot be read (a memo past its file, an undecodable date): "Null" stores
// the value as null (and counts it), "Refuse" sends the whole row to the
// bad-record file.
enum class TDataErrorMode { Null, Refuse };

// "Null" or "Refuse" (any letter case, blanks around ignored); raises
// EDBAccessError naming the accepted words for anything else.
TDataErrorMode DataErrorModeFromText(const std::string& text);
const char* DataErrorModeText(TDataErrorMode mode);

class TDBConnection {
 public:
  explicit TDBConnection(std::string providerName = "DBF");
  ~TDBConnection();
  TDBConnection(const TDBConnection&) = delete;
  TDBConnection& operator=(const TDBConnection&) = delete;

  const std::string& ProviderName() const { return providerName_; }
  const std::string& Database() const { return database_; }
  void SetDatabase(const std::string& database);
  const std::string& Username() const { return username_; }
  void SetUsername(const std::string& username) { username_ = username; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& password) { password_ = password; }
  // A folder on this machine has no server and no port.
  const std::string& Server() const { return server_; }
  void SetServer(const std::string& server) { server_ = server; }
  int Port() const { return port_; }
  void SetPort(int port) { port_ = port; }

  // Provider options by name ("DBFFormat", "UseUnicode", "Direct",
  // "IgnoreDataErrors", "IgnoreMetadataErrors", "IdentifierCase" ...).
  // Changing an option that steers reading closes an open connection.
  void SetProviderOption(const std::string& name, const std::string& value);
  // Not a reading option: the values are read the same way in either mode.
  TDataErrorMode DataErrors() const { return dataErrors_; }
  void SetDataErrors(TDataErrorMode mode) { dataErrors_ = mode; }
  std::string ProviderOption(const std::string& name) const;
  const std::map<std::string, std::string>& ProviderOptions() const { return options_; }

  // Takes the settings of `other` (provider options included), not its open state:
  // a further connection to the same source, for work on another thread.
  void CopySettings(const TDBConnection& other);

  // Opens the folder. Raises the provider's error ("\"<folder>\" is not a
  // valid path", an unknown option value ...).
  void Open();
  void Close();
  bool Connected() const;
  std::string ServerVersion() const { return "Direct access"; }

  // The SQL layer of the open connection; raises EDBAccessError when closed.
  TDBFConnection& Engine();

  // A new statement on the open connection (tables a statement names are
  // registered on first use). Raises EDBAccessError when closed.
  std::unique_ptr<TDBFDirectCommand> NewCommand();

  // One prepared statement of a script: the command, its text, and whether it is
  // the script's last. Returns true to take the statement over: its rows are then
  // not stepped through here, and the script ends with it.
  using ScriptStatement =
      std::function<bool(std::unique_ptr<TDBFDirectCommand>& command, const std::string& text, bool last)>;

  // Runs every statement of a script text in order (rows of a query are
  // stepped through and dropped, unless `onStatement` takes the statement
  // over); raises the first statement's error. Returns the number of
  // statements run.
  int ExecuteScript(const std::string& sql, const ScriptStatement& onStatement = nullptr);

  // Stops the statement running on the open connection; callable from any thread
  // (the statement ends with the error "interrupted"). Nothing when closed.
  void Interrupt();

  // Lists the folder again, so that "Tables" names the tables added to it since
  // the connection opened (and no longer those removed that were never read).
  // Raises EDBAccessError when closed.
  void RefreshTables();

  // The visible columns of a table as its file describes them, in field order:
  // what each holds (TColumnType, with length and decimals), nullability, default.
  // Raises EDBAccessError "Table <name> is not found" for a table the folder lacks.
  std::vector<TDBFFieldDescription> TableColumns(const std::string& table);

  // Metadata request of one kind ("Tables", "Columns", "IndexColumns",
  // "Indexes"); raises EDBAccessError for an unknown kind or a closed connection.
  // A column's "DBF_TYPE" is its type as the table declares it ("C(30)",
  // "N(10,2)", "M"), beside the SQL type of "DATA_TYPE".
  std::vector<TMetadataRow> GetMetadata(const std::string& kind,
                                        const TMetadataRestrictions& restrictions);

 private:
  std::string providerName_;
  std::string database_;
  std::string username_;
  std::string password_;
  std::string server_;
  int port_ = 0;
  std::map<std::string, std::string> options_;
  TDataErrorMode dataErrors_ = TDataErrorMode::Null;
  std::unique_ptr<TDBFConnection> engine_;
};

}  // namespace velmora
