// Bit scans and block XOR.
#pragma once

#include <stddef.h>
#include <stdint.h>

// bits_clz8, bits_clz16, bits_clz32: the number of leading zero bits of v in
// its width. bits_ctz8, bits_ctz16, bits_ctz32: the number of trailing zero
// bits. For v = 0 the answer depends on the variant the processor selected
// (portable: clz8 7, ctz 0; LZCNT/TZCNT: the width); callers that can pass 0
// must not rely on it. Variable time: for public values only.
uint32_t bits_clz8(uint8_t v) noexcept;
uint32_t bits_clz16(uint16_t v) noexcept;
uint32_t bits_clz32(uint32_t v) noexcept;
uint32_t bits_ctz8(uint8_t v) noexcept;
uint32_t bits_ctz16(uint16_t v) noexcept;
uint32_t bits_ctz32(uint32_t v) noexcept;

// bits_clz64, bits_ctz64: leading and trailing zero bits of a 64-bit value;
// bits_clz64(0) is 63 and bits_ctz64(0) is 0.
uint32_t bits_clz64(uint64_t v) noexcept;
uint32_t bits_ctz64(uint64_t v) noexcept;

// mem_xor: out[i] = a[i] ^ b[i] for i below len, any len including 0. out may
// be a or b; no other overlap. Constant time in the data.
void mem_xor(void* out, const void* a, const void* b, size_t len) noexcept;
