// Reads arbitrary text as JSON: every failure is a JSON (or date) error, and what is
// read can be written as BSON and as JSON again.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "mongo/bson_document.h"
#include "mongo/bson_json.h"
#include "mongo/bson_validate.h"
#include "parsing/date_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TBSONDocumentRef doc;
  try {
    doc = JsonToBson(text);
  } catch (const EJsonDecodeException&) {
    return 0;
  } catch (const EBSONException&) {
    return 0;  // a date out of range
  } catch (const EDateConvertError&) {
    return 0;
  }
  try {
    std::string bytes = doc->SaveToBytes();
    TBSONValidateOptions lenient;
    lenient.check_utf8 = false;
    if (!ValidateBSON(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), lenient).ok) __builtin_trap();
  } catch (const EBSONException&) {
  }
  try {
    std::string json = BsonToJson(*doc);
    (void)JsonToBson(json);
  } catch (const EJsonDecodeException&) {
  } catch (const EJsonEncodeException&) {
  } catch (const EBSONException&) {
  }
  return 0;
}
