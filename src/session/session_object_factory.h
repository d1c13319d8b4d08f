#pragma once

// The session object factory: the one place that turns a convert type, or a
// session file, into a session and into the names of the classes of each part
// of a session (options, controllers, user-interface packages).
//
// Class names are kept in two tables, SourceClassNames and DestClassNames:
// role (e.g. "SourceOptions", matched exactly) -> type (e.g. "Table", matched
// without regard to case) -> class name without its T (e.g.
// "TableSourceOptions"). The class of such a name N is created through the
// class registry under "U" + N + ".T" + N, so it exists once its module has
// registered it (RegisterSessionClasses); until then creation fails with
// "Can not find class type: " + the qualified name.
//
// Operations that choose a class by the convert kind return a TKindChoice (the
// class and the arguments it is made with) and raise
// "TConvertSessionObjectFactory.<operation> Error ConvertTypeOptions: " +
// ToText() for a convert type of no kind.

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtti_util.h"
#include "session/convert_type_options.h"
#include "session/session_file_setting.h"

namespace velmora {

class TTaskSession;
class TConvertSessionExecutor;
class TOutputer;

// Failures of the factory's lookups, with their fixed messages.
class ESessionFactoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The class an operation picked and the arguments it is made with.
struct TKindChoice {
  std::string ClassName;  // e.g. "TNItemSourceSetOptions"; empty: nothing
  std::string ItemType;   // the type argument (S, D, S1 or D1), when it takes one
  std::string SetType;    // "SetTypeNTo1" / "SetTypeNToN", when it takes one
  bool TakesOptions = false;  // made with the convert type options
  bool Empty() const { return ClassName.empty(); }
};

// The class a by-type operation creates: the registered class, or a wrapper
// that is made for another type (e.g. TShowDataSourceUIPackage for
// "Table_Origin").
struct TClassChoice {
  std::string ClassName;      // with its T
  std::string QualifiedName;  // "U...T..." of ClassName
  std::string ForType;        // the type the object is made for
  bool Wrapper = false;
};

class TSessionObjectFactory {
 public:
  virtual ~TSessionObjectFactory() = default;
  // True when the file's extension (with its point, case-sensitive) is one of
  // the registered extensions.
  virtual bool IsSessionFile(const std::filesystem::path& fileName) const = 0;
  // The session of the file's convert type, loaded from the file.
  virtual std::unique_ptr<TTaskSession> CreateSession(const std::filesystem::path& fileName) = 0;
  // A new session executor (TConvertSessionExecutor).
  virtual std::unique_ptr<TConvertSessionExecutor> CreateSessionExecutor() const = 0;
  // A new outputer writing the run to the log file (TLogConvertOutputer);
  // the session file name is not used.
  virtual std::unique_ptr<TOutputer> CreateOutputer(const std::string& sessionFile,
                                                    const std::string& logFile) const = 0;
};

class TConvertSessionObjectFactory : public TSessionObjectFactory {
 public:
  using TypeClassList = std::vector<std::pair<std::string, std::string>>;  // type -> class name
  using ClassTable = std::map<std::string, TypeClassList>;                 // role -> list

  TConvertSessionObjectFactory() = default;
  ~TConvertSessionObjectFactory() override = default;
  TConvertSessionObjectFactory(const TConvertSessionObjectFactory&) = delete;
  TConvertSessionObjectFactory& operator=(const TConvertSessionObjectFactory&) = delete;

  bool IsSessionFile(const std::filesystem::path& fileName) const override;
  // FromSessionFile, else FromConvertType(ConvertTypeOfExtension(ext));
  // NewSession; LoadFromFile.
  std::unique_ptr<TTaskSession> CreateSession(const std::filesystem::path& fileName) override;
  std::unique_ptr<TConvertSessionExecutor> CreateSessionExecutor() const override;
  std::unique_ptr<TOutputer> CreateOutputer(const std::string& sessionFile, const std::string& logFile) const override;

  // A new empty session of that convert type, with its file setting.
  std::unique_ptr<TTaskSession> NewSession(std::unique_ptr<TConvertTypeOptions> options);

  // The class name registered for a type and role. "Csv" and "Tsv" are looked
  // up as "Txt".
  std::string GetSourceTypeClass(const std::string& type, const std::string& role) const;
  std::string GetDestTypeClass(const std::string& type, const std::string& role) const;
  // The class a by-type operation creates ("NewSourceUIPackage" and
  // "NewSourceController" wrap "ShowData..." classes; the destination
  // operations wrap "FileDest..." and "FolderContain..." classes).
  TClassChoice SourceClassChoice(const std::string& sourceType, const std::string& role) const;
  TClassChoice DestClassChoice(const std::string& destType, const std::string& role) const;

