#pragma once

// Compound index files of the FoxPro family (.CDX): a tag directory (a small
// tree whose keys are the tag names and whose record numbers are the offsets of
// the tag headers) and one tree per tag, in 512-byte nodes. Interior nodes hold
// whole keys with big-endian record numbers and child offsets; exterior
// (leaf) nodes hold bit-packed record numbers with duplicate and trailing
// counts and the remaining key bytes packed from the end of the node.

#include <memory>
#include <string>

#include "dbf/dbf_code_page.h"
#include "dbf/dbf_index_file.h"

namespace velmora {

class TCDXFile : public TDBFIndexFile {
 public:
  using TDBFIndexFile::TDBFIndexFile;
  ~TCDXFile() override;

  void Open() override;
  TIndexFileType FileType() const override { return TIndexFileType::itCDX; }
  int CompareKeys(const uint8_t* a, const uint8_t* b, int length, char type) const override;

  // Decodes one 512-byte node image (`node` holds 512 bytes) of keys of
  // `keyLength` bytes. Raises EDBFError naming the file and `address` when the
  // node does not hold what it announces.
  TDBFIndexNode DecodeNode(const uint8_t* node, int64_t address, int keyLength, char keyType) const;

 protected:
  std::shared_ptr<const TDBFIndexNode> ReadNode(int idxNo, int64_t address) override;
  bool EncodeKey(const TDBFIndexTag& tag, const TDBFExpressionValue& value, std::string& key) const override;
  std::string DecodeKeyBytes(const TDBFIndexTag& tag, const uint8_t* key, bool& isNumber) const override;
  bool SearchableKeyType(char type) const override;

 private:
  TDBFIndexNode LoadNode(int64_t address, int keyLength, char keyType) const;
  void ReadDirectory(int64_t address, int keyLength, int depth, std::vector<std::pair<std::string, int64_t>>& tags);
  std::unique_ptr<CodePageConverter> converter_;
};

}  // namespace velmora
