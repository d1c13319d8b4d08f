#pragma once

// The convert type of a session: where rows come from and where they go.
// ConvertType is "<SourceType>To<DestType>", split at the first "To", e.g.
// "TableSetToMongoCollectionSet" = "TableSet" + "MongoCollectionSet".
// A type containing "Set" is a set of items; the shape follows from that:
// one to one (neither is a set), many to one (only the source), many to many
// (both). A pair where only the destination is a set has no shape. The four
// convert types of this program are in session/convert_kind.h.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "session/data_convert_model.h"

namespace velmora {

enum class ConvertShape { None, OneToOne, ManyToOne, ManyToMany };

// The item type of a set type: the text before "Set" ("TableSet" gives
// "Table"); a type without "Set" is returned whole.
std::string ItemTypeOf(std::string_view setType);
bool IsSetType(std::string_view type);
// What the items of a source type are called in run summaries: "tables" for
// "TableSet", "files" for anything else.
std::string ItemSetNoun(std::string_view sourceType);

class TConvertTypeOptions : public TDataConvertModel {
 public:
  TConvertTypeOptions() = default;
  TConvertTypeOptions(std::string convertType, std::string sourceType, std::string destType,
                      std::string sourceStoreType = {});

  // SourceType and DestType split from the name at the first "To"; a name
  // without "To" gives empty types.
  static std::unique_ptr<TConvertTypeOptions> FromConvertType(const std::string& convertType);
  // The options named by a session file: the section is the first of
  // [load], [unload], [import], [export], [convert] whose bracketed name occurs
  // anywhere in the file's text (any letter case); nothing when none does, when
  // the file does not exist, or when SourceType or DestType read empty.
  static std::unique_ptr<TConvertTypeOptions> FromSessionFile(const std::filesystem::path& fileName);
  // The section FromSessionFile reads from that text, or empty.
  static std::string SessionSectionOf(std::string_view fileText);

  // A copy whose empty SourceType/DestType are filled from ConvertType.
  std::unique_ptr<TConvertTypeOptions> Copy() const;
  // Fills an empty SourceType or DestType from ConvertType, as Copy does.
  void FillEmptyTypes();
  // What contradicts itself in these options: a "SourceType" or "DestType" that is
  // not the one its "ConvertType" names, as a message naming the key; empty when
  // nothing does.
  std::string Contradiction() const;

  // Keys "ConvertType", "SourceType", "DestType", "SourceStoreType", in order.
  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  // All four strings equal (case-sensitive).
  bool Equals(const TDataConvertModel& other) const override;
  std::string Describe() const override;

  // "ConvertType: %s, SourceType: %s, DestType: %s, SourceStoreType: %s".
  std::string ToText() const;

  ConvertShape Shape() const;
  bool Is1To1() const { return Shape() == ConvertShape::OneToOne; }
  bool IsNTo1() const { return Shape() == ConvertShape::ManyToOne; }
  bool IsNToN() const { return Shape() == ConvertShape::ManyToMany; }

  std::string ConvertType;
  std::string SourceType;
  std::string DestType;
  std::string SourceStoreType;
};

}  // namespace velmora
