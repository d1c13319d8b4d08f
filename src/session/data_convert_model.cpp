#include "session/data_convert_model.h"

namespace velmora {

std::string TDataConvertModel::Describe() const { return "DataConvertModel class " + ClassName(); }

void TDataConvertModel::SaveToIniFile(const std::filesystem::path& fileName, const std::string& section) const {
  IniFile ini(fileName);
  SaveToIni(ini, section);
  ini.Save();
}

void TDataConvertModel::LoadFromIniFile(const std::filesystem::path& fileName, const std::string& section) {
  const IniFile ini(fileName);
  LoadFromIni(ini, section);
}

}  // namespace velmora
