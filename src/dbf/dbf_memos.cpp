#include "dbf/dbf_memos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dbf/dbf_types.h"
#include "platform/byte_order.h"

namespace velmora {
namespace {

constexpr uint32_t kDbtBlock = 512;

std::string Format2(const char* pattern, long long a, long long b) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, pattern, a, b);
  return buffer;
}

[[noreturn]] void ReadError(long long got, long long wanted) {
  throw EDBFError(Format2("DBT read error, %lld bytes instead of %lld", got, wanted));
}

}  // namespace

void TDBFMemoFile::Create(const std::string& fileName) {
  fileName_ = fileName;
  file_.Open(fileName);
}

void TDBFMemoFile::OpenHeader(size_t headerSize) {
  header_.assign(headerSize, '\0');
  size_t got = file_.ReadAt(0, header_.data(), headerSize);
  if (got < headerSize) throw EDBFError("Error opening memo file\r\n" + fileName_);
  fileSize_ = file_.Size();
  cacheSize_ = 0;
}

size_t TDBFMemoFile::Cached(int64_t offset, void* out, size_t count) const {
  // Memos are mostly read in file order: one read-ahead window serves many.
  constexpr size_t kWindow = 64 * 1024;
  if (count >= kWindow / 2 || offset < 0) return file_.ReadAt(offset, out, count);
  if (offset < cacheStart_ || offset + static_cast<int64_t>(count) > cacheStart_ + static_cast<int64_t>(cacheSize_)) {
    cache_.resize(kWindow);
    cacheStart_ = offset;
    cacheSize_ = file_.ReadAt(offset, cache_.data(), kWindow);
  }
  const int64_t from = offset - cacheStart_;
  const size_t available = from >= static_cast<int64_t>(cacheSize_) ? 0 : cacheSize_ - static_cast<size_t>(from);
  const size_t n = std::min(count, available);
  if (n > 0) std::memcpy(out, cache_.data() + from, n);
  return n;
}

void TDBFMemoFile::Open() {
  OpenHeader(4);
  blockSize_ = kDbtBlock;
}

void TDBFMemoFile::CheckSize(int64_t startIndex, uint64_t count) const {
  if (count <= maxSize_) return;
  char text[200];
  std::snprintf(text, sizeof text, "Memo at block %lld holds %llu bytes, more than the limit of %llu bytes",
                static_cast<long long>(startIndex), static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(maxSize_));
  throw EDBFError(text);
}

void TDBFMemoFile::ReadExact(int64_t offset, uint64_t count, std::string& blob) const {
  if (count == 0) return;
  int64_t available = offset >= fileSize_ ? 0 : fileSize_ - offset;
  if (offset < 0 || static_cast<uint64_t>(available) < count) {
    ReadError(std::max<int64_t>(available, 0), static_cast<long long>(count));
  }
  size_t start = blob.size();
  blob.resize(start + count);
  size_t got = Cached(offset, blob.data() + start, count);
  if (got < count) {
    blob.resize(start + got);
    ReadError(static_cast<long long>(got), static_cast<long long>(count));
  }
}

// dBase III: the contents run from the block to the first 0x1A.
uint32_t TDBFMemoFile::Read(std::string& blob, int64_t startIndex, uint32_t) {
  blob.clear();
  int64_t offset = startIndex * kDbtBlock;
  uint8_t block[kDbtBlock];
  for (;;) {
    if (blob.size() >= maxSize_) {
      char text[200];
      std::snprintf(text, sizeof text, "Memo at block %lld has no end mark within the limit of %llu bytes",
                    static_cast<long long>(startIndex), static_cast<unsigned long long>(maxSize_));
      throw EDBFError(text);
    }
    size_t got = Cached(offset, block, kDbtBlock);
    const void* end = std::memchr(block, 0x1A, got);
    if (end != nullptr) {
      blob.append(reinterpret_cast<const char*>(block),
                  static_cast<size_t>(static_cast<const uint8_t*>(end) - block));
      return 1;
    }
    if (got < kDbtBlock) {
      throw EDBFError(Format2("Error when reading BLOB data: %lld bytes instead of %lld",
                              static_cast<long long>(got), kDbtBlock));
    }
    blob.append(reinterpret_cast<const char*>(block), got);
    offset += kDbtBlock;
  }
}