  // Creates the registered class of a type and role through the class
  // registry, typed as the role's base class T.
  template <class T>
  std::unique_ptr<T> NewSourceObject(const std::string& sourceType, const std::string& role) const {
    return TRttiUtil::CreateObject<T>(TRttiUtil::QualifiedName("T" + GetSourceTypeClass(sourceType, role)));
  }
  template <class T>
  std::unique_ptr<T> NewDestObject(const std::string& destType, const std::string& role) const {
    return TRttiUtil::CreateObject<T>(TRttiUtil::QualifiedName("T" + GetDestTypeClass(destType, role)));
  }

  // Selection by convert kind. `operation` is one of "NewSourceAreaUIPackage",
  // "NewDestAreaUIPackage", "NewSourceSetOptions", "NewDestSetOptions",
  // "NewSourceSetController", "NewDestSetController", "NewExecuteUIPackage",
  // "NewExcuteController", "NewItemMapUIPackage", "NewItemMapController",
  // "NewItemMapOptions", "NewFieldMapController", "NewConvertUIPackage".
  // NewItemMapController of no kind returns an empty choice.
  virtual TKindChoice ChooseByKind(const std::string& operation, const TConvertTypeOptions& options) const;
  // By destination type alone.
  std::string PreviewUIPackageClass(const std::string& destType) const;
  std::string PreviewControllerClass(const std::string& destType) const;
  std::string FieldMapUIPackageClass(const std::string& destType) const;
  // The wizard page window of a step; raises "Error ItemType/DlgType: " +
  // item type + "/" + dialog type for any other pair.
  virtual std::string NewWizardDialog(const std::string& itemType, const std::string& dialogType) const;
  // The field map controller of the base: TNullFieldMapController for a set
  // destination, an error otherwise.
  virtual TKindChoice NewFieldMapController(const TConvertTypeOptions& options) const;
  virtual bool FieldMapShowsExtraColumn() const { return true; }
  // Classes of the many-to-many item map grid columns, in this order: source
  // column options, destination column options, source column controller,
  // destination column controller, fields-config column controller.
  virtual std::vector<std::string> ItemMapColumnClasses() const = 0;

  // The file setting of a convert type, or an empty record.
  TSessionFileSetting GetFileSetting(const std::string& convertType) const;
  // The convert type of an extension with its point (any letter case), or empty.
  std::string ConvertTypeOfExtension(const std::string& extension) const;
  // True for the file item types "Txt", "Csv", "Tsv", "Ini", "Excel", "Xml",
  // "Json" and "Rdf".
  bool IsFileType(const std::string& itemType) const;
  // "tables" for "TableSet", "collections" for "MongoCollectionSet", "files"
  // otherwise.
  std::string ItemSetNoun(const std::string& sourceType) const;

  // The registered extensions in order, and the convert types in order.
  const std::vector<std::pair<std::string, std::string>>& ExtensionMap() const { return extensionMap_; }
  const std::vector<std::pair<std::string, TSessionFileSetting>>& FileSettings() const { return fileSettings_; }
  const ClassTable& SourceClassNames() const { return sourceClassNames_; }
  const ClassTable& DestClassNames() const { return destClassNames_; }

 protected:
  // Fills the tables, in the order extensions, file settings, form classes,
  // class names. Called by the product's constructor.
  void RegisterAll();
  virtual void RegisterExtensions() = 0;
  virtual void RegisterSessionFileSettings() = 0;
  virtual void RegisterFormClasses() = 0;
  virtual void RegisterClassNames() = 0;

  void AddExtension(const std::string& extension, const std::string& convertType);
  void AddFileSetting(const std::string& convertType, const TSessionFileSetting& setting);
  void AddSourceClassName(const std::string& role, const std::string& type, const std::string& className);
  void AddDestClassName(const std::string& role, const std::string& type, const std::string& className);
  std::map<std::string, std::string> formClasses_;

 private:
  [[noreturn]] TKindChoice KindError(const std::string& operation, const TConvertTypeOptions& options) const;
  std::vector<std::pair<std::string, std::string>> extensionMap_;
  std::vector<std::pair<std::string, TSessionFileSetting>> fileSettings_;
  ClassTable sourceClassNames_;
  ClassTable destClassNames_;
};

// The process-wide session object factory, published by the application
// object (not owned here); nullptr when none exists.
TConvertSessionObjectFactory* SessionObjectFactory();
void SetSessionObjectFactory(TConvertSessionObjectFactory* factory);

}  // namespace velmora
