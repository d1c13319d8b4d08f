#include "session/session_object_factory.h"

#include <algorithm>
#include <atomic>

#include "engine/outputers.h"
#include "engine/session_executor.h"
#include "platform/string_util.h"
#include "session/task_session.h"

namespace velmora {

namespace {

std::atomic<TConvertSessionObjectFactory*> g_sessionObjectFactory{nullptr};

const std::string kFactoryName = "TConvertSessionObjectFactory.";

const std::string* FindClass(const TConvertSessionObjectFactory::TypeClassList& list, const std::string& type) {
  for (const auto& [t, name] : list)
    if (EqualsIgnoreCase(t, type)) return &name;
  return nullptr;
}

std::string TypeClass(const TConvertSessionObjectFactory::ClassTable& table, const std::string& type,
                      const std::string& role, const std::string& operation, const std::string& typeWord) {
  const auto it = table.find(role);
  if (it == table.end())
    throw ESessionFactoryError(kFactoryName + operation + " TryGetValue False Error " + typeWord +
                               "/ClassType: " + type + "/" + role);
  const std::string lookup = (EqualsIgnoreCase(type, "Csv") || EqualsIgnoreCase(type, "Tsv")) ? "Txt" : type;
  const std::string* name = FindClass(it->second, lookup);
  if (name == nullptr || name->empty())
    throw ESessionFactoryError(kFactoryName + operation + " Result Empty Error " + typeWord + "/ClassType: " + type +
                               "/" + role);
  return *name;
}

TClassChoice Registered(const std::string& className, const std::string& forType) {
  const std::string full = "T" + className;
  return {full, TRttiUtil::QualifiedName(full), forType, false};
}

TClassChoice Wrapper(const std::string& className, const std::string& forType) {
  return {className, TRttiUtil::QualifiedName(className), forType, true};
}

}  // namespace

TConvertSessionObjectFactory* SessionObjectFactory() { return g_sessionObjectFactory.load(); }
void SetSessionObjectFactory(TConvertSessionObjectFactory* factory) { g_sessionObjectFactory.store(factory); }

void TConvertSessionObjectFactory::RegisterAll() {
  RegisterExtensions();
  RegisterSessionFileSettings();
  RegisterFormClasses();
  RegisterClassNames();
}

void TConvertSessionObjectFactory::AddExtension(const std::string& extension, const std::string& convertType) {
  for (auto& entry : extensionMap_) {
    if (EqualsIgnoreCase(entry.first, extension)) {
      entry.second = convertType;
      return;
    }
  }
  extensionMap_.emplace_back(extension, convertType);
}

void TConvertSessionObjectFactory::AddFileSetting(const std::string& convertType, const TSessionFileSetting& setting) {
  for (auto& entry : fileSettings_) {
    if (entry.first == convertType) {
      entry.second = setting;
      return;
    }
  }
  fileSettings_.emplace_back(convertType, setting);
}

void TConvertSessionObjectFactory::AddSourceClassName(const std::string& role, const std::string& type,
                                                      const std::string& className) {
  sourceClassNames_[role].emplace_back(type, className);
}

void TConvertSessionObjectFactory::AddDestClassName(const std::string& role, const std::string& type,
                                                    const std::string& className) {
  destClassNames_[role].emplace_back(type, className);
}

bool TConvertSessionObjectFactory::IsSessionFile(const std::filesystem::path& fileName) const {
  const std::string ext = fileName.extension().string();
  if (ext.empty()) return false;
  return std::any_of(extensionMap_.begin(), extensionMap_.end(),
                     [&](const auto& entry) { return entry.first == ext; });
}

std::unique_ptr<TTaskSession> TConvertSessionObjectFactory::CreateSession(const std::filesystem::path& fileName) {
  const std::string byExtension = ConvertTypeOfExtension(fileName.extension().string());
  std::unique_ptr<TConvertTypeOptions> options = TConvertTypeOptions::FromSessionFile(fileName);
  if (options) {
    // A file whose keys contradict each other or its extension would run as
    // something else than it says (and fail on a key that does not fit).
    std::string contradiction = options->Contradiction();
    if (contradiction.empty() && !options->ConvertType.empty() && !byExtension.empty() &&
        !EqualsIgnoreCase(options->ConvertType, byExtension)) {
      contradiction = "\"ConvertType\" " + options->ConvertType + " contradicts the extension " +
                      fileName.extension().string() + " (" + byExtension + ")";
    }
    if (!contradiction.empty()) {
      throw ESessionFactoryError("Session file " + fileName.string() + ": " + contradiction + ".");
    }
  }
  if (!options) options = TConvertTypeOptions::FromConvertType(byExtension);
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
  const std::string convertType = options ? options->ConvertType : std::string();
  if (!options) options = std::make_unique<TConvertTypeOptions>();
  auto session = TRttiUtil::CreateObject<TTaskSession>(TRttiUtil::QualifiedName("TConvertSession"));
  session->Initialize(*this, std::move(options));
  session->ApplyFileSetting(GetFileSetting(convertType));
  return session;
}

std::string TConvertSessionObjectFactory::GetSourceTypeClass(const std::string& type, const std::string& role) const {
  return TypeClass(sourceClassNames_, type, role, "GetSourceTypeClass", "SourceType");
}

std::string TConvertSessionObjectFactory::GetDestTypeClass(const std::string& type, const std::string& role) const {
  return TypeClass(destClassNames_, type, role, "GetDestTypeClass", "DestType");
}

TClassChoice TConvertSessionObjectFactory::SourceClassChoice(const std::string& sourceType,
                                                             const std::string& role) const {
  const std::string name = GetSourceTypeClass(sourceType, role);
  if (role == "SourceUIPackage" && name == "ShowDataSourceUIPackage")
    return Wrapper("TShowDataSourceUIPackage", sourceType + "_Origin");
  if (role == "SourceController" && name == "ShowDataSourceController")
    return Wrapper("TShowDataSourceController", sourceType + "_Origin");
  return Registered(name, sourceType);
}

TClassChoice TConvertSessionObjectFactory::DestClassChoice(const std::string& destType, const std::string& role) const {
  const std::string name = GetDestTypeClass(destType, role);
  static const std::pair<const char*, const char*> kWrappers[] = {
      {"DestUIPackage", "FileDestUIPackage"},
      {"DestOptions", "FileDestOptions"},
      {"DestController", "FileDestController"},
      {"DestSetContainUIPackage", "FolderContainUIPackage"},
      {"DestSetContainOptions", "FolderContainOptions"},
      {"DestSetContainController", "FolderContainController"},
  };
  for (const auto& [r, wrapped] : kWrappers)
    if (role == r && name == wrapped) return Wrapper("T" + name, destType);
  return Registered(name, destType);
}

TKindChoice TConvertSessionObjectFactory::KindError(const std::string& operation,
                                                    const TConvertTypeOptions& options) const {
  throw ESessionFactoryError(kFactoryName + operation + " Error ConvertTypeOptions: " + options.ToText());
}

TKindChoice TConvertSessionObjectFactory::ChooseByKind(const std::string& operation,
                                                       const TConvertTypeOptions& options) const {
  const TConvertKind kind = options.Kind();
  const std::string& s = options.SourceType;
  const std::string& d = options.DestType;
  const std::string s1 = ItemTypeOf(s);
  const std::string d1 = ItemTypeOf(d);
  const bool one = kind == TConvertKind::OneToOne;
  const bool nTo1 = kind == TConvertKind::ManyToOne;
  const bool nToN = kind == TConvertKind::ManyToMany;
  const std::string setType = nTo1 ? "SetTypeNTo1" : "SetTypeNToN";

  if (operation == "NewItemMapController") {
    if (nToN) return {"TNToNItemMapController", "", "", true};
    if (one || nTo1) return {"TNullItemMapController", "", "", false};
    return {};
  }
  if (operation == "NewFieldMapController") return NewFieldMapController(options);
  if (kind == TConvertKind::None) return KindError(operation, options);

  if (operation == "NewSourceAreaUIPackage") {
    if (one) {
      const TClassChoice choice = SourceClassChoice(s, "SourceUIPackage");
      return {choice.ClassName, choice.ForType, "", false};
    }
    return {"TNItemSourceSetUIPackage", s1, setType, false};
  }
  if (operation == "NewDestAreaUIPackage") {
    if (nToN) return {"TNItemDestSetUIPackage", d1, "", false};
    const TClassChoice choice = DestClassChoice(d, "DestUIPackage");
    return {choice.ClassName, choice.ForType, "", false};
  }
  if (operation == "NewSourceSetOptions") {
    if (one) return {"T1ItemSourceSetOptions", s, "", false};
    return {"TNItemSourceSetOptions", s1, setType, false};
  }
  if (operation == "NewDestSetOptions") {
    if (nToN) return {"TNItemDestSetOptions", d1, "", false};
    return {"T1ItemDestSetOptions", d, "", false};
  }
  if (operation == "NewSourceSetController") {
    if (one) return {"T1ItemSourceSetController", s, "", false};
    return {"TNItemSourceSetController", s1, setType, false};
  }
  if (operation == "NewDestSetController") {
    if (nToN) return {"TNItemDestSetController", d1, "", false};
    return {"T1ItemDestSetController", d, "", false};
  }
  if (operation == "NewExecuteUIPackage")
    return {one ? "TConvertExecuteUIPackage" : "TNItemConvertExecuteUIPackage", "", "", false};
  if (operation == "NewExcuteController")
    return {one ? "TConvertSessionExecuteController" : "TNItemConvertSessionExecuteController", "", "", false};
  if (operation == "NewItemMapUIPackage") return {nToN ? "TItemMapUIPackage" : "TNullItemMapUIPackage", "", "", false};
  if (operation == "NewItemMapOptions") {
    if (one) return {"T1To1ItemMapOptions", "", "", false};
    if (nTo1) return {"TNTo1ItemMapOptions", "", "", false};
    return {"TNToNItemMapOptions", "", "", true};
  }
  if (operation == "NewConvertUIPackage")
    return {nToN ? "TBatchConvertUIPackage" : "TConvertUIPackage", "", "", true};
  throw ESessionFactoryError(kFactoryName + operation + " Error ConvertTypeOptions: " + options.ToText());
}

TKindChoice TConvertSessionObjectFactory::NewFieldMapController(const TConvertTypeOptions& options) const {
  if (options.DestType == "MongoCollectionSet" || options.DestType == "TableSet")
    return {"TNullFieldMapController", "", "", false};
  return KindError("NewFieldMapController", options);
}

std::string TConvertSessionObjectFactory::PreviewUIPackageClass(const std::string& destType) const {
  return destType == "Table" ? "TGridPreviewUIPackage" : "TPartUIPackage";
}

std::string TConvertSessionObjectFactory::PreviewControllerClass(const std::string& destType) const {
  return destType == "Table" ? "TGridPreviewController" : "TNullPreviewController";
}

std::string TConvertSessionObjectFactory::FieldMapUIPackageClass(const std::string& destType) const {
  return (destType == "MongoCollectionSet" || destType == "TableSet") ? "TPartUIPackage" : "TFieldMapUIPackage";
}

std::string TConvertSessionObjectFactory::NewWizardDialog(const std::string& itemType,
                                                          const std::string& dialogType) const {
  if (dialogType == "Summary") return itemType == "Table" ? "TPreviewSummaryDlg" : "TSimpleSummaryDlg";
  if (dialogType == "Convert") return IsSetType(itemType) ? "TOutputAllDlg" : "TOutputDlg";
  throw ESessionFactoryError("Error ItemType/DlgType: " + itemType + "/" + dialogType);
}

TSessionFileSetting TConvertSessionObjectFactory::GetFileSetting(const std::string& convertType) const {
  for (const auto& [type, setting] : fileSettings_)
    if (type == convertType) return setting;
  return {};
}

std::string TConvertSessionObjectFactory::ConvertTypeOfExtension(const std::string& extension) const {
  for (const auto& [ext, type] : extensionMap_)
    if (EqualsIgnoreCase(ext, extension)) return type;
  return {};
}

bool TConvertSessionObjectFactory::IsFileType(const std::string& itemType) const {
  static const char* kFileTypes[] = {"Txt", "Csv", "Tsv", "Ini", "Excel", "Xml", "Json", "Rdf"};
  return std::any_of(std::begin(kFileTypes), std::end(kFileTypes), [&](const char* t) { return itemType == t; });
}

std::string TConvertSessionObjectFactory::ItemSetNoun(const std::string& sourceType) const {
  if (sourceType == "TableSet") return "tables";
  if (sourceType == "MongoCollectionSet") return "collections";
  return "files";
}

}  // namespace velmora
