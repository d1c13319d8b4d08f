/*
 * Builds sessions and the option objects they need, and keeps one process-wide factory pointer
 * that callers read through SessionObjectFactory. CreateSession reads the convert type options a
 * session file names and rejects a file whose keys contradict each other or its extension. Without
 * such options it falls back to the extension's kind, then passes the options to NewSession.
 * NewSession makes the session through parts_, hands it this factory and the options, and applies
 * the convert type's file setting before the file is loaded. Most New... methods turn an item type
 * name, compared without case, into a parts_ constructor and throw ESessionFactoryError for any
 * other name.
 */
#include "session/session_object_factory.h"

#include <atomic>

#include "engine/outputers.h"
#include "engine/session_executor.h"
#include "platform/string_util.h"
#include "session/convert_session.h"
#include "session/db_source_options.h"
#include "session/mongo_collection_options.h"
#include "session/task_session.h"

namespace velmora {

namespace {

// Atomic so that SessionObjectFactory and SetSessionObjectFactory may run on different threads
// without a data race on the pointer; the factory it points to is not owned here and not guarded.
std::atomic<TConvertSessionObjectFactory*> g_sessionObjectFactory{nullptr};

// [[noreturn]] lets the New... methods end on a call to this without a return statement after it;
// the message carries type and role, e.g. "X/SourceOptions".
[[noreturn]] void NoSourceClass(const std::string& type, const std::string& role) {
  throw ESessionFactoryError(
      "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: " + type + "/" + role);
}

[[noreturn]] void NoDestClass(const std::string& type, const std::string& role) {
  throw ESessionFactoryError("TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: " +
                             type + "/" + role);
}

// The "_Origin" forms pick the same options class as the plain names; with EqualsIgnoreCase,
// "table" and "TABLE_ORIGIN" both match.
bool IsTableType(const std::string& type) {
  return EqualsIgnoreCase(type, "Table") || EqualsIgnoreCase(type, "Table_Origin");
}

bool IsQueryType(const std::string& type) {
  return EqualsIgnoreCase(type, "Query") || EqualsIgnoreCase(type, "Query_Origin");
}

bool IsCollectionType(const std::string& type) { return EqualsIgnoreCase(type, "MongoCollection"); }

}  // namespace

TConvertSessionObjectFactory* SessionObjectFactory() { return g_sessionObjectFactory.load(); }
// Replacing the pointer neither deletes the previous factory nor takes ownership of the new one.
void SetSessionObjectFactory(TConvertSessionObjectFactory* factory) { g_sessionObjectFactory.store(factory); }

// Each part is a lambda that makes a fresh default object on every call; Parts() lets a caller
// swap any of them after construction, and later calls then get the replacement.
TConvertSessionObjectFactory::TConvertSessionObjectFactory() {
  parts_.Session = [] { return std::make_unique<TConvertSession>(); };
  parts_.TableSource = [] { return std::make_unique<TTableSourceOptions>(); };
  parts_.QuerySource = [] { return std::make_unique<TQuerySourceOptions>(); };
  parts_.CollectionDest = [] { return std::make_unique<TMongoCollectionDestOptions>(); };
  parts_.CollectionsContain = [] { return std::make_unique<TMongoCollectionsContainOptions>(); };
  parts_.CollectionColumns = [] { return std::make_unique<TMongoCollectionItemMapDestColumnOptions>(); };
}

TConvertSessionObjectFactory::~TConvertSessionObjectFactory() = default;

// The extension keeps its leading point and is compared exactly, so ".X" and ".x" are different
// extensions here.
bool TConvertSessionObjectFactory::IsSessionFile(const std::filesystem::path& fileName) const {
  const std::string ext = fileName.extension().string();
  for (const ConvertKindTraits& traits : kConvertKinds)
    if (ext == traits.Extension) return true;
  return false;
}

std::unique_ptr<TTaskSession> TConvertSessionObjectFactory::CreateSession(const std::filesystem::path& fileName) {
  // Empty when the extension belongs to no kind; the checks below then skip the extension
  // comparison.
  const std::string byExtension = ConvertTypeOfExtension(fileName.extension().string());
  // A null result means the file names no convert type options, and the extension's kind decides
  // below.
  std::unique_ptr<TConvertTypeOptions> options = TConvertTypeOptions::FromSessionFile(fileName);
  if (options) {
    // A file whose keys contradict each other or its extension would run as
    // something else than it says (and fail on a key that does not fit).
    std::string contradiction = options->Contradiction();
    // The extension is compared only when Contradiction found nothing and both types are known, so
    // a file without a ConvertType, or with an unknown extension, passes this check.
    if (contradiction.empty() && !options->ConvertType.empty() && !byExtension.empty() &&
        !EqualsIgnoreCase(options->ConvertType, byExtension)) {
      contradiction = "\"ConvertType\" " + options->ConvertType + " contradicts the extension " +
                      fileName.extension().string() + " (" + byExtension + ")";
    }
    if (!contradiction.empty()) {
      throw ESessionFactoryError("Session file " + fileName.string() + ": " + contradiction + ".");
    }
  }
  // NewSession turns a null result into default options, so an unknown extension still yields a
  // session.
  if (!options) options = TConvertTypeOptions::FromConvertType(byExtension);
  // The session gets its option groups from the convert type before LoadFromFile, so loading fills
  // the groups that type decided.
  std::unique_ptr<TTaskSession> session = NewSession(std::move(options));
  session->LoadFromFile(fileName);
  return session;
}

std::unique_ptr<TConvertSessionExecutor> TConvertSessionObjectFactory::CreateSessionExecutor() const {
  return std::make_unique<TConvertSessionExecutor>();
}

std::unique_ptr<TOutputer> TConvertSessionObjectFactory::CreateOutputer(const std::string& /*sessionFile*/,
                                                                        const std::string& logFile) const {
  return std::make_unique<TLogConvertOutputer>(logFile);
}

std::unique_ptr<TTaskSession> TConvertSessionObjectFactory::NewSession(std::unique_ptr<TConvertTypeOptions> options) {
  // A null argument becomes default TConvertTypeOptions, so the dereferences below always have an
  // object.
  if (!options) options = std::make_unique<TConvertTypeOptions>();
  // Copied first because the options are moved into the session on the next lines and can't be
  // read afterwards.
  const std::string convertType = options->ConvertType;
  std::unique_ptr<TTaskSession> session = parts_.Session();
  // The session receives this factory, so it can create its option objects through the New...
  // methods.
  session->Initialize(*this, std::move(options));
  session->ApplyFileSetting(GetFileSetting(convertType));
  return session;
}

std::unique_ptr<TTaskSession> TConvertSessionObjectFactory::NewSession(ConvertKind kind) {
  return NewSession(TConvertTypeOptions::FromConvertType(TraitsOf(kind).ConvertType));
}

std::unique_ptr<TSourceOptions> TConvertSessionObjectFactory::NewSourceOptions(const std::string& sourceType) const {
  // Table forms are tested before query forms; any other name throws.
  if (IsTableType(sourceType)) return parts_.TableSource();
  if (IsQueryType(sourceType)) return parts_.QuerySource();
  NoSourceClass(sourceType, "SourceOptions");
}

std::unique_ptr<TSchemaChoiceOptions> TConvertSessionObjectFactory::NewSourceSetChoiceOptions(
    const std::string& sourceType) const {
  // Only "Table" in any case is accepted; "Table_Origin" and the query types throw here, unlike
  // NewSourceOptions.
  if (EqualsIgnoreCase(sourceType, "Table")) return std::make_unique<TSchemaChoiceOptions>();
  NoSourceClass(sourceType, "SourceSetChoiceOptions");
}

std::unique_ptr<TDestOptions> TConvertSessionObjectFactory::NewDestOptions(const std::string& destType) const {
  if (IsCollectionType(destType)) return parts_.CollectionDest();
  NoDestClass(destType, "DestOptions");
}

std::unique_ptr<TDestSetContainOptions> TConvertSessionObjectFactory::NewDestSetContainOptions(
    const std::string& destType) const {
  if (IsCollectionType(destType)) return parts_.CollectionsContain();
  NoDestClass(destType, "DestSetContainOptions");
}

// Not routed through parts_, so this class can't be swapped by replacing a part.
std::unique_ptr<TItemMapSourceColumnOptions> TConvertSessionObjectFactory::NewItemMapSourceColumnOptions() const {
  return std::make_unique<TTableItemMapSourceColumnOptions>();
}

std::unique_ptr<TItemMapDestColumnOptions> TConvertSessionObjectFactory::NewItemMapDestColumnOptions() const {
  return parts_.CollectionColumns();
}

TSessionFileSetting TConvertSessionObjectFactory::GetFileSetting(const std::string& convertType) const {
  const std::optional<ConvertKind> kind = KindOfConvertType(convertType);
  // A convert type of no kind gives a default-constructed TSessionFileSetting.
  return kind ? TraitsOf(*kind).FileSetting() : TSessionFileSetting{};
}

std::string TConvertSessionObjectFactory::ConvertTypeOfExtension(const std::string& extension) const {
  const std::optional<ConvertKind> kind = KindOfExtension(extension);
  return kind ? TraitsOf(*kind).ConvertType : std::string();
}

}  // namespace velmora
