#include "mongo/bson_validate.h"

#include "log/text_encoding.h"
#include "platform/byte_order.h"

#include <cstring>
#include <string_view>

namespace velmora {

bool IsValidUtf8(const char* data, size_t size) { return IsValidUtf8(std::string_view(data, size)); }

namespace {

struct Fault {
  size_t offset;
  std::string message;
};

class Validator {
 public:
  Validator(const uint8_t* d, const TBSONValidateOptions& o) : d_(d), o_(o) {}

  // Validates the document at [at, limit); returns its length.
  size_t Document(size_t at, size_t limit, int depth, bool is_array) {
    if (depth > o_.max_depth) throw Fault{at, "nesting deeper than " + std::to_string(o_.max_depth)};
    if (limit - at < 5) throw Fault{at, "document shorter than 5 bytes"};
    int32_t len = Int32(at);
    if (len < 5 || static_cast<size_t>(len) > limit - at)
      throw Fault{at, "document length " + std::to_string(len) + " does not fit the " +
                          std::to_string(limit - at) + " bytes available"};
    size_t end = at + static_cast<size_t>(len);
    if (d_[end - 1] != 0) throw Fault{end - 1, "document not terminated by a zero byte"};
    size_t p = at + 4;
    size_t index = 0;
    while (p < end - 1) {
      size_t element = p;
      uint8_t type = d_[p++];
      if (type == 0) throw Fault{element, "zero byte before the end of the document"};
      size_t key_end = CStringEnd(p, end - 1, element, "key");
      std::string_view key(reinterpret_cast<const char*>(d_ + p), key_end - p);
      if (is_array) {
        if (key != std::to_string(index)) throw Fault{element, "array key \"" + std::string(key) + "\" is not " + std::to_string(index)};
        ++index;
      } else if (o_.keys_for_storage &&
                 (!key.empty() && (key[0] == '$' || key.find('.') != std::string_view::npos))) {
        throw Fault{element, "key \"" + std::string(key) + "\" cannot be stored"};
      }
      p = key_end + 1;
      p = Value(type, p, end - 1, element, depth);
    }
    return static_cast<size_t>(len);
  }

 private:
  int32_t Int32(size_t at) const {
    return static_cast<int32_t>(Le32(d_ + at));
  }
  void Need(size_t p, size_t n, size_t limit, size_t element) const {
    if (p > limit || limit - p < n) throw Fault{element, "element runs past the end of its document"};
  }
  size_t CStringEnd(size_t p, size_t limit, size_t element, const char* what) const {
    const void* z = p < limit ? std::memchr(d_ + p, 0, limit - p) : nullptr;
    if (z == nullptr) throw Fault{element, std::string(what) + " not terminated"};
    size_t e = static_cast<const uint8_t*>(z) - d_;
    if (o_.check_utf8 && !IsValidUtf8(reinterpret_cast<const char*>(d_ + p), e - p))
      throw Fault{element, std::string(what) + " is not valid UTF-8"};
    return e;
  }
  size_t String(size_t p, size_t limit, size_t element) const {
    Need(p, 4, limit, element);
    int32_t len = Int32(p);
    if (len < 1) throw Fault{element, "string length " + std::to_string(len)};
    Need(p + 4, static_cast<size_t>(len), limit, element);
    if (d_[p + 4 + len - 1] != 0) throw Fault{element, "string not terminated by a zero byte"};
    if (o_.check_utf8 && !IsValidUtf8(reinterpret_cast<const char*>(d_ + p + 4), static_cast<size_t>(len) - 1))
      throw Fault{element, "string is not valid UTF-8"};
    return p + 4 + static_cast<size_t>(len);
  }
  size_t Value(uint8_t type, size_t p, size_t limit, size_t element, int depth) {
    switch (type) {
      case 0x01: case 0x09: case 0x11: case 0x12:
        Need(p, 8, limit, element);
        return p + 8;
      case 0x02: case 0x0D: case 0x0E:
        return String(p, limit, element);
      case 0x03: case 0x04:
        return p + Document(p, limit, depth + 1, type == 0x04);
      case 0x05: {
        Need(p, 5, limit, element);
        int32_t len = Int32(p);
        uint8_t subtype = d_[p + 4];
        if (len < 0) throw Fault{element, "binary length " + std::to_string(len)};
        Need(p + 5, static_cast<size_t>(len), limit, element);
        if (subtype >= 0x0A && subtype < 0x80) throw Fault{element, "unknown binary subtype " + std::to_string(subtype)};
        if (subtype == 0x02 && (len < 4 || Int32(p + 5) != len - 4))
          throw Fault{element, "old binary inner length does not match"};
        if ((subtype == 0x03 || subtype == 0x04) && len != 16) throw Fault{element, "UUID length " + std::to_string(len)};
        return p + 5 + static_cast<size_t>(len);
      }
      case 0x06: case 0x0A: case 0x7F: case 0xFF:
        return p;
      case 0x07:
        Need(p, 12, limit, element);
        return p + 12;
      case 0x08:
        Need(p, 1, limit, element);
        if (d_[p] > 1) throw Fault{element, "boolean byte " + std::to_string(d_[p])};
        return p + 1;
      case 0x0B: {
        size_t e = CStringEnd(p, limit, element, "regular expression");
        return CStringEnd(e + 1, limit, element, "regular expression options") + 1;
      }
      case 0x0C: {
        size_t e = String(p, limit, element);
        Need(e, 12, limit, element);
        return e + 12;
      }
      case 0x0F: {
        Need(p, 4, limit, element);
        int32_t total = Int32(p);
        if (total < 14) throw Fault{element, "code with scope length " + std::to_string(total)};
        Need(p, static_cast<size_t>(total), limit, element);
        size_t inner_end = p + static_cast<size_t>(total);
        size_t e = String(p + 4, inner_end, element);
        size_t scope = Document(e, inner_end, depth + 1, false);
        if (e + scope != inner_end) throw Fault{element, "code with scope length does not match"};
        return inner_end;
      }
      case 0x10:
        Need(p, 4, limit, element);
        return p + 4;
      case 0x13:
        Need(p, 16, limit, element);
        return p + 16;
      default:
        throw Fault{element, "unknown element type " + std::to_string(type)};
    }
  }

  const uint8_t* d_;
  const TBSONValidateOptions& o_;
};

}  // namespace

TBSONValidation ValidateBSON(const uint8_t* data, size_t size, const TBSONValidateOptions& options) {
  TBSONValidation r;
  try {
    Validator v(data, options);
    size_t len = v.Document(0, size, 0, false);
    if (len != size) throw Fault{len, std::to_string(size - len) + " bytes after the document"};
  } catch (const Fault& f) {
    r.ok = false;
    r.offset = f.offset;
    r.message = "Invalid BSON at offset " + std::to_string(f.offset) + ": " + f.message;
  }
  return r;
}

}  // namespace velmora
