#include "engine/convert_checkpoint.h"

#include <filesystem>
#include <system_error>

#include "engine/engine_error.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHead = "Checkpoint";
constexpr auto kSaveInterval = std::chrono::milliseconds(250);
constexpr auto kSettleInterval = std::chrono::seconds(2);

std::string Section(int index) { return "Item" + std::to_string(index + 1); }

}  // namespace

std::string ConvertCheckpoint::PathForLog(const std::string& logFile) {
  if (logFile.empty()) return {};
  return fs::path(logFile).replace_extension(".checkpoint").string();
}

bool ConvertCheckpoint::Exists() const {
  std::error_code ec;
  return !path_.empty() && fs::is_regular_file(path_, ec);
}

void ConvertCheckpoint::Load() {
  if (!Exists()) throw EConvertError("There is no checkpoint to resume from: " + path_ + " does not exist");
  try {
    const IniFile ini{fs::path(path_)};
    const int count = ini.ReadInteger(kHead, "Items", -1);
    if (count < 0 || count > 1000000) throw EConvertError("it names no items");
    std::lock_guard<std::mutex> guard(mutex_);
    items_.assign(static_cast<size_t>(count), ConvertCheckpointItem{});
    for (int i = 0; i < count; ++i) {
      const std::string section = Section(i);
      if (!ini.SectionExists(section)) continue;
      ConvertCheckpointItem& item = items_[static_cast<size_t>(i)];
      item.started = true;
      item.source = ini.ReadString(section, "Source");
      item.destination = ini.ReadString(section, "Destination");
      item.rows = ini.ReadInteger(section, "Rows", -1);
      item.errors = ini.ReadInteger(section, "Errors", -1);
      item.dataErrors = ini.ReadInteger(section, "DataErrors", -1);
      const std::int64_t bad = ini.ReadInt64(section, "BadFileSize", -1);
      const std::int64_t unconfirmed = ini.ReadInt64(section, "UnconfirmedFileSize", -1);
      if (item.rows < 0 || item.errors < 0 || item.dataErrors < 0 || bad < 0 || unconfirmed < 0) {
        throw EConvertError("the entry of item " + std::to_string(i + 1) + " is incomplete");
      }
      item.badFileSize = static_cast<std::uint64_t>(bad);
      item.unconfirmedFileSize = static_cast<std::uint64_t>(unconfirmed);
      item.writerState = ini.ReadString(section, "Writer");
      item.complete = ini.ReadBool(section, "Complete", false);
    }
  } catch (const EConvertError& e) {
    throw EConvertError("The checkpoint " + path_ + " cannot be used: " + e.what());
  } catch (const std::exception& e) {
    throw EConvertError("The checkpoint " + path_ + " cannot be read: " + e.what());
  }
}

void ConvertCheckpoint::Begin(int itemCount) {
  std::lock_guard<std::mutex> guard(mutex_);
  items_.assign(static_cast<size_t>(itemCount > 0 ? itemCount : 0), ConvertCheckpointItem{});
  lastSave_ = {};
  settledAt_ = std::chrono::steady_clock::now();
}

ConvertCheckpointItem ConvertCheckpoint::Item(int index) const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return {};
  return items_[static_cast<size_t>(index)];
}

void ConvertCheckpoint::Save(int index, const ConvertCheckpointItem& item) {
  if (index < 0) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (static_cast<size_t>(index) >= items_.size()) items_.resize(static_cast<size_t>(index) + 1);
  items_[static_cast<size_t>(index)] = item;
  items_[static_cast<size_t>(index)].started = true;
  IniFile ini;
  ini.WriteInteger(kHead, "Items", static_cast<std::int64_t>(items_.size()));
  for (size_t i = 0; i < items_.size(); ++i) {
    const ConvertCheckpointItem& it = items_[i];
    if (!it.started) continue;
    const std::string section = Section(static_cast<int>(i));
    // Names come from the session; a line break would not read back.
    const auto oneLine = [](std::string text) {
      for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
      }
      return text;
    };
    ini.WriteString(section, "Source", oneLine(it.source));
    ini.WriteString(section, "Destination", oneLine(it.destination));
    ini.WriteInteger(section, "Rows", it.rows);
    ini.WriteInteger(section, "Errors", it.errors);
    ini.WriteInteger(section, "DataErrors", it.dataErrors);
    ini.WriteInteger(section, "BadFileSize", static_cast<std::int64_t>(it.badFileSize));
    ini.WriteInteger(section, "UnconfirmedFileSize", static_cast<std::int64_t>(it.unconfirmedFileSize));
    ini.WriteString(section, "Writer", oneLine(it.writerState));
    ini.WriteBool(section, "Complete", it.complete);
  }
  try {
    WriteFileAtomically(path_, ini.Text());
  } catch (const std::exception& e) {
    throw EConvertError("The checkpoint cannot be written: " + std::string(e.what()));
  }
  lastSave_ = std::chrono::steady_clock::now();
  settledAt_ = lastSave_;
}

void ConvertCheckpoint::Remove() {
  std::error_code ec;
  if (!path_.empty()) fs::remove(path_, ec);
}

bool ConvertCheckpoint::Due() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::chrono::steady_clock::now() - lastSave_ >= kSaveInterval; }

bool ConvertCheckpoint::SettleDue() const {
  return std::chrono::steady_clock::now() - settledAt_ >= kSettleInterval;
}

}  // namespace velmora
