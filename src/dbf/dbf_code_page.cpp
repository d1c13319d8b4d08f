/*
 * Turns table text of a Windows or DOS code page into UTF-8. Single-byte code pages get a
 * 256-entry table of UTF-8 sequences. The table is filled from iconv once per process and copied
 * into each converter, and two DOS pages are overlaid on a CP437 base. Multi-byte pages keep an
 * open iconv descriptor and convert whole buffers. Code page 0 passes valid UTF-8 through and
 * falls back to a Windows-1252 table for anything else.
 */
#include "dbf/dbf_code_page.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dbf/dbf_types.h"

namespace velmora {
namespace {

// Upper halves (0x80-0xAF) of the two DOS code pages that iconv lacks; the rest
// of both is code page 437.
const uint16_t kMazovia80[48] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x0105, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x0107, 0x00C4, 0x0104, 0x0118, 0x0119, 0x0142, 0x00F4, 0x00F6, 0x0106, 0x00FB, 0x00F9,
    0x015A, 0x00D6, 0x00DC, 0x00A2, 0x0141, 0x00A5, 0x015B, 0x0192, 0x0179, 0x017B, 0x00F3, 0x00D3,
    0x0144, 0x0143, 0x017A, 0x017C, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
};
const uint16_t kKamenicky80[48] = {
    0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D, 0x011B, 0x011A, 0x0139, 0x00CD,
    0x013E, 0x013A, 0x00C4, 0x00C1, 0x00C9, 0x017E, 0x017D, 0x00F4, 0x00F6, 0x00D3, 0x016F, 0x00DA,
    0x00FD, 0x00D6, 0x00DC, 0x0160, 0x013D, 0x00DD, 0x0158, 0x0165, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x0148, 0x0147, 0x016E, 0x00D4, 0x0161, 0x0159, 0x0155, 0x0154, 0x00BC, 0x00A7, 0x00AB, 0x00BB,
};

// Returns nullptr for numbers the constructor and IsSupported reject. 620 and 895 resolve to CP437
// so the constructor can overlay their upper halves.
const char* IconvName(int codePage) {
  switch (codePage) {
    case 437: return "CP437";
    case 620: return "CP437";  // base of the built-in table
    case 737: return "CP737";
    case 850: return "CP850";
    case 852: return "CP852";
    case 857: return "CP857";
    case 860: return "CP860";
    case 861: return "CP861";
    case 863: return "CP863";
    case 865: return "CP865";
    case 866: return "CP866";
    case 874: return "CP874";
    case 895: return "CP437";  // base of the built-in table
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 10000: return "MACINTOSH";
    case 10007: return "MAC-CYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28600: return "ISO-8859-10";
    case 28603: return "ISO-8859-13";
    case 28604: return "ISO-8859-14";
    case 28605: return "ISO-8859-15";
    case 28606: return "ISO-8859-16";
    case 65001: return "UTF-8";
    default: return nullptr;
  }
}

// These code pages skip the byte table, since one character can span several bytes.
bool IsMultiByte(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 65001;
}

// Handles code points below 0x10000 only, which the 16-bit source tables guarantee. Example: 0xE9
// is at least 0x80 and below 0x800, so it becomes 0xC3 0xA9 with length 2.
void SetEntry(uint8_t (&entry)[4], uint32_t cp) {
  if (cp < 0x80) {
    entry[0] = static_cast<uint8_t>(cp);
    entry[3] = 1;
  } else if (cp < 0x800) {
    entry[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    entry[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    entry[3] = 2;
  } else {
    entry[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    entry[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    entry[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    entry[3] = 3;
  }
}

// Length of the valid UTF-8 sequence at `p` (0 when invalid).
size_t Utf8SequenceLength(const uint8_t* p, const uint8_t* end) {
  // Example: C3 A9 gives n 2 and cp 3, then 3<<6|0x29 = 0xE9, which is at least 0x80, so the
  // result is 2. The overlong C0 80 decodes to 0, below the minimum, so it gives 0. Surrogates and
  // values above 0x10FFFF are rejected too.
  uint8_t c = p[0];
  if (c < 0x80) return 1;
  size_t n;
  uint32_t min;
  if ((c & 0xE0) == 0xC0) { n = 2; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; min = 0x10000; }
  else return 0;
  if (static_cast<size_t>(end - p) < n) return 0;
  // 0x7F >> n keeps the payload bits of the lead byte: five for two-byte, four for three-byte and
  // three for four-byte sequences.
  uint32_t cp = c & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool BuildTableUncached(const char* name, uint8_t (&table)[256][4]);

// Tables are built once per code page and process.
bool BuildTable(const char* name, uint8_t (&table)[256][4]) {
  struct Entry {
    bool ok;
    uint8_t table[256][4];
  };
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Entry>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  // operator[] inserts an empty pointer on the first use of a name. The lock is held while the
  // table is built, so concurrent first calls build it only once. A failed build is cached with ok
  // false and is not retried.
  auto& entry = cache[name];
  if (!entry) {
    entry = std::make_unique<Entry>();
    entry->ok = BuildTableUncached(name, entry->table);
  }
  // Each converter gets its own copy, so the overlays for 620 and 895 leave the cached CP437 table
  // untouched.
  std::memcpy(table, entry->table, sizeof entry->table);
  return entry->ok;
}

bool BuildTableUncached(const char* name, uint8_t (&table)[256][4]) {
  // The ASCII half is filled before iconv_open. If the open fails, bytes below 0x80 are still
  // mapped and the upper half keeps zero-length entries.
  for (uint32_t b = 0; b < 0x80; ++b) SetEntry(table[b], b);
  iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  for (uint32_t b = 0x80; b < 0x100; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    // Resets the conversion state before each byte, so a stateful code page cannot carry a shift
    // from one byte into the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    size_t produced = sizeof out - outLeft;
    // Output longer than 3 bytes would not fit an entry, so such a byte is treated as undefined
    // too.
    if (rc == static_cast<size_t>(-1) || produced == 0 || produced > 3) {
      // Undefined in the code page: kept as the code point of the same number.
      SetEntry(table[b], b);
    } else {
      std::memcpy(table[b], out, produced);
      table[b][3] = static_cast<uint8_t>(produced);
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace

int LanguageDriverToCodePage(uint8_t d) {
  switch (d) {
    case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11: case 0x15: case 0x18: case 0x19:
    case 0x1B:
      return 437;
    case 0x69: return 620;
    case 0x6A: case 0x86: return 737;
    case 0x02: case 0x0A: case 0x0E: case 0x10: case 0x12: case 0x14: case 0x16: case 0x1A: case 0x1D:
    case 0x25: case 0x37:
      return 850;
    case 0x1F: case 0x22: case 0x23: case 0x40: case 0x64: case 0x87: return 852;
    case 0x6B: case 0x88: return 857;
    case 0x24: return 860;
    case 0x67: return 861;
    case 0x1C: case 0x6C: return 863;
    case 0x08: case 0x17: case 0x66: return 865;
    case 0x26: case 0x65: return 866;
    case 0x50: case 0x7C: return 874;
    case 0x68: return 895;
    case 0x13: case 0x7B: return 932;
    case 0x4D: case 0x7A: return 936;
    case 0x4E: case 0x79: return 949;
    case 0x4F: case 0x78: return 950;
    case 0xC8: return 1250;
    case 0xC9: return 1251;
    case 0x03: case 0x58: case 0x59: return 1252;
    case 0xCB: return 1253;
    case 0xCA: return 1254;
    case 0x7D: return 1255;
    case 0x7E: return 1256;
    case 0xCC: return 1257;
    case 0x04: return 10000;
    case 0x98: return 10006;
    case 0x96: return 10007;
    case 0x97: return 10029;
    default: return 0;
  }
}

int LanguageDriverNameToCodePage(const std::string& raw) {
  std::string name(raw.c_str());  // up to the first NUL
  if (name.size() < 3) return 0;
  if (std::toupper(static_cast<unsigned char>(name[0])) != 'D' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'B') {
    return 0;
  }
  std::string rest = name.substr(2);
  auto upper = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // The WIN form is tested first. Otherwise the leading digits of the rest are read and any
  // letters after them are ignored, so "437US0" stops at 437.
  if (rest.size() >= 3 && upper(rest.substr(0, 3)) == "WIN") {
    std::string number = rest.substr(3);
    // Allowing at most nine digits keeps atoi inside the int range. Any non-digit after WIN gives
    // 0.
    if (number.empty() || number.size() > 9) return 0;
    for (char c : number) {
      if (c < '0' || c > '9') return 0;
    }
    return std::atoi(number.c_str());
  }
  size_t n = 0;
  while (n < rest.size() && n < 9 && rest[n] >= '0' && rest[n] <= '9') ++n;
  return n == 0 ? 0 : std::atoi(rest.substr(0, n).c_str());
}

// Code page 0 needs no descriptor. Other pages are available when iconv opens their mapped name,
// so 620 and 895 depend on CP437 being available.
bool CodePageConverter::IsSupported(int codePage) {
  if (codePage == 0) return true;
  const char* name = IconvName(codePage);
  if (name == nullptr) return false;
  iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

CodePageConverter::CodePageConverter(int codePage) : codePage_(codePage) {
  if (codePage == 0) {
    BuildTable("CP1252", table_);
    return;
  }
  const char* name = IconvName(codePage);
  if (name == nullptr) throw EDBFError("Code page " + std::to_string(codePage) + " is not supported");
  if (IsMultiByte(codePage)) {
    singleByte_ = false;
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw EDBFError("Code page " + std::to_string(codePage) + " is not supported");
    }
    iconv_ = cd;
    return;
  }
  if (!BuildTable(name, table_)) throw EDBFError("Code page " + std::to_string(codePage) + " is not supported");
  // Only 620 and 895 have built-in halves. Their 48 entries replace 0x80-0xAF, and 0xB0-0xFF stay
  // as CP437 maps them.
  const uint16_t* own = codePage == 620 ? kMazovia80 : codePage == 895 ? kKamenicky80 : nullptr;
  if (own != nullptr) {
    for (int i = 0; i < 48; ++i) SetEntry(table_[0x80 + i], own[i]);
  }
}

CodePageConverter::~CodePageConverter() {
  if (iconv_ != nullptr) iconv_close(static_cast<iconv_t>(iconv_));
}

bool CodePageConverter::Append(const uint8_t* data, size_t size, std::string& out) const {
  if (codePage_ == 0) return AppendUtf8OrLatin(data, size, out);
  if (!singleByte_) {
    AppendMultiByte(data, size, out);
    return true;
  }
  const uint8_t* end = data + size;
  while (data < end) {
    const uint8_t* run = data;
    // ASCII runs eight bytes at a time.
    while (end - data >= 8) {
      uint64_t word;
      std::memcpy(&word, data, 8);
      // memcpy reads the word without an alignment requirement. Any set high bit ends the fast
      // loop, and the byte loop then finds the exact position.
      if ((word & 0x8080808080808080ULL) != 0) break;
      data += 8;
    }
    while (data < end && *data < 0x80) ++data;
    if (data > run) out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(data - run));
    // Example: the bytes A, B, 0x80 append "AB" unchanged, then the table entry of 0x80 with its
    // length from [3].
    while (data < end && *data >= 0x80) {
      const uint8_t* e = table_[*data];
      out.append(reinterpret_cast<const char*>(e), e[3]);
      ++data;
    }
  }
  return true;
}

bool CodePageConverter::AppendUtf8OrLatin(const uint8_t* data, size_t size, std::string& out) const {
  const uint8_t* end = data + size;
  const uint8_t* p = data;
  bool valid = true;
  // The whole buffer is validated before anything is written, so the outcome is all or nothing. A
  // single invalid sequence sends every byte, valid UTF-8 parts included, through the Windows-1252
  // table.
  while (p < end) {
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    size_t n = Utf8SequenceLength(p, end);
    if (n == 0) {
      valid = false;
      break;
    }
    p += n;
  }
  if (valid) {
    out.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  for (p = data; p < end; ++p) {
    const uint8_t* e = table_[*p];
    out.append(reinterpret_cast<const char*>(e), e[3]);
  }
  return false;
}

void CodePageConverter::AppendMultiByte(const uint8_t* data, size_t size, std::string& out) const {
  auto cd = static_cast<iconv_t>(iconv_);
  // The descriptor is shared by every call on this object, so its state is reset at the start of
  // each buffer.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
  size_t inLeft = size;
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // iconv advances in and inLeft as it goes. Output is flushed after each call, and E2BIG only
    // means the 1024-byte buffer filled, so the loop continues with the input that remains.
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, sizeof buffer - outLeft);
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An invalid or cut-off sequence: one replacement character, then go on.
      out.append("\xEF\xBF\xBD");
      // Only one byte is skipped before the state reset. A sequence cut off at the end can
      // therefore yield several replacements.
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace velmora
