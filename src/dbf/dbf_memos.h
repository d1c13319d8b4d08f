#pragma once

// Readers of memo files: the contents of memo, general, binary and similar
// fields live in a file beside the table, referenced by a block number.
//   TDBFMemoFile      .DBT of dBase III (512-byte blocks, ends at 0x1A)
//   TDBFClipperMemo   .DBT with a FF FF block header and a length
//   TDBFIVMemo        .DBT of dBase IV to VII (block header FF FF 08 00 + length)
//   TDBFFoxProMemo    .FPT (big-endian block type and length)
//   TDBFHiPerSixMemo  .SMT (length carried by the table field)
// A reader never allocates more than the file holds and never reads past it.

#include <cstdint>
#include <string>

#include "dbf/dbf_file.h"

namespace velmora {

class TDBFMemoFile {
 public:
  TDBFMemoFile() = default;
  virtual ~TDBFMemoFile() = default;
  TDBFMemoFile(const TDBFMemoFile&) = delete;
  TDBFMemoFile& operator=(const TDBFMemoFile&) = delete;

  // Opens the file (the file layer's error when it cannot be opened).
  void Create(const std::string& fileName);
  // The largest memo read, in bytes: a larger one raises an error before
  // anything is allocated for it, and a dBase III memo without its end mark is
  // read only up to it.
  void SetMaxSize(uint64_t bytes) { maxSize_ = bytes; }
  uint64_t MaxSize() const { return maxSize_; }
  // Reads the header; "Error opening memo file\r\n%s" when it is too short.
  virtual void Open();
  // Replaces `blob` with the contents of the memo starting at block `startIndex`.
  // `len` is used by the HiPer-Six reader only. Returns the memo's block type
  // (FoxPro: 0 picture, 1 text, 2 object; others 1).
  virtual uint32_t Read(std::string& blob, int64_t startIndex, uint32_t len);
  void Close() { file_.Close(); }
  uint32_t BlockSize() const { return blockSize_; }
  const std::string& FileName() const { return fileName_; }

 protected:
  void OpenHeader(size_t headerSize);
  // Raises the error of a memo larger than MaxSize().
  void CheckSize(int64_t startIndex, uint64_t count) const;
  // Appends `count` bytes at `offset`, or raises "DBT read error, %d bytes instead of %d".
  void ReadExact(int64_t offset, uint64_t count, std::string& blob) const;

  // Reads through a read-ahead window (short only at the end of the file).
  size_t Cached(int64_t offset, void* out, size_t count) const;

  DBFFile file_;
  mutable std::string cache_;
  mutable int64_t cacheStart_ = 0;
  mutable size_t cacheSize_ = 0;
  std::string fileName_;
  std::string header_;
  uint32_t blockSize_ = 512;
  int64_t fileSize_ = 0;
  uint64_t maxSize_ = uint64_t{16} << 20;
};

class TDBFClipperMemo : public TDBFMemoFile {
 public:
  uint32_t Read(std::string& blob, int64_t startIndex, uint32_t len) override;
};

class TDBFIVMemo : public TDBFMemoFile {
 public:
  void Open() override;
  uint32_t Read(std::string& blob, int64_t startIndex, uint32_t len) override;
};

class TDBFFoxProMemo : public TDBFMemoFile {
 public:
  void Open() override;
  uint32_t Read(std::string& blob, int64_t startIndex, uint32_t len) override;
};

class TDBFHiPerSixMemo : public TDBFMemoFile {
 public:
  void Open() override;
  uint32_t Read(std::string& blob, int64_t startIndex, uint32_t len) override;
};

}  // namespace velmora
