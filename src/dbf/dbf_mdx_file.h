#pragma once

// Multiple index files of the dBase IV family (.MDX): a header, a tag table of
// up to 48 tags, a header per tag, and per tag a tree of blocks of a fixed
// number of 512-byte pages. A node holds its entry count and entries of a
// 4-byte pointer and the key; the pointer after the last entry is the
// rightmost child of an interior node and 0 in a leaf.

#include <memory>
#include <string>

#include "dbf/dbf_code_page.h"
#include "dbf/dbf_index_file.h"

namespace velmora {

// The numeric key of dBase IV: an exponent byte, a sign-and-scale byte and ten
// bytes of packed decimal digits.
struct TDBaseNumeric {
  uint8_t IntLen = 0;
  uint8_t SignScaleUnk = 0;
  uint8_t Fraction[10] = {};
};

// The value of a numeric key (as the double its decimal digits read as).
double DBaseNumericToDouble(const uint8_t* key);
// The numeric key of a value.
TDBaseNumeric DoubleToDBaseNumeric(double value);

class TMDXFile : public TDBFIndexFile {
 public:
  TMDXFile(TDBFDBase& table, std::string fileName);
  ~TMDXFile() override;

  void Open() override;
  TIndexFileType FileType() const override { return TIndexFileType::itMDX; }
  int CompareKeys(const uint8_t* a, const uint8_t* b, int length, char type) const override;

 protected:
  std::shared_ptr<const TDBFIndexNode> ReadNode(int idxNo, int64_t address) override;
  bool StoredDescending(int idxNo) const override { return Tag(idxNo).Descending; }
  bool EncodeKey(const TDBFIndexTag& tag, const TDBFExpressionValue& value, std::string& key) const override;
  std::string DecodeKeyBytes(const TDBFIndexTag& tag, const uint8_t* key, bool& isNumber) const override;
  bool SearchableKeyType(char type) const override;

 private:
  bool seven_ = false;
  uint8_t mdxVersion_ = 0;
  int blockBytes_ = 512;
  std::vector<int> keyRecLen_;  // per tag
  std::unique_ptr<CodePageConverter> converter_;
};

}  // namespace velmora
