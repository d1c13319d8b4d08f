#pragma once

// Builds compound index files (.CDX) for the tests and the benchmarks: a tag
// directory and one tree per tag, with exterior nodes that share leading bytes
// with the previous key and leave out trailing blanks (zero bytes for keys that
// are not text), as the format does. A limit of keys per node makes trees of
// several levels from small tables.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

struct CdxTagSpec {
  std::string name;
  std::string expression;
  std::string filter;  // FOR expression, empty for none
  int keyLength = 10;
  char keyType = 'C';  // 'C' pads with blanks; other letters with zero bytes
  bool unique = false;
  // Key bytes (keyLength each) and record numbers; sorted by the builder.
  std::vector<std::pair<std::string, uint32_t>> entries;
};

// The bytes of a .CDX file holding `tags`. `maxKeysPerNode` (0 = as many as
// fit) limits the keys of every node, tag directory included.
std::string BuildCdx(std::vector<CdxTagSpec> tags, int maxKeysPerNode = 0);

// The bytes of an .MDX file (dBase IV) holding `tags` (key types 'C', 'N' or
// 'D'; at most 48 tags), in blocks of two pages; `maxKeysPerNode` as above.
// Text keys are sorted by the builder; number and date keys (which do not sort
// by their bytes) must come in key order.
std::string BuildMdx(std::vector<CdxTagSpec> tags, int maxKeysPerNode = 0);

// Key bytes of values as the FoxPro family stores them.
std::string CdxTextKey(const std::string& text, int keyLength);
std::string CdxIntegerKey(int32_t value);
std::string CdxDoubleKey(double value);

}  // namespace velmora::testing
