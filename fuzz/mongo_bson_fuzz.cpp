// Reads arbitrary bytes as a BSON document: loading, validation, JSON writing and a
// second save/load must end in their own errors, never crash, hang or over-allocate.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "mongo/bson_document.h"
#include "mongo/bson_json.h"
#include "mongo/bson_validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  TBSONValidation v = ValidateBSON(data, size);
  TBSONDocument doc;
  bool loaded = false;
  try {
    doc.LoadFromBytes(data, size);
    loaded = true;
  } catch (const EBSONException&) {
  }
  if (!loaded) return 0;
  try {
    (void)BsonToJson(doc);
  } catch (const EJsonEncodeException&) {
  } catch (const EBSONException&) {
  }
  std::string saved;
  try {
    saved = doc.SaveToBytes();
  } catch (const EBSONException&) {
    return 0;  // e.g. a key holding a zero byte cannot be written back
  }
  TBSONValidateOptions lenient;
  lenient.check_utf8 = false;
  // A well-formed input gives well-formed output (a loose input may be kept as loose).
  if (v.ok && !ValidateBSON(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), lenient).ok)
    __builtin_trap();
  TBSONDocument again;
  again.LoadFromBytes(saved.data(), saved.size());
  if (again.SaveToBytes() != saved) __builtin_trap();  // a second round trip changes nothing
  return 0;
}
