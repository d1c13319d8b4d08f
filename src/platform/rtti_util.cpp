#include "platform/rtti_util.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "log/log.h"
#include "platform/string_util.h"

namespace velmora {

std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
  std::free(demangled);
  // Drop template arguments and namespaces.
  if (const auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

std::string TObject::ClassName() const { return ClassNameOf(typeid(*this)); }

namespace {

struct Registry {
  std::mutex mutex;
  // Lower-cased qualified name -> (qualified name, factory).
  std::map<std::string, std::pair<std::string, TRttiUtil::Factory>> classes;
};

Registry& ClassRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

std::string TRttiUtil::QualifiedName(std::string_view className) {
  std::string_view bare = className;
  if (!bare.empty() && bare.front() == 'T') bare.remove_prefix(1);
  return "U" + std::string(bare) + "." + std::string(className);
}

void TRttiUtil::RegisterClass(std::string_view className, Factory factory) {
  const std::string qualified = QualifiedName(className);
  auto& r = ClassRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  r.classes[ToLowerAscii(qualified)] = {qualified, std::move(factory)};
}

void TRttiUtil::UnregisterClass(std::string_view className) {
  auto& r = ClassRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  r.classes.erase(ToLowerAscii(QualifiedName(className)));
}

bool TRttiUtil::IsRegistered(std::string_view qualifiedName) {
  auto& r = ClassRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  return r.classes.count(ToLowerAscii(qualifiedName)) != 0;
}

std::vector<std::string> TRttiUtil::RegisteredNames() {
  auto& r = ClassRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  std::vector<std::string> names;
  for (const auto& entry : r.classes) names.push_back(entry.second.first);
  return names;
}

std::unique_ptr<TObject> TRttiUtil::CreateObject(std::string_view qualifiedName) {
  Factory factory;
  {
    auto& r = ClassRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.classes.find(ToLowerAscii(qualifiedName));
    if (it != r.classes.end()) factory = it->second.second;
  }
  if (!factory) {
    const std::string message = "Can not find class type: " + std::string(qualifiedName);
    TLog::GetLogger("Global").Error(message);
    throw ERttiError(message);
  }
  return factory();
}

ERttiError TRttiUtil::CastError(const std::string& expected, const std::string& actual) {
  return ERttiError("Cast Error: TObject to " + expected + ", Real type: " + actual);
}

}  // namespace velmora
