#include "platform/app_config.h"

#include <exception>
#include <mutex>

#include "log/log.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

namespace velmora {

int AppConfig::EffectiveReadBuffer() const {
  return (ReadBuffer <= 0 || ReadBuffer > 65535) ? kDefaultReadBuffer : ReadBuffer;
}

AppConfig ReadAppConfig(const std::filesystem::path& fileName) {
  AppConfig config;
  const IniFile ini(fileName);
  config.ReadBuffer = ini.ReadInteger("DBRead", "ReadBuffer", AppConfig::kDefaultReadBuffer);
  if (config.ReadBuffer == AppConfig::kDefaultReadBuffer)
    config.ReadBuffer = ini.ReadInteger("Unload", "ReadBuffer", AppConfig::kDefaultReadBuffer);
  config.DefaultFieldType = ini.ReadString("DBImport", "DefaultFieldType", "");
  config.NotCreateEmptyExportFile = ini.ReadBool("DBExport", "NotCreateEmptyExportFile", false);
  config.PasswordKey = ini.ReadString("Logon", "PasswordKey", config.PasswordKey);
  if (config.PasswordKey.empty()) config.PasswordKey = AppConfig().PasswordKey;
  // A connect time-out of 0 or less would wait for ever on a silent server.
  config.MongoConnectTimeout = ini.ReadInteger("MongoDB", "ConnectTimeout", config.MongoConnectTimeout);
  if (config.MongoConnectTimeout <= 0 || config.MongoConnectTimeout > 3600) config.MongoConnectTimeout = 10;
  config.MongoReplyTimeout = ini.ReadInteger("MongoDB", "ReplyTimeout", config.MongoReplyTimeout);
  if (config.MongoReplyTimeout < 0 || config.MongoReplyTimeout > 24 * 3600) config.MongoReplyTimeout = 300;
  return config;
}

std::filesystem::path AppConfigFileName() { return AppDataFolder("Velmora") / "config.ini"; }

namespace {

// The configuration object lives for the whole process, so references that
// GetAppConfig hands out stay valid when it is replaced or read again.
struct ConfigState {
  std::mutex mutex;
  AppConfig config;
  bool loaded = false;
};

ConfigState& State() {
  static ConfigState state;
  return state;
}

}  // namespace

const AppConfig& GetAppConfig() {
  auto& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (!state.loaded) {
    state.loaded = true;
    try {
      state.config = ReadAppConfig(AppConfigFileName());
    } catch (const std::exception& e) {
      state.config = AppConfig();
      TLog::GetLogger("Global").Debug(std::string("config.ini not read: ") + e.what());
    }
  }
  return state.config;
}

void SetAppConfig(const AppConfig& config) {
  auto& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.config = config;
  state.loaded = true;
}

void ResetAppConfig() {
  auto& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.config = AppConfig();
  state.loaded = false;
}

}  // namespace velmora
