#include "cdx_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velmora::testing {
namespace {

constexpr size_t kNode = 512;
constexpr uint32_t kNone = 0xFFFFFFFFu;

void PutLe16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutBe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}

struct Built {
  uint32_t offset;
  std::string lastKey;
  uint32_t lastRecNo;
};

class Writer {
 public:
  std::string file = std::string(1024, '\0');

  uint32_t Allocate(size_t size) {
    const auto offset = static_cast<uint32_t>(file.size());
    file.resize(file.size() + size, '\0');
    return offset;
  }

  // Builds the tree of sorted entries; returns the root's offset.
  uint32_t Tree(const std::vector<std::pair<std::string, uint32_t>>& entries, size_t keyLength, char fill,
                int maxKeys) {
    std::vector<Built> level = Leaves(entries, keyLength, fill, maxKeys);
    while (level.size() > 1) level = Interior(level, keyLength, maxKeys);
    // The root carries bit 0 of its attributes.
    file[level.front().offset] = static_cast<char>(file[level.front().offset] | 1);
    return level.front().offset;
  }

 private:
  void Siblings(const std::vector<Built>& nodes) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      PutLe32(file, nodes[i].offset + 4, i > 0 ? nodes[i - 1].offset : kNone);
      PutLe32(file, nodes[i].offset + 8, i + 1 < nodes.size() ? nodes[i + 1].offset : kNone);
    }
  }

  std::vector<Built> Leaves(const std::vector<std::pair<std::string, uint32_t>>& entries, size_t kl, char fill,
                            int maxKeys) {
    std::vector<Built> nodes;
    size_t i = 0;
    do {
      const uint32_t offset = Allocate(kNode);
      size_t used = 24;
      size_t p = kNode;
      int count = 0;
      std::string previous;
      while (i < entries.size()) {
        const std::string& key = entries[i].first;
        size_t dup = 0;
        if (!previous.empty()) {
          while (dup < kl && key[dup] == previous[dup]) ++dup;
        }
        size_t trail = 0;
        while (trail < kl - dup && key[kl - 1 - trail] == fill) ++trail;
        const size_t stored = kl - dup - trail;
        if (used + 5 + stored > p - 0 || (maxKeys > 0 && count >= maxKeys)) break;
        if (used + 5 > p - stored) break;
        p -= stored;
        std::memcpy(&file[offset + p], key.data() + dup, stored);
        const uint64_t entry = uint64_t{entries[i].second} | uint64_t{dup} << 24 | uint64_t{trail} << 32;
        for (int b = 0; b < 5; ++b) {
          file[offset + 24 + static_cast<size_t>(count) * 5 + static_cast<size_t>(b)] =
              static_cast<char>((entry >> (8 * b)) & 0xFF);
        }
        used += 5;
        previous = key;
        ++count;
        ++i;
      }
      if (count == 0 && i < entries.size()) throw std::runtime_error("key does not fit a node");
      PutLe16(file, offset, 2);
      PutLe16(file, offset + 2, static_cast<uint32_t>(count));
      PutLe16(file, offset + 12, static_cast<uint32_t>(p - used));
      PutLe32(file, offset + 14, 0x00FFFFFF);
      file[offset + 18] = static_cast<char>(0xFF);
      file[offset + 19] = static_cast<char>(0xFF);
      file[offset + 20] = 24;
      file[offset + 21] = 8;
      file[offset + 22] = 8;
      file[offset + 23] = 5;
      nodes.push_back({offset, previous.empty() ? std::string(kl, fill) : previous,
                       count > 0 ? entries[i - 1].second : 0});
    } while (i < entries.size());
    Siblings(nodes);
    return nodes;
  }

  std::vector<Built> Interior(const std::vector<Built>& children, size_t kl, int maxKeys) {
    std::vector<Built> nodes;
    size_t capacity = (kNode - 12) / (kl + 8);
    if (maxKeys > 0) capacity = std::min(capacity, static_cast<size_t>(std::max(2, maxKeys)));
    for (size_t i = 0; i < children.size(); i += capacity) {
      const uint32_t offset = Allocate(kNode);
      const size_t count = std::min(capacity, children.size() - i);
      PutLe16(file, offset, 0);
      PutLe16(file, offset + 2, static_cast<uint32_t>(count));
      for (size_t k = 0; k < count; ++k) {
        const Built& child = children[i + k];
        const size_t at = offset + 12 + k * (kl + 8);
        std::memcpy(&file[at], child.lastKey.data(), kl);
        PutBe32(file, at + kl, child.lastRecNo);
        PutBe32(file, at + kl + 4, child.offset);
      }
      nodes.push_back({offset, children[i + count - 1].lastKey, children[i + count - 1].lastRecNo});
    }
    Siblings(nodes);
    return nodes;
  }
};

