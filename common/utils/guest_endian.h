// Guest byte order: every guest datum is big-endian, the host is not.
// All reads and writes of guest bytes (memory, images, on-disk formats the
// guest defines) go through these calls; nothing casts a guest byte pointer
// to a wider host type.
#pragma once

#include <cstdint>
#include <cstring>

namespace guest {

inline uint8_t ld8(const void* p) { return *static_cast<const uint8_t*>(p); }

inline uint16_t ld16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap16(v);
}

inline uint32_t ld32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap32(v);
}

inline uint64_t ld64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

inline void st8(void* p, uint8_t v) { *static_cast<uint8_t*>(p) = v; }

inline void st16(void* p, uint16_t v) {
  v = __builtin_bswap16(v);
  std::memcpy(p, &v, sizeof v);
}

inline void st32(void* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

inline void st64(void* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

// Little-endian data inside the guest world (PCI configuration space, some
// device registers) goes through these.
inline uint16_t ld16le(const void* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline uint32_t ld32le(const void* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline uint64_t ld64le(const void* p) { uint64_t v; std::memcpy(&v, p, 8); return v; }
inline void st16le(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void st32le(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void st64le(void* p, uint64_t v) { std::memcpy(p, &v, 8); }

// A value of n bytes (1, 2, 4 or 8), big-endian.
inline uint64_t ld(const void* p, unsigned n) {
  switch (n) {
    case 1: return ld8(p);
    case 2: return ld16(p);
    case 4: return ld32(p);
    default: return ld64(p);
  }
}

inline void st(void* p, unsigned n, uint64_t v) {
  switch (n) {
    case 1: st8(p, static_cast<uint8_t>(v)); break;
    case 2: st16(p, static_cast<uint16_t>(v)); break;
    case 4: st32(p, static_cast<uint32_t>(v)); break;
    default: st64(p, v); break;
  }
}

// A value of any n bytes from 0 to 8 (a cut access: 3, 5, 6 or 7 bytes
// too), big-endian.
inline uint64_t ld_bytes(const void* p, int n) {
  const auto* b = static_cast<const uint8_t*>(p);
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | b[i];
  return v;
}

inline void st_bytes(void* p, int n, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < n; i++) b[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

}  // namespace guest
