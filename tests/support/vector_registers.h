// Reading the vector and mask registers right after a call returns, so a
// test can search them for what the call computed from a secret: ymm0-15,
// or zmm0-31 and k0-k7 where the processor has AVX-512.
#pragma once

#include "tests/support/stack_search.h"

#include <stdint.h>
#include <string.h>

#include <vector>

namespace tarn_test {

struct vector_registers {
    alignas(64) uint8_t bytes[32 * 64];  // register n at n * 64; ymm rows use 32 of the 64
    uint64_t masks[8];                   // k0-k7; zero without AVX-512
    bool wide;                           // zmm0-31 and k0-k7 were read
};

// Whether the registers can be read here (with AVX).
inline bool vector_registers_readable()
{
    return __builtin_cpu_supports("avx");
}

// Whether zmm0-31 and k0-k7 are read (AVX-512F and BW, for the 64-bit masks).
inline bool vector_registers_wide()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

// call_and_read_registers: calls f, then stores the registers into out with
// nothing in between that could change them. Needs AVX.
[[gnu::noinline]] inline void call_and_read_registers(void (*f)(), vector_registers& out)
{
    memset(&out, 0, sizeof out);
    out.wide = vector_registers_wide();
    uint8_t* to = out.bytes;
    uint64_t* masks = out.masks;
    if (out.wide) {
        f();
        asm volatile(
#define TARN_READ_Z(n) "vmovdqu64 %%zmm" #n ", " #n "*64(%0)\n\t"
            TARN_READ_Z(0) TARN_READ_Z(1) TARN_READ_Z(2) TARN_READ_Z(3) TARN_READ_Z(4)
            TARN_READ_Z(5) TARN_READ_Z(6) TARN_READ_Z(7) TARN_READ_Z(8) TARN_READ_Z(9)
            TARN_READ_Z(10) TARN_READ_Z(11) TARN_READ_Z(12) TARN_READ_Z(13) TARN_READ_Z(14)
            TARN_READ_Z(15) TARN_READ_Z(16) TARN_READ_Z(17) TARN_READ_Z(18) TARN_READ_Z(19)
            TARN_READ_Z(20) TARN_READ_Z(21) TARN_READ_Z(22) TARN_READ_Z(23) TARN_READ_Z(24)
            TARN_READ_Z(25) TARN_READ_Z(26) TARN_READ_Z(27) TARN_READ_Z(28) TARN_READ_Z(29)
            TARN_READ_Z(30) TARN_READ_Z(31)
#undef TARN_READ_Z
#define TARN_READ_K(n) "kmovq %%k" #n ", " #n "*8(%1)\n\t"
            TARN_READ_K(0) TARN_READ_K(1) TARN_READ_K(2) TARN_READ_K(3) TARN_READ_K(4)
            TARN_READ_K(5) TARN_READ_K(6) TARN_READ_K(7)
#undef TARN_READ_K
            : : "r"(to), "r"(masks) : "memory");
    } else {
        f();
        asm volatile(
#define TARN_READ_Y(n) "vmovdqu %%ymm" #n ", " #n "*64(%0)\n\t"
            TARN_READ_Y(0) TARN_READ_Y(1) TARN_READ_Y(2) TARN_READ_Y(3) TARN_READ_Y(4)
            TARN_READ_Y(5) TARN_READ_Y(6) TARN_READ_Y(7) TARN_READ_Y(8) TARN_READ_Y(9)
            TARN_READ_Y(10) TARN_READ_Y(11) TARN_READ_Y(12) TARN_READ_Y(13) TARN_READ_Y(14)
            TARN_READ_Y(15)
#undef TARN_READ_Y
            : : "r"(to) : "memory");
    }
}

// plant_in_registers: the 16 bytes at p in xmm5, and where the registers
// are read wide also in xmm26, as a planted control the search must find;
// called last by a test's call in place of the code under test.
[[gnu::noinline]] inline void plant_in_registers(const uint8_t p[16])
{
    asm volatile("movdqu (%0), %%xmm5" : : "r"(p) : "xmm5", "memory");
}
[[gnu::noinline, gnu::target("avx512f,avx512vl")]] inline void plant_in_high_registers(const uint8_t p[16])
{
    asm volatile("movdqu (%0), %%xmm5\n\tvmovdqu32 (%0), %%xmm26" : : "r"(p) : "xmm5", "xmm26", "memory");
}
inline void plant_words_in_registers(const uint8_t p[16])
{
    if (vector_registers_wide())
        plant_in_high_registers(p);
    else
        plant_in_registers(p);
}

// register_word_hits: the needles found in the registers read, as 4- or
// 8-byte words at any 4-byte offset; depth is the register number (32 to
// 39 for k0-k7).
inline std::vector<word_hit> register_word_hits(const vector_registers& regs, const word_lookup& lookup)
{
    std::vector<word_hit> hits;
    const auto look = [&](const uint8_t* p, size_t n, size_t reg_base, size_t reg_size) {
        for (size_t at = 0; at + 4 <= n; at += 4) {
            uint32_t v4;
            memcpy(&v4, p + at, 4);
            if (v4 != 0)
                if (const auto it = lookup.by4.find(v4); it != lookup.by4.end())
                    hits.push_back({it->second, reg_base + at / reg_size});
            if (at + 8 <= n) {
                uint64_t v8;
                memcpy(&v8, p + at, 8);
                if (v8 != 0)
                    if (const auto it = lookup.by8.find(v8); it != lookup.by8.end())
                        hits.push_back({it->second, reg_base + at / reg_size});
            }
        }
    };
    look(regs.bytes, sizeof regs.bytes, 0, 64);
    look(reinterpret_cast<const uint8_t*>(regs.masks), sizeof regs.masks, 32, 8);
    return hits;
}

}  // namespace tarn_test
