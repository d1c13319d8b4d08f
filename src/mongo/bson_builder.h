#pragma once

// BsonBuilder: writes BSON append-only into one growing buffer. Containers are opened
// with Begin... and closed with End..., which patches their length; nothing is kept
// per element, so a row costs what its bytes cost. Several top-level documents may be
// written one after another: the builder remembers where each starts, and that buffer
// with its offsets is the batch the write commands of the wire client send as they are
// (BsonDocumentBatch).
//
// Keys are checked for a zero byte only (which would end them early); whether a
// document may be stored (keys starting with "$" or holding ".", valid UTF-8) is
// ValidateBSON's business, as it is for every other document.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mongo/bson_stream.h"

namespace velmora {

class TBSONDocument;
class TBSONValue;

class BsonBuilder {
 public:
  BsonBuilder() = default;
  explicit BsonBuilder(size_t capacity) : buf_(capacity) {}
  BsonBuilder(const BsonBuilder&) = delete;
  BsonBuilder& operator=(const BsonBuilder&) = delete;
  BsonBuilder(BsonBuilder&&) = default;
  BsonBuilder& operator=(BsonBuilder&&) = default;

  // Containers. BeginDocument() without a key starts the next top-level document, or,
  // inside an array, the array's next element; with a key, an embedded document of the
  // open document. BeginArray likewise (never top level).
  void BeginDocument();
  void BeginDocument(std::string_view key);
  void EndDocument();
  void BeginArray();
  void BeginArray(std::string_view key);
  void EndArray();

  // Elements of the open document (with a key) or the next element of the open array
  // (without one; arrays number their elements themselves).
  void AppendInt32(std::string_view key, int32_t value);
  void AppendInt64(std::string_view key, int64_t value);
  void AppendDouble(std::string_view key, double value);
  void AppendBool(std::string_view key, bool value);
  void AppendUtf8(std::string_view key, std::string_view value);
  void AppendBinary(std::string_view key, const void* data, size_t size, uint8_t subtype = 0);
  // Milliseconds since 1970-01-01 00:00 UTC.
  void AppendDateTime(std::string_view key, int64_t unix_ms);
  void AppendNull(std::string_view key);
  void AppendDecimal128(std::string_view key, const uint8_t bytes[16]);
  void AppendObjectId(std::string_view key, const uint8_t bytes[12]);
  // An embedded document given as its encoded bytes (copied as they are).
  void AppendDocumentBytes(std::string_view key, const void* data, size_t size);
  // One element of another document given as its encoded bytes (type, key and value),
  // copied as they are into the open document (not into an array).
  void AppendElementBytes(const void* data, size_t size);
  // An embedded document encoded from a document object.
  void AppendDocument(std::string_view key, TBSONDocument& doc);
  // JavaScript code (type 0x0D) and a regular expression (pattern and options, neither
  // holding a zero byte).
  void AppendJavaScript(std::string_view key, std::string_view code);
  void AppendRegex(std::string_view key, std::string_view pattern, std::string_view options);
  // A value of the document model, as a document object stores it (a null: nothing).
  void AppendValue(std::string_view key, const TBSONValue& value);

  void AppendInt32(int32_t value);
  void AppendInt64(int64_t value);
  void AppendDouble(double value);
  void AppendBool(bool value);
  void AppendUtf8(std::string_view value);
  void AppendBinary(const void* data, size_t size, uint8_t subtype = 0);
  void AppendDateTime(int64_t unix_ms);
  void AppendNull();
  void AppendDocumentBytes(const void* data, size_t size);

  // A whole top-level document encoded from a document object (counted like one made
  // with BeginDocument/EndDocument).
  void AppendTopLevel(TBSONDocument& doc);
  // A whole top-level document given as its encoded bytes (copied as they are).
  void AppendTopLevelBytes(const void* data, size_t size);
  // Forgets the top-level document being built (after a value that could not be
  // encoded): the buffer ends with the last complete document again.
  void CancelDocument();
  // Empties the builder; the allocation is kept for the next batch.
  void Clear();

  // The top-level document being built as it would be if closed now (empty unless one
  // is open with no container inside it open).
  std::string OpenDocumentBytes() const;
  // Open containers (0 when every document is complete).
  size_t Depth() const { return stack_.size(); }
  // The bytes written so far and the complete top-level documents among them.
  const uint8_t* Data() const { return buf_.Data(); }
  size_t Size() const { return buf_.Size(); }
  size_t DocumentCount() const { return starts_.size() - (open_top_ ? 1 : 0); }
  size_t DocumentOffset(size_t i) const { return starts_[i]; }
  size_t DocumentSize(size_t i) const {
    return (i + 1 < starts_.size() ? starts_[i + 1] : buf_.Size()) - starts_[i];
  }

 private:
  struct Frame {
    size_t start = 0;     // offset of the container's length field
    bool array = false;
    uint32_t next = 0;    // an array's next element number
  };
  // Writes an element's type and key (or, in an array, its number).
  void Element(uint8_t type, std::string_view key);
  void Element(uint8_t type);
  void Open(bool array);
  void Close(bool array);
  void Put(const void* data, size_t size) { buf_.Write(data, size); }
  void PutInt32(int32_t v) { buf_.WriteInt32(v); }
  void PutInt64(int64_t v) { buf_.WriteInt64(v); }
  void PutString(std::string_view s);
  void PutBinary(const void* data, size_t size, uint8_t subtype);
  void PutDocumentBytes(const void* data, size_t size);

  TMemoryStream buf_;
  std::vector<Frame> stack_;
  std::vector<size_t> starts_;  // offsets of the top-level documents
  bool open_top_ = false;       // the last entry of starts_ is still being built
};

// Documents encoded one after another into one buffer, with their offsets: what the
// write commands of the wire client take (TMongoClient::Insert, Update, StartInsert).
using BsonDocumentBatch = BsonBuilder;

}  // namespace velmora
