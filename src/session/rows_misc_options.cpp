#include "session/rows_misc_options.h"

#include <algorithm>
#include <ctime>

#include "platform/folders.h"

namespace velmora {

void TConvertRowsSelectOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  ini.WriteString(section, "LoadRowsType", LoadRowsType);
  ini.WriteInteger(section, "LoadRows", LoadRows);
  ini.WriteInteger(section, "SkipRows", SkipRows);
}

void TConvertRowsSelectOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadRowsType = ini.ReadString(section, "LoadRowsType", "");
  LoadRows = ini.ReadInteger(section, "LoadRows", 0);
  SkipRows = ini.ReadInteger(section, "SkipRows", 0);
}

bool TConvertRowsSelectOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TConvertRowsSelectOptions*>(&other);
  return o != nullptr && LoadRowsType == o->LoadRowsType && LoadRows == o->LoadRows && SkipRows == o->SkipRows;
}

std::string TConvertRowsSelectOptions::Describe() const {
  return TDataConvertModel::Describe() + "\r\n" + "LoadRowsType: " + LoadRowsType +
         ", LoadRows: " + std::to_string(LoadRows) + ", SkipRows: " + std::to_string(SkipRows);
}

void TConvertMiscOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  ini.WriteInteger(section, "ErrorsToAllow", ErrorsToAllow);
  ini.WriteString(section, "LogFile", LogFile);
  if (ItemWorkers != 1) ini.WriteInteger(section, "ItemWorkers", ItemWorkers);
}

void TConvertMiscOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  ErrorsToAllow = ini.ReadInteger(section, "ErrorsToAllow", 50);
  LogFile = ini.ReadString(section, "LogFile", "");
  ItemWorkers = ClampItemWorkers(ini.ReadInteger(section, "ItemWorkers", 1));
}

bool TConvertMiscOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TConvertMiscOptions*>(&other);
  return o != nullptr && ErrorsToAllow == o->ErrorsToAllow && LogFile == o->LogFile &&
         ItemWorkers == o->ItemWorkers;
}

std::string TConvertMiscOptions::Describe() const {
  std::string text = TDataConvertModel::Describe() + "\r\n" + "ErrorsToAllow: " + std::to_string(ErrorsToAllow) +
                     ", LogFile: " + LogFile;
  if (ItemWorkers != 1) text += ", ItemWorkers: " + std::to_string(ItemWorkers);
  return text;
}

int ClampItemWorkers(int workers) { return std::clamp(workers, 1, kMaxItemWorkers); }

std::string DefaultSessionLogFile() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d.log", &local);
  return (AppDataFolder("Velmora") / name).string();
}

}  // namespace velmora
