#pragma once

// The session object factory: the one place that turns a convert kind, or a
// session file, into a session with its option groups. What follows from a
// kind (extension, file setting, ...) is read from the table of
// session/convert_kind.h.
//
// A session file may name source and destination types of its own; the
// option objects of such types are made by NewSourceOptions and the other
// New... operations, which fail for a type this program has no options for
// with the messages
//   "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: " + type + "/" + role
//   "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: " + type + "/" + role
// (role "SourceOptions", "SourceSetChoiceOptions", "DestOptions" or
// "DestSetContainOptions"), and a pair of types of no shape fails with
// "TConvertSessionObjectFactory.<operation> Error ConvertTypeOptions: " + ToText().

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "session/convert_kind.h"
#include "session/convert_type_options.h"
#include "session/session_file_setting.h"

namespace velmora {

class TTaskSession;
class TConvertSessionExecutor;
class TOutputer;
class TSourceOptions;
class TSchemaChoiceOptions;
class TDestOptions;
class TDestSetContainOptions;
class TItemMapSourceColumnOptions;
class TItemMapDestColumnOptions;

// Failures of the factory's lookups, with their fixed messages.
class ESessionFactoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the factory makes the parts of a session whose class depends on the
// side: the product's classes by default; tests put stand-ins here.
struct TSessionParts {
  std::function<std::unique_ptr<TTaskSession>()> Session;            // TConvertSession
  std::function<std::unique_ptr<TSourceOptions>()> TableSource;      // TTableSourceOptions
  std::function<std::unique_ptr<TSourceOptions>()> QuerySource;      // TQuerySourceOptions
  std::function<std::unique_ptr<TDestOptions>()> CollectionDest;     // TMongoCollectionDestOptions
  std::function<std::unique_ptr<TDestSetContainOptions>()> CollectionsContain;  // TMongoCollectionsContainOptions
  // TMongoCollectionItemMapDestColumnOptions
  std::function<std::unique_ptr<TItemMapDestColumnOptions>()> CollectionColumns;
};

class TConvertSessionObjectFactory {
 public:
  TConvertSessionObjectFactory();
  ~TConvertSessionObjectFactory();
  TConvertSessionObjectFactory(const TConvertSessionObjectFactory&) = delete;
  TConvertSessionObjectFactory& operator=(const TConvertSessionObjectFactory&) = delete;

  // True when the file's extension (with its point, case-sensitive) is one of
  // the four kinds' extensions.
  bool IsSessionFile(const std::filesystem::path& fileName) const;
  // The session of the file's convert type, loaded from the file: the types
  // the file names, else those of its extension's kind.
  std::unique_ptr<TTaskSession> CreateSession(const std::filesystem::path& fileName);
  // A new session executor (TConvertSessionExecutor).
  std::unique_ptr<TConvertSessionExecutor> CreateSessionExecutor() const;
  // A new outputer writing the run to the log file (TLogConvertOutputer);
  // the session file name is not used.
  std::unique_ptr<TOutputer> CreateOutputer(const std::string& sessionFile, const std::string& logFile) const;

  // A new empty session of those types, with the file setting of its convert type.
  std::unique_ptr<TTaskSession> NewSession(std::unique_ptr<TConvertTypeOptions> options);
  // A new empty session of a kind.
  std::unique_ptr<TTaskSession> NewSession(ConvertKind kind);

  // The option objects of an item type (compared without regard to case:
  // "Table", "Query" and their "_Origin" forms; "MongoCollection").
  std::unique_ptr<TSourceOptions> NewSourceOptions(const std::string& sourceType) const;
  std::unique_ptr<TSchemaChoiceOptions> NewSourceSetChoiceOptions(const std::string& sourceType) const;
  std::unique_ptr<TDestOptions> NewDestOptions(const std::string& destType) const;
  std::unique_ptr<TDestSetContainOptions> NewDestSetContainOptions(const std::string& destType) const;
  // The column options of the many-to-many item map.
  std::unique_ptr<TItemMapSourceColumnOptions> NewItemMapSourceColumnOptions() const;
  std::unique_ptr<TItemMapDestColumnOptions> NewItemMapDestColumnOptions() const;

  // The file setting of a convert type (compared exactly), or an empty record.
  TSessionFileSetting GetFileSetting(const std::string& convertType) const;
  // The convert type of an extension with its point (any letter case), or empty.
  std::string ConvertTypeOfExtension(const std::string& extension) const;

  TSessionParts& Parts() { return parts_; }

 private:
  TSessionParts parts_;
};

// The process-wide session object factory, published by the application
// object (not owned here); nullptr when none exists.
TConvertSessionObjectFactory* SessionObjectFactory();
void SetSessionObjectFactory(TConvertSessionObjectFactory* factory);

}  // namespace velmora
