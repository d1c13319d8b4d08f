#pragma once

// TTaskSession: the base of every session, with its session file.
//
// A concrete session (TConvertSession) supplies its option groups in saving
// order through Models() and its convert type through TypeOptions(); this
// class writes and reads them:
//   SaveToFile(f): FileName := f; an existing f is copied to f + ".bak"
//     (failures of that copy are ignored); f goes to the front of the recent
//     list; WriteTo(f).
//   WriteTo(f): every group writes its keys into the section (SectionName, or
//     "Convert" when empty) of f; keys already there are replaced in place,
//     new keys go to the end of the section, other keys and sections (such as
//     "SourceDB" and "TargetDB") stay. Raises EIniFileError("Unable to write
//     to " + f) when the file cannot be written.
//   LoadFromFile(f): FileName := f; f goes to the recent list; LoadFromIni
//     with the file's text and extension. A missing file reads as all
//     defaults.
//   LoadFromIni(ini, ext): every group reads its keys (LoadFromIni) and runs
//     AfterLoad, in order; an empty ConvertType is then taken from the
//     extension, and empty SourceType/DestType from the ConvertType. Also
//     used for sessions that never were a file (WriteToIni of another one).
//
// Sessions are made by the session object factory (NewSession), which makes a
// TConvertSession and calls Initialize with the convert type and then
// ApplyFileSetting.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtti_util.h"
#include "session/convert_type_options.h"
#include "session/recent_list.h"
#include "session/session_file_setting.h"

namespace velmora {

class IniFile;
class TConvertSessionObjectFactory;

class TTaskSession : public TObject {
 public:
  TTaskSession() = default;
  ~TTaskSession() override = default;
  TTaskSession(const TTaskSession&) = delete;
  TTaskSession& operator=(const TTaskSession&) = delete;

  // Second step of construction, called once by the factory: takes the
  // convert type (owned from now on) and builds the option groups through the
  // factory.
  virtual void Initialize(TConvertSessionObjectFactory& factory, std::unique_ptr<TConvertTypeOptions> options) = 0;

  virtual void SaveToFile(const std::filesystem::path& fileName);
  virtual void LoadFromFile(const std::filesystem::path& fileName);
  virtual bool Equals(const TTaskSession& other) const = 0;
  virtual void WriteTo(const std::filesystem::path& fileName) const;
  // The groups' keys into the section of an ini text, as WriteTo writes them.
  void WriteToIni(IniFile& ini) const;
  void LoadFromIni(const IniFile& ini, const std::string& extension);
  // No file name, and an empty destination description or no items.
  virtual bool IsBlank() const = 0;
  // A session of the same convert type and file setting, with default options.
  virtual std::unique_ptr<TTaskSession> NewEmpty() const = 0;
  // "From : " + source description + CR LF + "To : " + destination description.
  virtual std::string Description() const = 0;

  // The option groups in saving order (not owned by the caller).
  virtual std::vector<TDataConvertModel*> Models() const = 0;
  // The session's convert type (the first group).
  virtual TConvertTypeOptions& TypeOptions() const = 0;

  // RecentList := "Software\Brenholt\Velmora\" + RecentListKey; copies the
  // filter, default extension and section name.
  void ApplyFileSetting(const TSessionFileSetting& setting);
  // True without a file name; otherwise whether the file's content differs
  // from this session (a NewEmpty session loads the file and is compared).
  bool IsModified() const;
  // FileName when set, otherwise Description().
  std::string DisplayName() const;

  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }
  TRecentList& RecentList() { return recentList_; }
  const TRecentList& RecentList() const { return recentList_; }
  const std::string& FileFilter() const { return fileFilter_; }
  const std::string& DefaultExt() const { return defaultExt_; }
  const std::string& SectionName() const { return sectionName_; }
  // SectionName(), or "Convert" when it is empty.
  std::string Section() const;

 protected:
  // Adds to the recent list; a settings store that cannot be written is
  // logged (debug) and does not stop the save or load.
  void AddToRecentList(const std::filesystem::path& fileName);

 private:
  std::string fileName_;
  TRecentList recentList_;
  std::string fileFilter_;
  std::string defaultExt_;
  std::string sectionName_;
};

}  // namespace velmora
