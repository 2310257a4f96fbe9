/*
 * Checks the XOR kernels against a byte-by-byte reference, and the choice between them. The same
 * check runs on each listed kernel directly and then through mem_xor with that kernel forced into
 * mem_xor_slot. The resolver is tested apart from the host by giving mem_xor_choose made-up
 * processor descriptions, and a last test lets the first call through the slot resolve it for the
 * real processor.
 */
#include "crypto/runtime/bits.h"
#include "crypto/runtime/internal.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using tarn_test::random_bytes;
using tarn_test::fake_cpu;
using tarn_test::slot_override;
using tarn_test::variant;

namespace {

// The braces name the processor features a kernel needs; the generic one needs none.
const variant<mem_xor_fn> xor_variants[] = {
    {"mem_xor_generic", mem_xor_generic, {}},
    {"mem_xor_sse2", mem_xor_sse2, {CPU_SSE2}},
    {"mem_xor_avx2", mem_xor_avx2, {CPU_AVX2}},
    {"mem_xor_avx512", mem_xor_avx512, {CPU_AVX512F, CPU_AVX512BW}},
};

// 0 to 300 crosses the 16, 32, 64, 128 and 256-byte boundaries with all remainders; the longer
// ones give the loops several rounds, up to 4113 bytes.
std::vector<size_t> lengths()
{
    std::vector<size_t> lens;
    for (size_t n = 0; n <= 300; n++)
        lens.push_back(n);
    for (size_t n : {511, 512, 513, 1000, 4096 + 17})
        lens.push_back(n);
    return lens;
}

// Runs fn over every length at a few misalignments: separate output with
// guard bytes on both sides, and in place over a and over b.
void check_xor(mem_xor_fn* fn)
{
    // As wide as the largest vector, 64 bytes, so a whole vector stored just outside the output is
    // noticed.
    constexpr size_t GUARD = 64;
    for (size_t len : lengths()) {
        for (size_t shift : {0, 1, 3}) {
            std::vector<uint8_t> a = random_bytes(len + shift, uint32_t(len * 3 + shift));
            // Five extra bytes put b at a different offset from a: with shift 3, a starts at 3 and
            // b at 8.
            std::vector<uint8_t> b = random_bytes(len + shift + 5, uint32_t(len * 3 + shift + 1000));
            const uint8_t* pa = a.data() + shift;
            const uint8_t* pb = b.data() + shift + 5;
            std::vector<uint8_t> want(len);
            for (size_t i = 0; i < len; i++)
                want[i] = pa[i] ^ pb[i];

            // For length 17 and shift 3 this is 148 bytes: 67 guard bytes, 17 of output, 64 guard
            // bytes.
            std::vector<uint8_t> out(len + 2 * GUARD + shift, 0xA5);
            fn(out.data() + GUARD + shift, pa, pb, len);
            ASSERT_EQ(std::vector<uint8_t>(out.begin() + GUARD + shift, out.begin() + GUARD + shift + len), want)
                << "len " << len << " shift " << shift;
            for (size_t i = 0; i < GUARD + shift; i++)
                ASSERT_EQ(out[i], 0xA5) << "written before the output, len " << len;
            for (size_t i = GUARD + shift + len; i < out.size(); i++)
                ASSERT_EQ(out[i], 0xA5) << "written past the output, len " << len;

            // In place, a last vector that overlaps the one before must load its input before that
            // one is stored. Otherwise the shared bytes are XORed with b twice and turn back into
            // a.
            std::vector<uint8_t> in_a(pa, pa + len);
            fn(in_a.data(), in_a.data(), pb, len);
            ASSERT_EQ(in_a, want) << "out == a, len " << len;
            std::vector<uint8_t> in_b(pb, pb + len);
            fn(in_b.data(), pa, in_b.data(), len);
            ASSERT_EQ(in_b, want) << "out == b, len " << len;
        }
    }
}

}  // namespace

