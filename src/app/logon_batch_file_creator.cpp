#include "app/logon_batch_file_creator.h"

#include <cctype>
#include <ctime>
#include <filesystem>

#include "platform/logon_option.h"

namespace velmora {

namespace {

std::string Caption(const TLogonOption* option, const char* role) {
  if (option == nullptr) return {};
  const std::string type = option->DBTypeName();
  return type.empty() ? std::string() : type + role;
}

std::string ParamsText(const TLogonOption* option) {
  return option == nullptr ? std::string() : HidePassword(option->CmdLineParams());
}

}  // namespace

TLogonBatchFileCreator::TLogonBatchFileCreator(TLogonOption* sourceLogonOption, TLogonOption* destLogonOption)
    : sourceLogonOption_(sourceLogonOption), destLogonOption_(destLogonOption) {}

std::unique_ptr<TLogonBatchOptions> TLogonBatchFileCreator::CreateOptions() const {
  return std::make_unique<TLogonBatchOptions>(sourceLogonOption_, destLogonOption_);
}

std::unique_ptr<TLogonBatchOptions> TLogonBatchFileCreator::CreateOptionsFor(const std::string& sessionFile) const {
  auto options = CreateOptions();
  options->SetNamesFromSessionFile(sessionFile);
  return options;
}

std::string TLogonBatchFileCreator::SourceCaption() const { return Caption(sourceLogonOption_, " (Source DB)"); }
std::string TLogonBatchFileCreator::SourceParamsText() const { return ParamsText(sourceLogonOption_); }
std::string TLogonBatchFileCreator::DestCaption() const { return Caption(destLogonOption_, " (Target DB)"); }
std::string TLogonBatchFileCreator::DestParamsText() const { return ParamsText(destLogonOption_); }

BatchFileOutcome TLogonBatchFileCreator::CreateBatchFile(TLogonBatchOptions& options) const {
  if (!options.Validate()) return {false, options.ErrorMessage()};
  options.Write();
  return {true, "File " + options.BatchFile() + " Created."};
}

ScheduledTask TLogonBatchFileCreator::ProposedTask(const TLogonBatchOptions& options) const {
  ScheduledTask task;
  std::filesystem::path batch(options.BatchFile());
  std::string name = batch.stem().string();
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool allowed = (u < 0x80 && std::isalnum(u) != 0) || c == '.' || c == '_' || c == '-';
    if (!allowed) c = '_';
  }
  if (name.size() > kMaxTaskNameLength) name.resize(kMaxTaskNameLength);
  task.Name = name.empty() ? "velmora" : name;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(batch, ec);
  task.Program = ec ? options.BatchFile() : absolute.string();
  task.Schedule.Trigger = TaskTrigger::Daily;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  task.Schedule.Hour = (local.tm_hour + 1) % 24;
  task.Schedule.Minute = 0;
  return task;
}

void TLogonBatchFileCreator::ShowBatchFileDialog() {
  if (!dialogRunner_) return;
  auto options = CreateOptions();
  dialogRunner_(*this, *options);
}

void TLogonBatchFileCreator::ShowBatchFileDialogFor(const std::string& sessionFile) {
  if (!dialogRunner_) return;
  auto options = CreateOptionsFor(sessionFile);
  dialogRunner_(*this, *options);
}

}  // namespace velmora
