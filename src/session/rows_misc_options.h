#pragma once

// The rows-selection and miscellaneous option groups of a session.
//
// Keys: LoadRowsType (""), LoadRows (0), SkipRows (0); ErrorsToAllow (50),
// LogFile (""), ItemWorkers (1: written only when another number).

#include <string>

#include "session/data_convert_model.h"

namespace velmora {

class TConvertRowsSelectOptions : public TDataConvertModel {
 public:
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  std::string Describe() const override;

  std::string LoadRowsType;  // "All" or "Part"; empty in a new session
  int LoadRows = 0;
  int SkipRows = 0;
};

class TConvertMiscOptions : public TDataConvertModel {
 public:
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  std::string Describe() const override;

  int ErrorsToAllow = 50;
  std::string LogFile;
  // Items of a session with a collection per item converted side by side (1: in order).
  int ItemWorkers = 1;
};

// The most items converted side by side; ClampItemWorkers keeps a number in 1..that.
constexpr int kMaxItemWorkers = 64;
int ClampItemWorkers(int workers);

// The log file a new session proposes: "<yyyymmdd>.log" of today in the
// "Velmora" application-data folder.
std::string DefaultSessionLogFile();

}  // namespace velmora
