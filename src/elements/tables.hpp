// Byte tables and sets used by the leaf elements.
#pragma once

#include <cstdint>
#include <cstring>

namespace tsl {

// 256 bytes of 0 or 1 indexed by byte value.
struct ByteTable {
  uint8_t v[256];
  ByteTable() { std::memset(v, 0, sizeof v); }
  bool operator[](uint8_t b) const { return v[b] != 0; }
  void set(uint8_t b) { v[b] = 1; }
};

// A set of byte values (or code points below 256) as 256 bits.
struct ByteSet {
  uint64_t w[4] = {0, 0, 0, 0};
  bool has(unsigned b) const { return (w[b >> 6] >> (b & 63)) & 1; }
  void add(unsigned b) { w[b >> 6] |= uint64_t(1) << (b & 63); }
  bool has_high() const { return w[2] | w[3]; }  // any member from 0x80 up
  bool empty() const { return !(w[0] | w[1] | w[2] | w[3]); }
};

// Identifier bytes of the keyword classes: 0-9, A-Z, _, a-z.
extern const ByteTable kIdentifierBytes;

}  // namespace tsl
