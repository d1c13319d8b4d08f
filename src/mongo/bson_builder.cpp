#include "mongo/bson_builder.h"

#include <cstring>
#include <string>

#include "mongo/bson_document.h"
#include "platform/byte_order.h"

namespace velmora {

namespace {

// As deep as documents may be read back.
constexpr size_t kMaxNesting = 100;
constexpr size_t kMaxLength = 0x7FFFFFF0u;

}  // namespace

void BsonBuilder::Element(uint8_t type, std::string_view key) {
  if (stack_.empty()) throw EBSONException("BSON element \"" + std::string(key) + "\" outside a document");
  Frame& f = stack_.back();
  if (f.array) {
    Element(type);
    return;
  }
  if (!key.empty() && std::memchr(key.data(), 0, key.size()) != nullptr)
    throw EBSONException("BSON key contains a zero byte: \"" + std::string(key.substr(0, key.find('\0'))) + "\"");
  Put(&type, 1);
  Put(key.data(), key.size());
  Put("", 1);
}

void BsonBuilder::Element(uint8_t type) {
  if (stack_.empty() || !stack_.back().array) throw EBSONException("BSON element without a key outside an array");
  char index[16];
  uint32_t n = stack_.back().next++;
  // Decimal digits of n, written from the end.
  char* end = index + sizeof index;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  Put(&type, 1);
  Put(p, static_cast<size_t>(end - p));
  Put("", 1);
}

void BsonBuilder::Open(bool array) {
  if (stack_.size() >= kMaxNesting) throw EBSONException("BSON nesting too deep");
  stack_.push_back(Frame{buf_.Size(), array, 0});
  PutInt32(0);
}

void BsonBuilder::Close(bool array) {
  if (stack_.empty() || stack_.back().array != array)
    throw EBSONException(array ? "EndArray without an open array" : "EndDocument without an open document");
  Put("", 1);
  const size_t start = stack_.back().start;
  const size_t length = buf_.Size() - start;
  if (length > kMaxLength) throw EBSONException("BSON document too long");
  buf_.PatchInt32(start, static_cast<int32_t>(length));
  stack_.pop_back();
  if (stack_.empty()) open_top_ = false;
}

void BsonBuilder::BeginDocument() {
  if (stack_.empty()) {
    starts_.push_back(buf_.Size());
    open_top_ = true;
  } else {
    Element(0x03);
  }
  Open(false);
}

void BsonBuilder::BeginDocument(std::string_view key) {
  Element(0x03, key);
  Open(false);
}

void BsonBuilder::EndDocument() { Close(false); }

void BsonBuilder::BeginArray() {
  Element(0x04);
  Open(true);
}

void BsonBuilder::BeginArray(std::string_view key) {
  Element(0x04, key);
  Open(true);
}

void BsonBuilder::EndArray() { Close(true); }

void BsonBuilder::PutString(std::string_view s) {
  if (s.size() > kMaxLength) throw EBSONException("BSON string too long");
  PutInt32(static_cast<int32_t>(s.size() + 1));
  Put(s.data(), s.size());
  Put("", 1);
}

void BsonBuilder::PutBinary(const void* data, size_t size, uint8_t subtype) {
  if (size > kMaxLength) throw EBSONException("BSON binary too long");
  if ((subtype == 0x03 || subtype == 0x04) && size != 16)
    throw EBSONException("Unexpected UUID length (" + std::to_string(size) + ")");
  PutInt32(static_cast<int32_t>(size));
  Put(&subtype, 1);
  Put(data, size);
}

void BsonBuilder::PutDocumentBytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  // The bytes must at least frame one document: its length, then a closing zero byte.
  if (size < 5 || size > kMaxLength ||
      static_cast<size_t>(Le32(p)) != size ||
      p[size - 1] != 0)
    throw EBSONException("Encoded BSON document of " + std::to_string(size) + " bytes is not framed by its length");
  Put(data, size);
}

