#pragma once

// TDBConvertObjectFactory: makes source readers and date parsers on the shared
// source connection.

#include <memory>
#include <string>

namespace velmora {

class TDBConnection;
class TDateFormatParser;
class TSqlDBReader;

class TDBConvertObjectFactory {
 public:
  // The connection is shared (not owned).
  void SetConnection(TDBConnection& connection) { connection_ = &connection; }
  TDBConnection* Connection() const { return connection_; }

  // A reader on the connection, fetching the configured "ReadBuffer" rows per
  // block (50 when that is 0 or less or above 65535).
  std::unique_ptr<TSqlDBReader> CreateReader() const;
  // The reader of a source table (TDBFTableReader), set up as CreateReader's.
  std::unique_ptr<TSqlDBReader> CreateTableReader() const;
  // "U<T>DateFormatParser.T<T>DateFormatParser" for the type text.
  static std::unique_ptr<TDateFormatParser> CreateDateFormatParser(const std::string& typeText);

 private:
  TDBConnection* connection_ = nullptr;
};

}  // namespace velmora