TARN_TEST_EACH_TIER(MemXor, EveryVariantMatchesReference, xor_variants, v)
{
    SCOPED_TRACE(v.name);
    check_xor(v.fn);
}

TARN_TEST_EACH_TIER(MemXor, PublicEntryAtEachForcedTier, xor_variants, v)
{
    SCOPED_TRACE(v.name);
    slot_override<mem_xor_fn> forced(mem_xor_slot, v.fn);
    check_xor(mem_xor);
}

TEST(MemXor, ResolverChoices)
{
    cpu_info avx2_no_os = fake_cpu({CPU_SSE2, CPU_AVX2});
    // XCR0 holds the register states the operating system has enabled. With none set, the AVX2
    // feature bit alone must not select AVX2.
    avx2_no_os.xcr0 = 0;
    cpu_info avx512_no_zmm_state = fake_cpu({CPU_SSE2, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW});
    // 0x7 covers x87, SSE and AVX state, bits 0 to 2. AVX-512 also needs bits 5 to 7, so the
    // choice falls back to AVX2.
    avx512_no_zmm_state.xcr0 = 0x7;
    // Feature bits alone don't decide: tuning class 2 gets SSE2 despite AVX2, and the Intel models
    // listed get AVX2 despite AVX-512.
    struct row {
        const char* what;
        cpu_info ci;
        mem_xor_fn* want;
    } rows[] = {
        {"nothing", cpu_info{}, mem_xor_generic},
        {"SSE2", fake_cpu({CPU_SSE2}), mem_xor_sse2},
        {"AVX2", fake_cpu({CPU_SSE2, CPU_AVX2}), mem_xor_avx2},
        {"AVX2 without OS support", avx2_no_os, mem_xor_sse2},
        {"AVX2, tuning class 2", fake_cpu({CPU_SSE2, CPU_AVX2}, "AuthenticAMD", 0x17, 0x10), mem_xor_sse2},
        {"AVX2, tuning class 4", fake_cpu({CPU_SSE2, CPU_AVX2}, "AuthenticAMD", 0x17, 0x31), mem_xor_avx2},
        {"AVX-512F without BW", fake_cpu({CPU_SSE2, CPU_AVX2, CPU_AVX512F}), mem_xor_avx2},
        {"AVX-512F and BW", fake_cpu({CPU_SSE2, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW}), mem_xor_avx512},
        {"AVX-512 without ZMM state", avx512_no_zmm_state, mem_xor_avx2},
        {"AVX-512F without BW, tuning class 2",
         fake_cpu({CPU_SSE2, CPU_AVX2, CPU_AVX512F}, "AuthenticAMD", 0x17, 0x10), mem_xor_sse2},
        {"Skylake-SP (6/0x55): no zmm register for short work", tarn_test::skylake_sp_cpu(), mem_xor_avx2},
        {"Ice Lake (6/0x6A)", tarn_test::ice_lake_sp_cpu(), mem_xor_avx2},
        {"Tiger Lake (6/0x8D)", tarn_test::avx512_cpu("GenuineIntel", 6, 0x8D), mem_xor_avx2},
        {"Zen 5", tarn_test::zen5_cpu(), mem_xor_avx512},
    };
    for (const row& r : rows)
        EXPECT_EQ(mem_xor_choose(r.ci), r.want) << r.what;
}

TEST(MemXor, FirstCallStoresTheChoice)
{
    // Puts the resolver in the slot, so the next call has to choose a kernel, store it and still
    // produce the result: 1 ^ 3 = 2, 2 ^ 2 = 0, 3 ^ 1 = 2.
    slot_override<mem_xor_fn> reset(mem_xor_slot, mem_xor_resolve);
    uint8_t a[20] = {1, 2, 3}, b[20] = {3, 2, 1}, out[20];
    mem_xor(out, a, b, sizeof out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(mem_xor_slot.get(), mem_xor_choose(*cpu_info_get()));
}