void Header(std::string& file, uint32_t at, uint32_t root, int keyLength, uint8_t options, const std::string& expression,
            const std::string& filter) {
  PutLe32(file, at, root);
  PutLe32(file, at + 4, 0);
  PutLe16(file, at + 12, static_cast<uint32_t>(keyLength));
  file[at + 14] = static_cast<char>(options);
  file[at + 15] = 1;
  PutLe16(file, at + 504, static_cast<uint32_t>(expression.size() + 1));
  PutLe16(file, at + 506, static_cast<uint32_t>(filter.size() + 1));
  PutLe16(file, at + 510, static_cast<uint32_t>(expression.size() + 1));
  std::memcpy(&file[at + 512], expression.data(), expression.size());
  std::memcpy(&file[at + 512 + expression.size() + 1], filter.data(), filter.size());
}

}  // namespace

std::string BuildCdx(std::vector<CdxTagSpec> tags, int maxKeysPerNode) {
  Writer writer;
  std::vector<std::pair<std::string, uint32_t>> directory;
  std::vector<uint32_t> headers;
  for (size_t t = 0; t < tags.size(); ++t) headers.push_back(writer.Allocate(1024));
  for (size_t t = 0; t < tags.size(); ++t) {
    CdxTagSpec& tag = tags[t];
    const auto kl = static_cast<size_t>(tag.keyLength);
    for (auto& [key, recNo] : tag.entries) {
      if (key.size() != kl) throw std::runtime_error("key of tag " + tag.name + " is not " + std::to_string(kl) + " bytes");
    }
    std::sort(tag.entries.begin(), tag.entries.end());
    const char fill = tag.keyType == 'C' ? ' ' : '\0';
    const uint32_t root = writer.Tree(tag.entries, kl, fill, maxKeysPerNode);
    Header(writer.file, headers[t], root, tag.keyLength, static_cast<uint8_t>(0x60 | (tag.unique ? 1 : 0)),
           tag.expression, tag.filter);
    std::string name = tag.name;
    name.resize(10, ' ');
    directory.emplace_back(name, headers[t]);
  }
  std::sort(directory.begin(), directory.end());
  const uint32_t root = writer.Tree(directory, 10, ' ', maxKeysPerNode);
  Header(writer.file, 0, root, 10, 0xE0, "", "");
  return writer.file;
}

