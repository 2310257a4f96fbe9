// Byte-order loads and stores and bit rotations: the one copy every module uses.
// Unaligned access through memcpy; the compiler emits single moves (and bswap).
#pragma once

#include <stdint.h>
#include <string.h>

inline uint16_t load_be16(const uint8_t* p) noexcept
{
    uint16_t v;
    memcpy(&v, p, 2);
    return __builtin_bswap16(v);
}
inline uint32_t load_be32(const uint8_t* p) noexcept
{
    uint32_t v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline uint64_t load_be64(const uint8_t* p) noexcept
{
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
inline uint16_t load_le16(const uint8_t* p) noexcept
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline uint32_t load_le32(const uint8_t* p) noexcept
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline uint64_t load_le64(const uint8_t* p) noexcept
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}
inline void store_be16(uint8_t* p, uint16_t v) noexcept
{
    v = __builtin_bswap16(v);
    memcpy(p, &v, 2);
}
inline void store_be32(uint8_t* p, uint32_t v) noexcept
{
    v = __builtin_bswap32(v);
    memcpy(p, &v, 4);
}
inline void store_be64(uint8_t* p, uint64_t v) noexcept
{
    v = __builtin_bswap64(v);
    memcpy(p, &v, 8);
}
inline void store_le16(uint8_t* p, uint16_t v) noexcept { memcpy(p, &v, 2); }
inline void store_le32(uint8_t* p, uint32_t v) noexcept { memcpy(p, &v, 4); }
inline void store_le64(uint8_t* p, uint64_t v) noexcept { memcpy(p, &v, 8); }

// n in 1..width-1 (a shift by the full width is undefined).
inline uint32_t rotl32(uint32_t x, int n) noexcept { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr32(uint32_t x, int n) noexcept { return (x >> n) | (x << (32 - n)); }
inline uint64_t rotl64(uint64_t x, int n) noexcept { return (x << n) | (x >> (64 - n)); }
inline uint64_t rotr64(uint64_t x, int n) noexcept { return (x >> n) | (x << (64 - n)); }
