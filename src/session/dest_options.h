#pragma once

// The destination side of a session: the options of one destination item
// (TDestOptions; the MongoDB collection options derive from it), and the set
// options that hold them for one item or, with container options, for many.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/convert_item.h"
#include "engine/data_writer.h"
#include "session/data_convert_model.h"

namespace velmora {

// One field of the field map as the pages store it.
struct TDestItemInfo {
  std::string FieldName;
  std::string Format;    // date or number format
  std::string NullText;  // the text that stands for a null value
  bool Flagged = false;
};

class TDestOptions : public TDataConvertModel, public ConvertItemDest {
 public:
  TDestOptions();
  ~TDestOptions() override;

  // Concrete destinations write their own keys (DestFields and the rest).
  void SaveToIni(IniFile&, const std::string&) const override {}
  void LoadFromIni(const IniFile&, const std::string&) override {}
  // Joined DestFields, field formats and null texts (not the flags).
  bool Equals(const TDataConvertModel& other) const override;
  // Reads the destination's structure.
  void AfterLoad() override { ReadDestStructure(); }

  // ConvertItemDest
  // ReadDestStructure, then PrepareWriter.
  void PrepareConvert() override;
  TDataWriter& DataWriter() override;
  bool IsNTo1() const override { return IsNTo1Flag; }
  bool IsFirstItem() const override { return IsFirstItemFlag; }
  bool IsLastItem() const override { return IsLastItemFlag; }
  bool NeedRefreshAfterNTo1First() const override { return false; }
  void RefreshAfterNTo1First(const std::vector<std::string>& fieldNames) override = 0;
  bool CanConvert() override { return true; }
  std::string Description() const override = 0;
  std::string DestName() const override = 0;

  virtual std::unique_ptr<TDataWriter> CreateWriter() = 0;
  virtual void FreeWriter() { writer_.reset(); }
  // Hands names and settings to the writer.
  virtual void PrepareWriter() = 0;
  virtual void ReadDestStructure() {}
  // Whether a format chosen on the field map page is stored for this field
  // (none in this product).
  virtual bool AcceptsFieldFormat(const std::string& /*fieldName*/) const { return false; }

  void ClearFields();
  // Appends the name; stores format and null text when not empty; flags it.
  void AddField(const TDestItemInfo& info);
  // As the field map page stores a field: the format only for a named field
  // whose format the destination accepts.
  void SetField(const TDestItemInfo& info);
  std::string FieldName(int position) const;
  std::string FieldFormat(int position) const;
  std::string FieldNullText(int position) const;
  bool FieldFlagged(int position) const;

  std::vector<std::string> DestFields;
  std::vector<std::pair<std::string, std::string>> FieldFormats;  // name = format
  std::vector<std::pair<std::string, std::string>> NullTexts;     // name = null text
  std::vector<std::string> FlaggedFields;
  bool IsNTo1Flag = false;
  bool IsFirstItemFlag = false;
  bool IsLastItemFlag = false;

 protected:
  std::unique_ptr<TDataWriter> writer_;
};

// The container of the destination options of a many-to-many session (the
// collections): it saves the per-collection settings and configures the
// destination options for each item.
class TDestSetContainOptions : public TDataConvertModel {
 public:
  // Configures the destination options for the item's destination name.
  virtual void ApplyItem(TDestOptions& destOptions, const std::string& destName) = 0;
  virtual std::string DestDescription() const = 0;
};

class TDestSetOptions : public TDataConvertModel {
 public:
  TDestSetOptions(std::string destType, std::unique_ptr<TDestOptions> destOptions);

  // Points the destination options at the item's destination.
  virtual void ApplyItem(const std::string& destName) = 0;
  virtual std::string DestDescription() const = 0;

  const std::string& DestType() const { return destType_; }
  TDestOptions& DestOptions() { return *destOptions_; }
  const TDestOptions& DestOptions() const { return *destOptions_; }

 protected:
  std::string destType_;
  std::unique_ptr<TDestOptions> destOptions_;
};

class T1ItemDestSetOptions : public TDestSetOptions {
 public:
  T1ItemDestSetOptions(const std::string& destType, std::unique_ptr<TDestOptions> destOptions);

  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  void ApplyItem(const std::string&) override {}
  std::string DestDescription() const override { return DestOptions().Description(); }
};

class TNItemDestSetOptions : public TDestSetOptions {
 public:
  TNItemDestSetOptions(const std::string& destType, std::unique_ptr<TDestOptions> destOptions,
                       std::unique_ptr<TDestSetContainOptions> contain);

  void SaveToIni(IniFile& ini, const std::string& section) const override;
  void LoadFromIni(const IniFile& ini, const std::string& section) override;
  bool Equals(const TDataConvertModel& other) const override;
  void AfterLoad() override { contain_->AfterLoad(); }
  // The container configures the destination options, which then read their
  // destination's structure.
  void ApplyItem(const std::string& destName) override;
  std::string DestDescription() const override { return contain_->DestDescription(); }

  TDestSetContainOptions& ContainOptions() { return *contain_; }

 private:
  std::unique_ptr<TDestSetContainOptions> contain_;
};

}  // namespace velmora