std::string BuildMdx(std::vector<CdxTagSpec> tags, int maxKeysPerNode) {
  constexpr size_t kBlock = 1024;  // two pages
  std::string file(2048, '\0');
  file[0] = 2;
  PutLe16(file, 20, 2);   // block size in pages
  PutLe16(file, 22, 2);
  file[24] = 1;           // production index
  file[25] = 48;
  file[26] = 32;          // tag table entry size
  PutLe16(file, 28, static_cast<uint32_t>(tags.size()));
  auto allocate = [&file]() {
    const auto page = static_cast<uint32_t>(file.size() / 512);
    file.resize(file.size() + kBlock, '\0');
    return page;
  };
  for (size_t t = 0; t < tags.size(); ++t) {
    CdxTagSpec& tag = tags[t];
    if (tag.keyType == 'C') {
      std::stable_sort(tag.entries.begin(), tag.entries.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    const auto kl = static_cast<size_t>(tag.keyLength);
    const size_t recLen = (4 + kl + 3) / 4 * 4;
    size_t capacity = (kBlock - 8) / recLen - 1;
    if (maxKeysPerNode > 0) capacity = std::min(capacity, static_cast<size_t>(std::max(2, maxKeysPerNode)));
    const uint32_t headerPage = allocate();
    // Leaves, then interior levels: an interior node lists every child but the
    // last with that child's last key; the last child is the pointer after them.
    struct Child {
      uint32_t page;
      std::string lastKey;
    };
    std::vector<Child> level;
    size_t i = 0;
    do {
      const uint32_t page = allocate();
      const size_t at = static_cast<size_t>(page) * 512;
      const size_t count = std::min(capacity, tag.entries.size() - i);
      PutLe32(file, at, static_cast<uint32_t>(count));
      for (size_t k = 0; k < count; ++k) {
        PutLe32(file, at + 8 + k * recLen, tag.entries[i + k].second);
        std::memcpy(&file[at + 8 + k * recLen + 4], tag.entries[i + k].first.data(), kl);
      }
      level.push_back({page, count > 0 ? tag.entries[i + count - 1].first : std::string(kl, ' ')});
      i += count;
    } while (i < tag.entries.size());
    while (level.size() > 1) {
      std::vector<Child> up;
      for (size_t c = 0; c < level.size(); c += capacity + 1) {
        const size_t children = std::min(capacity + 1, level.size() - c);
        const uint32_t page = allocate();
        const size_t at = static_cast<size_t>(page) * 512;
        PutLe32(file, at, static_cast<uint32_t>(children - 1));
        for (size_t k = 0; k < children; ++k) {
          PutLe32(file, at + 8 + k * recLen, level[c + k].page);
          if (k + 1 < children) std::memcpy(&file[at + 8 + k * recLen + 4], level[c + k].lastKey.data(), kl);
        }
        up.push_back({page, level[c + children - 1].lastKey});
      }
      level = up;
    }
    const size_t h = static_cast<size_t>(headerPage) * 512;
    PutLe32(file, h, level.front().page);
    PutLe32(file, h + 4, static_cast<uint32_t>(file.size() / 512));
    file[h + 8] = static_cast<char>(tag.unique ? 0x40 : 0);
    file[h + 9] = tag.keyType;
    PutLe16(file, h + 12, static_cast<uint32_t>(kl));
    PutLe16(file, h + 14, static_cast<uint32_t>(capacity));
    PutLe16(file, h + 18, static_cast<uint32_t>(recLen));
    file[h + 23] = static_cast<char>(tag.unique ? 1 : 0);
    std::memcpy(&file[h + 24], tag.expression.data(), std::min<size_t>(tag.expression.size(), 219));
    file[h + 245] = static_cast<char>(tag.filter.empty() ? 0 : 1);
    file[h + 246] = 1;
    const size_t entry = 512 + 32 * (t + 1);
    PutLe32(file, entry, headerPage);
    std::memcpy(&file[entry + 4], tag.name.data(), std::min<size_t>(tag.name.size(), 10));
    file[entry + 15] = static_cast<char>(tag.unique ? 0x40 : 0);
    file[entry + 20] = tag.keyType;
  }
  PutLe32(file, 32, static_cast<uint32_t>(file.size() / 512));
  return file;
}

std::string CdxTextKey(const std::string& text, int keyLength) {
  std::string key = text.substr(0, static_cast<size_t>(keyLength));
  key.resize(static_cast<size_t>(keyLength), ' ');
  return key;
}

std::string CdxIntegerKey(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value) ^ 0x80000000u;
  std::string key(4, '\0');
  for (int i = 0; i < 4; ++i) key[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
  return key;
}

std::string CdxDoubleKey(double value) {
  if (value == 0) value = 0;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[static_cast<size_t>(i)] = static_cast<char>((bits >> (8 * (7 - i))) & 0xFF);
  return key;
}

}  // namespace velmora::testing
