// Secrets for the single-step traces: edge values beside random ones, since
// a branch taken only on a zero byte, an all-ones word or a lone bit is
// missed by random secrets alone.
//
//     expect_same_trace([](unsigned v) { secret_fill(key, sizeof key, v, 1); },
//                       run, "AVX512F", secret_variants);
#pragma once

#include "tests/support/ct_trace.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn_test {

// Variant 0: all zero; 1: all ones; 2: a single set bit; 3: random. (Each
// variant costs a whole single-stepped run; any branch or index on the
// secret's bytes tells at least two of these apart.)
constexpr unsigned secret_variants = 4;

// secret_fill: the n bytes of variant v (random ones for v from 3 on). The
// single bit's place depends on salt (so two buffers of one variant differ),
// the random bytes on both.
inline void secret_fill(void* p, size_t n, unsigned v, uint64_t salt = 0)
{
    auto* b = static_cast<uint8_t*>(p);
    switch (v) {
    case 0:
        std::memset(b, 0, n);
        return;
    case 1:
        std::memset(b, 0xFF, n);
        return;
    case 2:
        std::memset(b, 0, n);
        if (n > 0)
            b[(salt * 7) % n] = uint8_t(1u << (salt % 8));
        return;
    default:
        trace_fill(p, n, v, salt);
    }
}

}  // namespace tarn_test
