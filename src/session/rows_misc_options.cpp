#include "session/rows_misc_options.h"

#include <algorithm>
#include <ctime>

#include "platform/folders.h"
#include "session/option_keys.h"

namespace velmora {

namespace {

const OptionKeys<TConvertRowsSelectOptions>& RowsKeys() {
  using G = TConvertRowsSelectOptions;
  static const OptionKeys<G> keys = {
      {"LoadRowsType", Text(&G::LoadRowsType)},
      {"LoadRows", Int(&G::LoadRows, 0)},
      {"SkipRows", Int(&G::SkipRows, 0)},
  };
  return keys;
}

const OptionKeys<TConvertMiscOptions>& MiscKeys() {
  using G = TConvertMiscOptions;
  static const OptionKeys<G> keys = {
      {"ErrorsToAllow", Int(&G::ErrorsToAllow, 50)},
      {"LogFile", Text(&G::LogFile)},
      KeyUnlessDefault("ItemWorkers", Int<G>(&G::ItemWorkers, 1, ClampItemWorkers)),
  };
  return keys;
}

}  // namespace

void TConvertRowsSelectOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(RowsKeys(), *this, ini, section);
}

void TConvertRowsSelectOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(RowsKeys(), *this, ini, section);
}

bool TConvertRowsSelectOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TConvertRowsSelectOptions*>(&other);
  return o != nullptr && EqualKeys(RowsKeys(), *this, *o);
}

std::string TConvertRowsSelectOptions::Describe() const {
  return TDataConvertModel::Describe() + "\r\n" + DescribeKeys(RowsKeys(), *this);
}

void TConvertMiscOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(MiscKeys(), *this, ini, section);
}

void TConvertMiscOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(MiscKeys(), *this, ini, section);
}

bool TConvertMiscOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TConvertMiscOptions*>(&other);
  return o != nullptr && EqualKeys(MiscKeys(), *this, *o);
}

std::string TConvertMiscOptions::Describe() const {
  return TDataConvertModel::Describe() + "\r\n" + DescribeKeys(MiscKeys(), *this);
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
