#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

struct TBSONValidateOptions {
  bool check_utf8 = true;         // strings, keys and regular expressions must be UTF-8
  bool keys_for_storage = false;  // no key may start with "$" or hold "."
  int max_depth = 100;            // nesting of documents and arrays
};

// Result of a validation: ok, or the byte offset (from the start of the outermost
// document) of the first fault and what it is.
struct TBSONValidation {
  bool ok = true;
  size_t offset = 0;
  std::string message;
};

// Checks that size bytes hold exactly one well-formed BSON document: lengths agree with
// what is there, strings are terminated, element types are known, array keys count up
// from "0", booleans are 0 or 1. Reads nothing outside [data, data + size).
TBSONValidation ValidateBSON(const uint8_t* data, size_t size, const TBSONValidateOptions& options = {});

// True when the bytes are valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const char* data, size_t size);

}  // namespace velmora