uint32_t TDBFClipperMemo::Read(std::string& blob, int64_t startIndex, uint32_t) {
  blob.clear();
  int64_t offset = startIndex * kDbtBlock;
  uint8_t head[8];
  size_t got = Cached(offset, head, sizeof head);
  if (got < sizeof head) {
    // The first read is one whole block.
    size_t whole = std::min<size_t>(kDbtBlock, static_cast<size_t>(std::max<int64_t>(fileSize_ - offset, 0)));
    ReadError(static_cast<long long>(whole), kDbtBlock);
  }
  if (head[0] != 0xFF && head[1] != 0xFF) throw EDBFError("Invalid DBT format");
  uint32_t total = Le32(head + 4);
  if (total <= 8) return 1;
  CheckSize(startIndex, total - 8u);
  ReadExact(offset + 8, total - 8u, blob);
  return 1;
}

void TDBFIVMemo::Open() {
  OpenHeader(22);
  auto* h = reinterpret_cast<const uint8_t*>(header_.data());
  uint32_t size = static_cast<uint32_t>(h[20]) | static_cast<uint32_t>(h[21]) << 8;
  // Files written by dBase III-style writers leave the block size 0: they use 512.
  blockSize_ = size == 0 ? kDbtBlock : size;
}

uint32_t TDBFIVMemo::Read(std::string& blob, int64_t startIndex, uint32_t) {
  blob.clear();
  int64_t offset = startIndex * static_cast<int64_t>(blockSize_);
  uint8_t head[8];
  size_t got = Cached(offset, head, sizeof head);
  if (got < sizeof head) ReadError(static_cast<long long>(got), 8);
  uint32_t sign = Le32(head);
  uint32_t total = Le32(head + 4);
  char text[64];
  if (sign != 0x0008FFFFu) {
    std::snprintf(text, sizeof text, "Wrong DBT BlockHeader Sign %.8X", sign);
    throw EDBFError(text);
  }
  if (total < 8) {
    std::snprintf(text, sizeof text, "Wrong DBT BlockHeader Size %.8X", total);
    throw EDBFError(text);
  }
  CheckSize(startIndex, total - 8u);
  ReadExact(offset + 8, total - 8u, blob);
  return 1;
}

void TDBFFoxProMemo::Open() {
  OpenHeader(512);
  auto* h = reinterpret_cast<const uint8_t*>(header_.data());
  uint32_t size = static_cast<uint32_t>(h[6]) << 8 | static_cast<uint32_t>(h[7]);
  // A block size of 0 would place every memo at offset 0; such files use 64.
  blockSize_ = size == 0 ? 64 : size;
}

uint32_t TDBFFoxProMemo::Read(std::string& blob, int64_t startIndex, uint32_t) {
  blob.clear();
  int64_t offset = startIndex * static_cast<int64_t>(blockSize_);
  uint8_t head[8];
  size_t got = Cached(offset, head, sizeof head);
  if (got < sizeof head) ReadError(static_cast<long long>(got), 8);
  uint32_t type = Be32(head);
  uint32_t length = Be32(head + 4);
  CheckSize(startIndex, length);
  ReadExact(offset + 8, length, blob);
  return type;
}

void TDBFHiPerSixMemo::Open() {
  OpenHeader(16);
  auto* h = reinterpret_cast<const uint8_t*>(header_.data());
  uint32_t size = static_cast<uint32_t>(h[4]) | static_cast<uint32_t>(h[5]) << 8;
  blockSize_ = size == 0 ? 32 : size;
}

uint32_t TDBFHiPerSixMemo::Read(std::string& blob, int64_t startIndex, uint32_t len) {
  blob.clear();
  CheckSize(startIndex, len);
  ReadExact(startIndex * static_cast<int64_t>(blockSize_), len, blob);
  return 1;
}

}  // namespace velmora
