#include "session/task_session.h"

#include <exception>
#include <system_error>

#include "log/log.h"
#include "platform/ini_file.h"
#include "session/convert_kind.h"

namespace velmora {

void TTaskSession::ApplyFileSetting(const TSessionFileSetting& setting) {
  recentList_.SetKey(setting.RecentListKey.empty() ? std::string() : TRecentList::kRootKey + setting.RecentListKey);
  fileFilter_ = setting.FileFilter;
  defaultExt_ = setting.DefaultExt;
  sectionName_ = setting.SectionName;
}

std::string TTaskSession::Section() const { return sectionName_.empty() ? std::string("Convert") : sectionName_; }

void TTaskSession::AddToRecentList(const std::filesystem::path& fileName) {
  try {
    recentList_.Add(fileName);
  } catch (const std::exception& e) {
    TLog::GetLogger("Global").Debug(std::string("Cannot update the recent session list: ") + e.what());
  }
}

void TTaskSession::SaveToFile(const std::filesystem::path& fileName) {
  fileName_ = fileName.string();
  std::error_code ec;
  if (std::filesystem::is_regular_file(fileName, ec)) {
    std::filesystem::path backup = fileName;
    backup += ".bak";
    std::filesystem::copy_file(fileName, backup, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) TLog::GetLogger("Global").Debug("Cannot back up " + fileName.string() + ": " + ec.message());
  }
  AddToRecentList(fileName);
  WriteTo(fileName);
}

void TTaskSession::WriteTo(const std::filesystem::path& fileName) const {
  IniFile ini(fileName);
  WriteToIni(ini);
  ini.Save();
}

void TTaskSession::WriteToIni(IniFile& ini) const {
  const std::string section = Section();
  for (const TDataConvertModel* model : Models()) model->SaveToIni(ini, section);
}

void TTaskSession::LoadFromFile(const std::filesystem::path& fileName) {
  fileName_ = fileName.string();
  AddToRecentList(fileName);
  LoadFromIni(IniFile(fileName), fileName.extension().string());
}

void TTaskSession::LoadFromIni(const IniFile& ini, const std::string& extension) {
  const std::string section = Section();
  for (TDataConvertModel* model : Models()) {
    model->LoadFromIni(ini, section);
    model->AfterLoad();
  }
  TConvertTypeOptions& options = TypeOptions();
  if (options.ConvertType.empty()) {
    const std::optional<ConvertKind> kind = KindOfExtension(extension);
    if (kind) options.ConvertType = TraitsOf(*kind).ConvertType;
  }
  // A file that names no types takes them from its convert type, so the
  // session's kind matches the groups it was made with.
  options.FillEmptyTypes();
}

bool TTaskSession::IsModified() const {
  if (fileName_.empty()) return true;
  std::unique_ptr<TTaskSession> saved = NewEmpty();
  saved->LoadFromFile(fileName_);
  return !Equals(*saved);
}

std::string TTaskSession::DisplayName() const { return fileName_.empty() ? Description() : fileName_; }

}  // namespace velmora
