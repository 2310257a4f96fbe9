// Reading the vector and mask registers right after a call returns, so a
// test can search them for what the call computed from a secret: xmm0-15,
// ymm0-15 where the processor has AVX, zmm0-31 and k0-k7 where it has
// AVX-512. The verdict holds on any of these hosts: what the C library's
// string functions leave depends on the host, and the library clears every
// register the host has.
#pragma once

#include "tests/support/stack_search.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

namespace tarn_test {

struct vector_registers {
    alignas(64) uint8_t bytes[32 * 64];  // register n at n * 64; xmm and ymm rows use 16 or 32 of the 64
    uint64_t masks[8];                   // k0-k7; zero without AVX-512
    bool wide;                           // zmm0-31 and k0-k7 were read
};

// Whether the registers can be read here: always on x86-64 (xmm0-15 with
// SSE2 at least).
inline bool vector_registers_readable()
{
    return true;
}

// Whether zmm0-31 and k0-k7 are read (AVX-512F, with BW for the 64-bit
// masks and VL for the planted control's 128-bit EVEX load).
inline bool vector_registers_wide()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl");
}

// The registers zeroed before the call, so that only the call's own
// leftovers are read (not what the test computed before it).
[[gnu::noinline, gnu::target("avx512f,avx512vl")]] inline void zero_wide_registers()
{
#define TARN_ZERO_Z(n) "vpxord %%xmm" #n ", %%xmm" #n ", %%xmm" #n "\n\t"
#define TARN_ZERO_K(n) "kxorw %%k" #n ", %%k" #n ", %%k" #n "\n\t"
    asm volatile("vzeroall\n\t" TARN_ZERO_Z(16) TARN_ZERO_Z(17) TARN_ZERO_Z(18) TARN_ZERO_Z(19) TARN_ZERO_Z(20)
                     TARN_ZERO_Z(21) TARN_ZERO_Z(22) TARN_ZERO_Z(23) TARN_ZERO_Z(24) TARN_ZERO_Z(25)
                         TARN_ZERO_Z(26) TARN_ZERO_Z(27) TARN_ZERO_Z(28) TARN_ZERO_Z(29) TARN_ZERO_Z(30)
                             TARN_ZERO_Z(31) TARN_ZERO_K(0) TARN_ZERO_K(1) TARN_ZERO_K(2) TARN_ZERO_K(3)
                                 TARN_ZERO_K(4) TARN_ZERO_K(5) TARN_ZERO_K(6) TARN_ZERO_K(7)
                 :
                 :
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                   "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20",
                   "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30",
                   "xmm31", "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7");
#undef TARN_ZERO_Z
#undef TARN_ZERO_K
}
[[gnu::noinline, gnu::target("avx")]] inline void zero_ymm_registers()
{
    asm volatile("vzeroall" : : : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                 "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}
[[gnu::noinline]] inline void zero_xmm_registers()
{
#define TARN_ZERO_X(n) "pxor %%xmm" #n ", %%xmm" #n "\n\t"
    asm volatile(TARN_ZERO_X(0) TARN_ZERO_X(1) TARN_ZERO_X(2) TARN_ZERO_X(3) TARN_ZERO_X(4) TARN_ZERO_X(5)
                     TARN_ZERO_X(6) TARN_ZERO_X(7) TARN_ZERO_X(8) TARN_ZERO_X(9) TARN_ZERO_X(10) TARN_ZERO_X(11)
                         TARN_ZERO_X(12) TARN_ZERO_X(13) TARN_ZERO_X(14) TARN_ZERO_X(15)
                 :
                 :
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                   "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#undef TARN_ZERO_X
}

// call_and_read_registers: zeroes the registers, calls f, then stores the
// registers into out with nothing in between that could change them.
[[gnu::noinline]] inline void call_and_read_registers(void (*f)(), vector_registers& out)
{
    memset(&out, 0, sizeof out);
    out.wide = vector_registers_wide();
    const bool ymm = __builtin_cpu_supports("avx");
    uint8_t* to = out.bytes;
    uint64_t* masks = out.masks;
    if (out.wide) {
        zero_wide_registers();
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
    } else if (ymm) {
        zero_ymm_registers();
        f();
        asm volatile(
#define TARN_READ_Y(n) "vmovdqu %%ymm" #n ", " #n "*64(%0)\n\t"
            TARN_READ_Y(0) TARN_READ_Y(1) TARN_READ_Y(2) TARN_READ_Y(3) TARN_READ_Y(4)
            TARN_READ_Y(5) TARN_READ_Y(6) TARN_READ_Y(7) TARN_READ_Y(8) TARN_READ_Y(9)
            TARN_READ_Y(10) TARN_READ_Y(11) TARN_READ_Y(12) TARN_READ_Y(13) TARN_READ_Y(14)
            TARN_READ_Y(15)
#undef TARN_READ_Y
            : : "r"(to) : "memory");
    } else {
        zero_xmm_registers();
        f();
        asm volatile(
#define TARN_READ_X(n) "movdqu %%xmm" #n ", " #n "*64(%0)\n\t"
            TARN_READ_X(0) TARN_READ_X(1) TARN_READ_X(2) TARN_READ_X(3) TARN_READ_X(4)
            TARN_READ_X(5) TARN_READ_X(6) TARN_READ_X(7) TARN_READ_X(8) TARN_READ_X(9)
            TARN_READ_X(10) TARN_READ_X(11) TARN_READ_X(12) TARN_READ_X(13) TARN_READ_X(14)
            TARN_READ_X(15)
#undef TARN_READ_X
            : : "r"(to) : "memory");
    }
}

// plant_words_in_registers: the 16 bytes at p in xmm5, and where the
// registers are read wide also in xmm26 (a register only EVEX code names),
// as a planted control the search must find.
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

// register_hits_after: the needles found in the registers right after f.
inline std::vector<word_hit> register_hits_after(void (*f)(), const word_lookup& lookup)
{
    vector_registers regs;
    call_and_read_registers(f, regs);
    return register_word_hits(regs, lookup);
}

// register_control_found: whether the search finds `word` (a needle of
// lookup, of `size` bytes) planted in the registers by a call that does
// nothing else. A value two needles share is reported under the first.
inline const uint8_t* register_plant_bytes;
inline void register_plant_call() { plant_words_in_registers(register_plant_bytes); }
inline bool register_control_found(uint64_t word, unsigned size, const word_lookup& lookup)
{
    const auto& by = size == 4 ? lookup.by4 : lookup.by8;
    const auto it = by.find(word);
    if (it == by.end())
        return false;
    alignas(16) uint8_t planted[16] = {};
    memcpy(planted, &word, size);
    register_plant_bytes = planted;
    for (const word_hit& h : register_hits_after(register_plant_call, lookup))
        if (h.needle == it->second)
            return true;
    return false;
}

// The hits but the control's, counted, and described by what and where:
// "\n  <what> in register <n>" (k0-k7 by name), "(x<count>)" after it when
// the same kind sits there several times, the first `most` places.
template <class Describe>
hit_report report_register_hits(const std::vector<word_hit>& hits, size_t control, Describe describe,
                                size_t most = 16)
{
    hit_report r;
    std::vector<std::pair<std::string, size_t>> places;  // "<what> in <register>", count
    for (const word_hit& h : hits) {
        if (h.needle == control) {
            r.control_found = true;
            continue;
        }
        r.count++;
        const std::string place = std::string(describe(h.needle)) +
                                  (h.depth < 32 ? " in register " + std::to_string(h.depth)
                                                : " in k" + std::to_string(h.depth - 32));
        size_t i = 0;
        while (i < places.size() && places[i].first != place)
            i++;
        if (i == places.size())
            places.push_back({place, 0});
        places[i].second++;
    }
    for (size_t i = 0; i < places.size() && i < most; i++)
        r.text += "\n  " + places[i].first + (places[i].second > 1 ? " (x" + std::to_string(places[i].second) + ")" : "");
    return r;
}

}  // namespace tarn_test
