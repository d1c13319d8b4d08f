#pragma once

// TDataConvertModel: the base of every option group of a session. A group
// writes its keys into one section of an ini file and reads them back.
//
// Groups work on an IniFile held in memory: WriteTo of a session loads the
// file once, lets every group write into the session's section, and saves the
// file once; loading does the same for reading. A group writes its keys in the
// order of its table of keys (session/option_keys.h), which also drives its
// loading, comparing and describing (new keys go to the end of the section,
// existing keys are replaced in place, everything else in the file stays).

#include <filesystem>
#include <string>

#include "platform/ini_file.h"
#include "platform/rtti_util.h"

namespace velmora {

class TDataConvertModel : public TObject {
 public:
  TDataConvertModel() = default;
  ~TDataConvertModel() override = default;
  TDataConvertModel(const TDataConvertModel&) = delete;
  TDataConvertModel& operator=(const TDataConvertModel&) = delete;

  virtual void SaveToIni(IniFile& ini, const std::string& section) const = 0;
  virtual void LoadFromIni(const IniFile& ini, const std::string& section) = 0;
  // `other` is a group of the same class; false for any other class.
  virtual bool Equals(const TDataConvertModel& other) const = 0;
  // Runs after LoadFromIni when a session is loaded.
  virtual void AfterLoad() {}
  // "DataConvertModel class " + the class name; groups extend it.
  virtual std::string Describe() const;

  // The same on a file: reads it, writes the keys, saves it (other sections
  // and keys stay as they are).
  void SaveToIniFile(const std::filesystem::path& fileName, const std::string& section) const;
  // Reads the keys from a file; a missing file gives every default.
  void LoadFromIniFile(const std::filesystem::path& fileName, const std::string& section);
};

}  // namespace velmora
