#include "session/convert_type_options.h"

#include "platform/atomic_file.h"
#include "platform/string_util.h"
#include "session/option_keys.h"

namespace velmora {

namespace {
void SplitConvertType(const std::string& convertType, std::string& source, std::string& dest) {
  const std::size_t pos = convertType.find("To");
  if (pos == std::string::npos) {
    source.clear();
    dest.clear();
    return;
  }
  source = convertType.substr(0, pos);
  dest = convertType.substr(pos + 2);
}
}  // namespace

std::string ItemTypeOf(std::string_view setType) {
  const std::size_t pos = setType.find("Set");
  return std::string(pos == std::string_view::npos ? setType : setType.substr(0, pos));
}

bool IsSetType(std::string_view type) { return type.find("Set") != std::string_view::npos; }

std::string ItemSetNoun(std::string_view sourceType) { return sourceType == "TableSet" ? "tables" : "files"; }

TConvertTypeOptions::TConvertTypeOptions(std::string convertType, std::string sourceType, std::string destType,
                                         std::string sourceStoreType)
    : ConvertType(std::move(convertType)),
      SourceType(std::move(sourceType)),
      DestType(std::move(destType)),
      SourceStoreType(std::move(sourceStoreType)) {}

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::FromConvertType(const std::string& convertType) {
  auto options = std::make_unique<TConvertTypeOptions>();
  options->ConvertType = convertType;
  SplitConvertType(convertType, options->SourceType, options->DestType);
  return options;
}

std::string TConvertTypeOptions::SessionSectionOf(std::string_view fileText) {
  const std::string lower = ToLowerAscii(fileText);
  static const std::pair<const char*, const char*> kSections[] = {
      {"[load]", "Load"}, {"[unload]", "Unload"}, {"[import]", "Import"}, {"[export]", "Export"}, {"[convert]", "Convert"}};
  for (const auto& [bracketed, name] : kSections)
    if (lower.find(bracketed) != std::string::npos) return name;
  return {};
}

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::FromSessionFile(const std::filesystem::path& fileName) {
  std::string text;
  if (!ReadWholeFile(fileName, text)) return nullptr;
  const std::string section = SessionSectionOf(text);
  if (section.empty()) return nullptr;
  auto options = std::make_unique<TConvertTypeOptions>();
  options->LoadFromIni(IniFile::FromText(text, fileName), section);
  if (options->SourceType.empty() || options->DestType.empty()) return nullptr;
  return options;
}

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::Copy() const {
  auto copy = std::make_unique<TConvertTypeOptions>(ConvertType, SourceType, DestType, SourceStoreType);
  copy->FillEmptyTypes();
  return copy;
}

void TConvertTypeOptions::FillEmptyTypes() {
  std::string source, dest;
  SplitConvertType(ConvertType, source, dest);
  if (SourceType.empty()) SourceType = source;
  if (DestType.empty()) DestType = dest;
}

std::string TConvertTypeOptions::Contradiction() const {
  std::string source, dest;
  SplitConvertType(ConvertType, source, dest);
  if (source.empty()) return {};
  if (!SourceType.empty() && SourceType != source) {
    return "\"SourceType\" " + SourceType + " contradicts \"ConvertType\" " + ConvertType;
  }
  if (!DestType.empty() && DestType != dest) {
    return "\"DestType\" " + DestType + " contradicts \"ConvertType\" " + ConvertType;
  }
  return {};
}

namespace {

const OptionKeys<TConvertTypeOptions>& TypeKeys() {
  using G = TConvertTypeOptions;
  static const OptionKeys<G> keys = {
      {"ConvertType", Text(&G::ConvertType)},
      {"SourceType", Text(&G::SourceType)},
      {"DestType", Text(&G::DestType)},
      {"SourceStoreType", Text(&G::SourceStoreType)},
  };
  return keys;
}

}  // namespace

void TConvertTypeOptions::SaveToIni(IniFile& ini, const std::string& section) const {
  SaveKeys(TypeKeys(), *this, ini, section);
}

void TConvertTypeOptions::LoadFromIni(const IniFile& ini, const std::string& section) {
  LoadKeys(TypeKeys(), *this, ini, section);
}

bool TConvertTypeOptions::Equals(const TDataConvertModel& other) const {
  const auto* o = dynamic_cast<const TConvertTypeOptions*>(&other);
  return o != nullptr && EqualKeys(TypeKeys(), *this, *o);
}

std::string TConvertTypeOptions::Describe() const { return TDataConvertModel::Describe() + "\r\n" + ToText(); }

std::string TConvertTypeOptions::ToText() const { return DescribeKeys(TypeKeys(), *this); }

ConvertShape TConvertTypeOptions::Shape() const {
  const bool sourceSet = IsSetType(SourceType);
  const bool destSet = IsSetType(DestType);
  if (!sourceSet && !destSet) return ConvertShape::OneToOne;
  if (sourceSet && !destSet) return ConvertShape::ManyToOne;
  if (sourceSet && destSet) return ConvertShape::ManyToMany;
  return ConvertShape::None;
}

}  // namespace velmora
