#pragma once

// Byte forms shared by the index readers: the order-preserving forms of numbers
// in index keys (keys compare as unsigned bytes in the order of their values).

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/byte_order.h"

namespace velmora::index_keys {

// A double as 8 big-endian bytes that sort like the numbers: non-negative
// numbers get the sign bit set, negative ones have every bit inverted.
inline void PutOrderedDouble(uint8_t* p, double value) {
  if (value == 0) value = 0;  // -0 keys like 0
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  PutBe64(p, bits);
}
inline double OrderedDouble(const uint8_t* p) {
  uint64_t bits = Be64(p);
  bits = (bits >> 63) != 0 ? bits & ~(uint64_t{1} << 63) : ~bits;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
// A signed integer as big-endian bytes with the sign bit inverted.
inline void PutOrderedInt32(uint8_t* p, int32_t value) { PutBe32(p, static_cast<uint32_t>(value) ^ 0x80000000u); }
inline int32_t OrderedInt32(const uint8_t* p) { return static_cast<int32_t>(Be32(p) ^ 0x80000000u); }
inline void PutOrderedInt64(uint8_t* p, int64_t value) {
  PutBe64(p, static_cast<uint64_t>(value) ^ (uint64_t{1} << 63));
}
inline int64_t OrderedInt64(const uint8_t* p) { return static_cast<int64_t>(Be64(p) ^ (uint64_t{1} << 63)); }

// Text of a date given as a Julian day number ("YYYY-MM-DD", with
// " HH:MM:SS" when `withTime`).
std::string JulianDayText(double julianDay, bool withTime);

}  // namespace velmora::index_keys
