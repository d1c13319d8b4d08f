#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velmora {

// A seekable byte stream. Documents write themselves into one and read themselves
// back from one; the wire client composes every message in a memory stream.
class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read (fewer at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes up to count bytes; returns how many were accepted.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  virtual size_t Position() const = 0;
  virtual void Seek(size_t position) = 0;
  virtual size_t Size() const = 0;
};

// Growable in-memory stream. Writing past the end extends it; seeking past the end
// is allowed and the gap is filled with zero bytes on the next write.
class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(size_t capacity) { data_.reserve(capacity); }
  TMemoryStream(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

  size_t Read(void* buffer, size_t count) override {
    if (position_ >= data_.size()) return 0;
    size_t n = std::min(count, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
  }
  size_t Write(const void* buffer, size_t count) override {
    if (count == 0) return 0;
    if (position_ + count > data_.size()) data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, buffer, count);
    position_ += count;
    return count;
  }
  size_t Position() const override { return position_; }
  void Seek(size_t position) override { position_ = position; }
  size_t Size() const override { return data_.size(); }

  // Drops the content but keeps the allocation.
  void Reset() {
    data_.clear();
    position_ = 0;
  }
  void Truncate(size_t size) {
    if (size < data_.size()) data_.resize(size);
    if (position_ > size) position_ = size;
  }
  void Resize(size_t size) { data_.resize(size); }
  uint8_t* Data() { return data_.data(); }
  const uint8_t* Data() const { return data_.data(); }
  std::string ToString() const { return std::string(data_.begin(), data_.end()); }

  void WriteInt32(int32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    Write(b, 4);
  }
  void WriteInt64(int64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    Write(b, 8);
  }
  void WriteCString(const std::string& s) { Write(s.c_str(), s.size() + 1); }
  void PatchInt32(size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
      data_[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  }
  int32_t Int32At(size_t at) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[at + i];
    return static_cast<int32_t>(v);
  }
  int64_t Int64At(size_t at) const {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | data_[at + i];
    return static_cast<int64_t>(v);
  }

 private:
  std::vector<uint8_t> data_;
  size_t position_ = 0;
};

}  // namespace velmora
