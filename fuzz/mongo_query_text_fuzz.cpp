// Query texts of the query window: reading a text, splitting arguments and laying
// JSON out must never crash, whatever the input.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "mongo/bson_json.h"
#include "mongo/mongo_query_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    velmora::ParseQueryText(text);
  } catch (const std::exception&) {  // refused texts, bad JSON in db.getCollection()
  }
  velmora::SplitQueryArguments(text);
  velmora::IndentJson(text);
  return 0;
}
