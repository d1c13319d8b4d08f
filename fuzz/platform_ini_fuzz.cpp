// Reads any text as an ini file, reads every key back, writes a key into an
// existing and a new section, and checks that the written text reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IniFile ini = IniFile::FromText(text);
  for (const auto& section : ini.Sections()) {
    for (const auto& [key, value] : ini.ReadSection(section)) {
      (void)ini.ReadInteger(section, key, 0);
      (void)ini.ReadBool(section, key, false);
      if (value.size() > IniFile::kMaxValueChars * 4) std::abort();
    }
  }
  const auto sections = ini.Sections();
  try {
    if (!sections.empty()) ini.WriteString(sections.front(), "FuzzKey", "  value \"with\" quotes  ");
    ini.WriteString("FuzzSection", "K", "v");
  } catch (const EIniFileError&) {
    return 0;  // a section name that cannot be written into
  }
  const IniFile reread = IniFile::FromText(ini.Text());
  if (reread.ReadString("FuzzSection", "K") != "v") std::abort();
  if (!sections.empty() && reread.ReadString(sections.front(), "FuzzKey") != "  value \"with\" quotes  ") std::abort();
  return 0;
}
