#pragma once

// The values of "config.ini" in the application-data folder "Velmora":
//   [DBRead]   ReadBuffer               integer, default 50 (when exactly 50,
//                                        [Unload] ReadBuffer is read instead)
//   [DBImport] DefaultFieldType         string, default empty
//   [DBExport] NotCreateEmptyExportFile boolean, default false
//   [Logon]    PasswordKey              string, default "86420" (the key text
//                                        saved logon passwords are enciphered with)
//   [MongoDB]  ConnectTimeout           seconds, default 10: connecting, the first
//                                        exchange and the logon
//              ReplyTimeout             seconds, default 300: any later reply
//                                        (0: wait for ever; a stop request still
//                                        ends the wait)
// Read once, on first use of GetAppConfig(); a missing file (or a folder that
// cannot be made) leaves every default.

#include <filesystem>
#include <string>

namespace velmora {

struct AppConfig {
  static constexpr int kDefaultReadBuffer = 50;

  int ReadBuffer = kDefaultReadBuffer;
  std::string DefaultFieldType;
  bool NotCreateEmptyExportFile = false;
  std::string PasswordKey = "86420";
  int MongoConnectTimeout = 10;
  int MongoReplyTimeout = 300;

  // The rows per fetch a reader uses: ReadBuffer, or 50 when it is 0 or less
  // or above 65535.
  int EffectiveReadBuffer() const;
};

// Reads a config.ini; a missing file gives the defaults.
AppConfig ReadAppConfig(const std::filesystem::path& fileName);
// AppDataFolder("Velmora") / "config.ini".
std::filesystem::path AppConfigFileName();

// The process-wide configuration (read on first use).
const AppConfig& GetAppConfig();
// Replaces the process-wide configuration (tests, tools).
void SetAppConfig(const AppConfig& config);
// Forgets it, so the next GetAppConfig() reads the file again.
void ResetAppConfig();

}  // namespace velmora
