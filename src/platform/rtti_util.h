#pragma once

// The class registry: creates objects from their qualified class names.
//
// A class N (its name starts with T) is known under the qualified name
// "U" + N without its T + "." + N, e.g. TDBFDBHelper under
// "UDBFDBHelper.TDBFDBHelper". Registered classes derive from TObject and
// have a parameterless constructor.
//
//   TRttiUtil::RegisterClass<TTableSourceOptions>();  // name from the type
//   auto options = TRttiUtil::CreateObject<TSourceOptions>(
//       TRttiUtil::QualifiedName("TTableSourceOptions"));
//
// A name that is not registered is logged to the "Global" logger at error
// level and raises ERttiError("Can not find class type: " + name); an object
// that is not of the expected class raises ERttiError("Cast Error: TObject to
// <expected>, Real type: <actual>").

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace velmora {

class ERttiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The root of classes that the registry creates.
class TObject {
 public:
  virtual ~TObject() = default;
  // The class name without namespace, e.g. "TDBFDBHelper".
  virtual std::string ClassName() const;
};

// The unqualified C++ name of a type ("velmora::TFoo" gives "TFoo").
std::string ClassNameOf(const std::type_info& type);
template <class T>
std::string ClassNameOf() {
  return ClassNameOf(typeid(T));
}

class TRttiUtil {
 public:
  using Factory = std::function<std::unique_ptr<TObject>()>;

  // "TFoo" gives "UFoo.TFoo"; a name without a leading T gives "U<name>.<name>".
  static std::string QualifiedName(std::string_view className);

  // Makes the class findable under QualifiedName(className). Registering a
  // name again replaces its factory (registering the same class twice is
  // harmless).
  static void RegisterClass(std::string_view className, Factory factory);
  template <class T>
  static void RegisterClass() {
    RegisterClass(ClassNameOf<T>(), [] { return std::unique_ptr<TObject>(std::make_unique<T>()); });
  }
  static void UnregisterClass(std::string_view className);
  static bool IsRegistered(std::string_view qualifiedName);
  static std::vector<std::string> RegisteredNames();

  // Creates the class registered under the qualified name.
  static std::unique_ptr<TObject> CreateObject(std::string_view qualifiedName);
  // The same, typed as the expected base class T.
  template <class T>
  static std::unique_ptr<T> CreateObject(std::string_view qualifiedName) {
    std::unique_ptr<TObject> object = CreateObject(qualifiedName);
    if (auto* typed = dynamic_cast<T*>(object.get())) {
      object.release();
      return std::unique_ptr<T>(typed);
    }
    throw CastError(ClassNameOf<T>(), object ? object->ClassName() : std::string("nil"));
  }

  static ERttiError CastError(const std::string& expected, const std::string& actual);
};

}  // namespace velmora