void BsonBuilder::AppendInt32(std::string_view key, int32_t value) {
  Element(0x10, key);
  PutInt32(value);
}
void BsonBuilder::AppendInt64(std::string_view key, int64_t value) {
  Element(0x12, key);
  PutInt64(value);
}
void BsonBuilder::AppendDouble(std::string_view key, double value) {
  Element(0x01, key);
  int64_t bits;
  std::memcpy(&bits, &value, 8);
  PutInt64(bits);
}
void BsonBuilder::AppendBool(std::string_view key, bool value) {
  Element(0x08, key);
  const uint8_t b = value ? 1 : 0;
  Put(&b, 1);
}
void BsonBuilder::AppendUtf8(std::string_view key, std::string_view value) {
  Element(0x02, key);
  PutString(value);
}
void BsonBuilder::AppendBinary(std::string_view key, const void* data, size_t size, uint8_t subtype) {
  Element(0x05, key);
  PutBinary(data, size, subtype);
}
void BsonBuilder::AppendDateTime(std::string_view key, int64_t unix_ms) {
  Element(0x09, key);
  PutInt64(unix_ms);
}
void BsonBuilder::AppendNull(std::string_view key) { Element(0x0A, key); }
void BsonBuilder::AppendDecimal128(std::string_view key, const uint8_t bytes[16]) {
  Element(0x13, key);
  Put(bytes, 16);
}
void BsonBuilder::AppendObjectId(std::string_view key, const uint8_t bytes[12]) {
  Element(0x07, key);
  Put(bytes, 12);
}
void BsonBuilder::AppendDocumentBytes(std::string_view key, const void* data, size_t size) {
  Element(0x03, key);
  PutDocumentBytes(data, size);
}
void BsonBuilder::AppendElementBytes(const void* data, size_t size) {
  if (stack_.empty() || stack_.back().array) throw EBSONException("BSON element bytes outside a document");
  if (size < 2) throw EBSONException("Encoded BSON element of " + std::to_string(size) + " bytes");
  Put(data, size);
}
void BsonBuilder::AppendDocument(std::string_view key, TBSONDocument& doc) {
  Element(0x03, key);
  doc.Save(buf_);
}

void BsonBuilder::AppendJavaScript(std::string_view key, std::string_view code) {
  Element(0x0D, key);
  PutString(code);
}

void BsonBuilder::AppendRegex(std::string_view key, std::string_view pattern, std::string_view options) {
  for (const std::string_view part : {pattern, options}) {
    if (!part.empty() && std::memchr(part.data(), 0, part.size()) != nullptr) {
      throw EBSONException("BSON regular expression contains a zero byte: \"" +
                           std::string(part.substr(0, part.find('\0'))) + "\"");
    }
  }
  Element(0x0B, key);
  Put(pattern.data(), pattern.size());
  Put("", 1);
  Put(options.data(), options.size());
  Put("", 1);
}

void BsonBuilder::AppendValue(std::string_view key, const TBSONValue& value) {
  if (stack_.empty() || stack_.back().array) throw EBSONException("BSON value \"" + std::string(key) + "\" outside a document");
  SaveBSONElement(buf_, key, value);
}

void BsonBuilder::AppendInt32(int32_t value) {
  Element(0x10);
  PutInt32(value);
}
void BsonBuilder::AppendInt64(int64_t value) {
  Element(0x12);
  PutInt64(value);
}
void BsonBuilder::AppendDouble(double value) {
  Element(0x01);
  int64_t bits;
  std::memcpy(&bits, &value, 8);
  PutInt64(bits);
}
void BsonBuilder::AppendBool(bool value) {
  Element(0x08);
  const uint8_t b = value ? 1 : 0;
  Put(&b, 1);
}
void BsonBuilder::AppendUtf8(std::string_view value) {
  Element(0x02);
  PutString(value);
}
void BsonBuilder::AppendBinary(const void* data, size_t size, uint8_t subtype) {
  Element(0x05);
  PutBinary(data, size, subtype);
}
void BsonBuilder::AppendDateTime(int64_t unix_ms) {
  Element(0x09);
  PutInt64(unix_ms);
}
void BsonBuilder::AppendNull() { Element(0x0A); }
void BsonBuilder::AppendDocumentBytes(const void* data, size_t size) {
  Element(0x03);
  PutDocumentBytes(data, size);
}

void BsonBuilder::AppendTopLevel(TBSONDocument& doc) {
  if (!stack_.empty()) throw EBSONException("AppendTopLevel inside an open document");
  const size_t start = buf_.Size();
  try {
    doc.Save(buf_);
  } catch (...) {
    buf_.Truncate(start);
    throw;
  }
  starts_.push_back(start);
}

void BsonBuilder::AppendTopLevelBytes(const void* data, size_t size) {
  if (!stack_.empty()) throw EBSONException("AppendTopLevelBytes inside an open document");
  const size_t start = buf_.Size();
  PutDocumentBytes(data, size);
  starts_.push_back(start);
}

std::string BsonBuilder::OpenDocumentBytes() const {
  if (!open_top_ || stack_.size() != 1) return {};
  std::string bytes(reinterpret_cast<const char*>(buf_.Data()) + starts_.back(), buf_.Size() - starts_.back());
  bytes.push_back('\0');
  const auto length = static_cast<uint32_t>(bytes.size());
  for (int k = 0; k < 4; ++k) bytes[static_cast<size_t>(k)] = static_cast<char>(length >> (8 * k));
  return bytes;
}

void BsonBuilder::CancelDocument() {
  if (!open_top_) return;
  buf_.Truncate(starts_.back());
  starts_.pop_back();
  stack_.clear();
  open_top_ = false;
}

void BsonBuilder::Clear() {
  buf_.Reset();
  stack_.clear();
  starts_.clear();
  open_top_ = false;
}

}  // namespace velmora
