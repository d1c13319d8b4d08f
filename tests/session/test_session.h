#pragma once

// A small session for tests of session files: the convert type and one group
// with a string, an integer and a boolean key.

#include <memory>
#include <string>
#include <vector>

#include "session/session_object_factory.h"
#include "session/task_session.h"

namespace velmora::testing {

class TTestGroup : public TDataConvertModel {
 public:
  void SaveToIni(IniFile& ini, const std::string& section) const override {
    ini.WriteString(section, "LogFile", LogFile);
    ini.WriteInteger(section, "ErrorsToAllow", ErrorsToAllow);
    ini.WriteBool(section, "MapColumns", MapColumns);
  }
  void LoadFromIni(const IniFile& ini, const std::string& section) override {
    LogFile = ini.ReadString(section, "LogFile");
    ErrorsToAllow = ini.ReadInteger(section, "ErrorsToAllow", 50);
    MapColumns = ini.ReadBool(section, "MapColumns", false);
    ++loads;
  }
  bool Equals(const TDataConvertModel& other) const override {
    const auto* o = dynamic_cast<const TTestGroup*>(&other);
    return o != nullptr && LogFile == o->LogFile && ErrorsToAllow == o->ErrorsToAllow && MapColumns == o->MapColumns;
  }
  void AfterLoad() override { ++afterLoads; }

  std::string LogFile;
  int ErrorsToAllow = 50;
  bool MapColumns = false;
  int loads = 0;
  int afterLoads = 0;
};

class TTestSession : public TTaskSession {
 public:
  void Initialize(TConvertSessionObjectFactory& factory, std::unique_ptr<TConvertTypeOptions> options) override {
    factory_ = &factory;
    options_ = std::move(options);
    group_ = std::make_unique<TTestGroup>();
  }
  bool Equals(const TTaskSession& other) const override {
    const auto mine = Models();
    const auto theirs = other.Models();
    if (mine.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < mine.size(); ++i)
      if (!mine[i]->Equals(*theirs[i])) return false;
    return true;
  }
  bool IsBlank() const override { return FileName().empty() && group_->LogFile.empty(); }
  std::unique_ptr<TTaskSession> NewEmpty() const override {
    auto session = std::make_unique<TTestSession>();
    session->Initialize(*factory_, options_->Copy());
    session->ApplyFileSetting(factory_->GetFileSetting(options_->ConvertType));
    return session;
  }
  std::string Description() const override { return "From : source\r\nTo : " + group_->LogFile; }
  std::vector<TDataConvertModel*> Models() const override { return {options_.get(), group_.get()}; }
  TConvertTypeOptions& TypeOptions() const override { return *options_; }

  TTestGroup& Group() { return *group_; }

 private:
  TConvertSessionObjectFactory* factory_ = nullptr;
  std::unique_ptr<TConvertTypeOptions> options_;
  std::unique_ptr<TTestGroup> group_;
};

}  // namespace velmora::testing
