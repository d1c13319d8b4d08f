#include "session/dest_options.h"

#include "engine/engine_error.h"

namespace velmora {

namespace {

std::string JoinPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text;
  for (const auto& [name, value] : pairs) text += name + "=" + value + "\r\n";
  return text;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& name) {
  for (const auto& [n, v] : pairs) {
    if (n == name) return v;
  }
  return {};
}

void Store(std::vector<std::pair<std::string, std::string>>& pairs, const std::string& name,
           const std::string& value) {
  for (auto& [n, v] : pairs) {
    if (n == name) {
      v = value;
      return;
    }
  }
  pairs.emplace_back(name, value);
}

}  // namespace

TDestOptions::TDestOptions() = default;
TDestOptions::~TDestOptions() = default;

bool TDestOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TDestOptions*>(&other);
  if (o == nullptr || o->ClassName() != ClassName()) return false;
  return JoinLines(DestFields) == JoinLines(o->DestFields) &&
         JoinPairs(FieldFormats) == JoinPairs(o->FieldFormats) &&
         JoinPairs(NullTexts) == JoinPairs(o->NullTexts);
}

void TDestOptions::PrepareConvert() {
  ReadDestStructure();
  PrepareWriter();
}

TDataWriter& TDestOptions::DataWriter() {
  if (!writer_) writer_ = CreateWriter();
  if (!writer_) throw EConvertError(ClassName() + " has no writer");
  return *writer_;
}

void TDestOptions::ClearFields() {
  DestFields.clear();
  FieldFormats.clear();
  NullTexts.clear();
  FlaggedFields.clear();
}

void TDestOptions::AddField(const TDestItemInfo& info) {
  DestFields.push_back(info.FieldName);
  if (!info.Format.empty()) Store(FieldFormats, info.FieldName, info.Format);
  if (!info.NullText.empty()) Store(NullTexts, info.FieldName, info.NullText);
  if (info.Flagged) FlaggedFields.push_back(info.FieldName);
}

void TDestOptions::SetField(const TDestItemInfo& info) {
  DestFields.push_back(info.FieldName);
  if (!info.FieldName.empty() && !info.Format.empty() && AcceptsFieldFormat(info.FieldName)) {
    Store(FieldFormats, info.FieldName, info.Format);
  }
  if (!info.NullText.empty()) Store(NullTexts, info.FieldName, info.NullText);
  if (info.Flagged) FlaggedFields.push_back(info.FieldName);
}

std::string TDestOptions::FieldName(int position) const {
  if (position < 0 || position >= static_cast<int>(DestFields.size())) return {};
  return DestFields[static_cast<size_t>(position)];
}

std::string TDestOptions::FieldFormat(int position) const { return ValueOf(FieldFormats, FieldName(position)); }

std::string TDestOptions::FieldNullText(int position) const { return ValueOf(NullTexts, FieldName(position)); }

bool TDestOptions::FieldFlagged(int position) const {
  const std::string name = FieldName(position);
  for (const auto& f : FlaggedFields) {
    if (f == name) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------

TDestSetOptions::TDestSetOptions(std::string destType, std::unique_ptr<TDestOptions> destOptions)
    : destType_(std::move(destType)), destOptions_(std::move(destOptions)) {
  if (!destOptions_) throw EConvertError("Destination set options need destination options");
}

T1ItemDestSetOptions::T1ItemDestSetOptions(const std::string& destType, std::unique_ptr<TDestOptions> destOptions)
    : TDestSetOptions(destType, std::move(destOptions)) {}

void T1ItemDestSetOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  DestOptions().SaveToIni(ini, section);
}

void T1ItemDestSetOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  DestOptions().LoadFromIni(ini, section);
  DestOptions().AfterLoad();
}

bool T1ItemDestSetOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const T1ItemDestSetOptions*>(&other);
  return o != nullptr && DestOptions().Equals(o->DestOptions());
}

TNItemDestSetOptions::TNItemDestSetOptions(const std::string& destType, std::unique_ptr<TDestOptions> destOptions,
                                           std::unique_ptr<TDestSetContainOptions> contain)
    : TDestSetOptions(destType, std::move(destOptions)), contain_(std::move(contain)) {
  if (!contain_) throw EConvertError("Destination set options need container options");
}

void TNItemDestSetOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  contain_->SaveToIni(ini, section);
}

void TNItemDestSetOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  contain_->LoadFromIni(ini, section);
}

bool TNItemDestSetOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TNItemDestSetOptions*>(&other);
  return o != nullptr && contain_->Equals(*o->contain_);
}

void TNItemDestSetOptions::ApplyItem(const std::string& destName) {
  contain_->ApplyItem(DestOptions(), destName);
  DestOptions().AfterLoad();
}

}  // namespace velmora
