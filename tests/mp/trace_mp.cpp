// The AVX-512 IFMA exponentiation under single-step (tests/support/ct_trace.h):
// valgrind cannot run it; and the MULX/ADX one, also run by valgrind
// (ct_exp_mulx.cpp), traced here on the processor itself. Each case goes
// through the front end with the kernel forced in the slot, including the
// conversions into and out of its limbs, with a secret base and exponent;
// the exponent's length and the word count are public. The CRT pair (RSA signing) also takes secret
// moduli, as the primes are.
#include "crypto/mp/internal.h"
#include "tests/mp/exp_tier.h"
#include "tests/support/cpu.h"
#include "tests/support/ct_trace.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using tarn_test::trace_fill;

struct exp_case {
    const char* name;
    uint32_t words;
    uint32_t ebits;       // long enough for several windows, short enough for the budget
    bool pair;            // mp_mont_exp_pair: two exponentiations in the CRT's form
    bool secret_modulus;  // the moduli change with the variant too
    mp_mont_exp_fn* kernel;
    const char* isa;      // an instruction class the kernel must execute
    cpu_feature needs[3];
};

// Two words is the smallest modulus the front end sends to the IFMA kernel
// (below five 52-bit limbs its R^2 is made by doublings); 1024 bits is the
// RSA-2048 CRT half (R^2 by products, three vectors per value). The IFMA
// kernel's products and table scans have one instance for each count of
// 512-bit vectors a value takes (1 to 10) and one for any count above,
// single and paired (the CRT halves in lockstep), reached through tables of
// function pointers: a row for each, at 64 bits, 512 (the RSA-1024 CRT
// half), 1024, 1536 (RSA-3072's), 2048 (RSA-4096's and the RSA-2048
// modulus), 2304, 2816, 3072, 3584, 4096 and 4352 bits, with short exponents
// from 2048 bits on (the tracing time grows with the size). The MULX
// kernel runs the same loops at every size from 8 words: 8 (blocks of four
// only), 9 (an odd word count, R^2 by doublings, one limb before the blocks),
// 12 and 14 (two and three limbs before the blocks), 32 and 64 (the RSA-2048
// CRT half and modulus). Eight 64-bit words and more take its eight-row
// loops when the count is a multiple of eight: 16 (one group) against 32
// and 64, and 34 (seventeen words, past the row loop's short select). The
// AVX2 form runs the same sizes: each count of 64-bit words mod 4 in its
// table read (4, 5, 6, 7 and 16 words), the written-out products at 1024,
// 1536 (48 words) and 2048 bits, and the written-out squares at 3072 and
// 4096 bits (two windows each).
const exp_case exp_cases[] = {
    {"ifma_64bit", 2, 64, false, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_1024bit", 32, 44, false, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_pair_1024bit_secret_primes", 32, 44, true, true, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_512bit", 16, 24, false, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_1536bit", 48, 20, false, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_2048bit", 64, 10, false, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_2304bit", 72, 10, false, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_2816bit", 88, 10, false, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_3072bit", 96, 10, false, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_3584bit", 112, 10, false, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_4096bit", 128, 10, false, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_4352bit", 136, 10, false, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_pair_64bit", 2, 44, true, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_pair_512bit", 16, 24, true, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_pair_1536bit", 48, 20, true, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_pair_2048bit", 64, 10, true, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_pair_2304bit", 72, 10, true, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_pair_2816bit", 88, 10, true, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_pair_3072bit", 96, 10, true, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_pair_3584bit", 112, 10, true, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_pair_4096bit", 128, 10, true, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"ifma_pair_4352bit", 136, 10, true, false, mp_mont_exp_ifma, "AVX512_IFMA",
     {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX512IFMA}},
    {"mulx_256bit", 8, 40, false, false, mp_mont_exp_mulx, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_ADX}},
    {"mulx_288bit", 9, 40, false, false, mp_mont_exp_mulx, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_ADX}},
    {"mulx_384bit", 12, 40, false, false, mp_mont_exp_mulx, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_ADX}},
    {"mulx_448bit", 14, 40, false, false, mp_mont_exp_mulx, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_ADX}},
    {"mulx_512bit", 16, 40, false, false, mp_mont_exp_mulx, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_ADX}},
    {"mulx_1024bit", 32, 44, false, false, mp_mont_exp_mulx, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_ADX}},
    {"mulx_1088bit", 34, 40, false, false, mp_mont_exp_mulx, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_ADX}},
    {"mulx_2048bit", 64, 14, false, false, mp_mont_exp_mulx, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_ADX}},
    {"mulx_pair_1024bit_secret_primes", 32, 24, true, true, mp_mont_exp_mulx, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_ADX}},
    {"mulx_avx2_256bit", 8, 40, false, false, mp_mont_exp_mulx_avx2, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_AVX2}},
    {"mulx_avx2_288bit", 9, 40, false, false, mp_mont_exp_mulx_avx2, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_AVX2}},
    {"mulx_avx2_384bit", 12, 40, false, false, mp_mont_exp_mulx_avx2, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_AVX2}},
    {"mulx_avx2_448bit", 14, 40, false, false, mp_mont_exp_mulx_avx2, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_AVX2}},
    {"mulx_avx2_1024bit", 32, 44, false, false, mp_mont_exp_mulx_avx2, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_AVX2}},
    {"mulx_avx2_1536bit", 48, 20, false, false, mp_mont_exp_mulx_avx2, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_AVX2}},
    {"mulx_avx2_2048bit", 64, 14, false, false, mp_mont_exp_mulx_avx2, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_AVX2}},
    {"mulx_avx2_3072bit", 96, 10, false, false, mp_mont_exp_mulx_avx2, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_AVX2}},
    {"mulx_avx2_4096bit", 128, 10, false, false, mp_mont_exp_mulx_avx2, "ADOX_ADCX",
     {CPU_BMI2, CPU_ADX, CPU_AVX2}},
    {"mulx_avx2_pair_1024bit_secret_primes", 32, 24, true, true, mp_mont_exp_mulx_avx2,
     "ADOX_ADCX", {CPU_BMI2, CPU_ADX, CPU_AVX2}},
};

// An odd modulus of exactly 32 * n bits for variant v.
void make_modulus(mp_limb* m, uint32_t n, unsigned v, uint64_t salt)
{
    trace_fill(m, n * sizeof(mp_limb), v, salt);
    m[0] |= 1;
    m[n - 1] |= 0x80000000u;
}

// Variant 0: random base and exponent; 1: base m - 1, every exponent bit
// set (the last table entry in every window); 2: base zero, exponent with
// only its top bit set; 3: random base, exponent zero (the first entry in
// every window).
void make_inputs(mp_limb* base, mp_limb* e, uint32_t ew, const mp_limb* m, uint32_t n,
                 uint32_t ebits, unsigned v, uint64_t salt)
{
    memset(e, 0, ew * sizeof(mp_limb));
    if (v == 1) {
        memcpy(base, m, n * sizeof(mp_limb));
        base[0] ^= 1;
        for (uint32_t i = 0; i < ebits; i++)
            e[i / 32] |= 1u << (i % 32);
    } else if (v == 2) {
        memset(base, 0, n * sizeof(mp_limb));
        e[(ebits - 1) / 32] = 1u << ((ebits - 1) % 32);
    } else if (v == 3) {
        trace_fill(base, n * sizeof(mp_limb), v, salt);
    } else {
        trace_fill(base, n * sizeof(mp_limb), v, salt);
        trace_fill(e, ((ebits + 31) / 32) * sizeof(mp_limb), v, salt + 1);
        if (ebits % 32)
            e[ebits / 32] &= (1u << (ebits % 32)) - 1;
    }
}

// A row's exponentiation kernels: the one it traces, the other three slots
// at this host's choices (what its resolver stores).
mp_test::forced_exp_tier hold_exp(mp_mont_exp_fn* exp, mp_mont_exp_fn* vartime)
{
    const mp_mont28_choice k = mp_mont28_choose(cpu_info_get());
    return mp_test::forced_exp_tier(exp, vartime, k.mul, k.sqr);
}

TARN_TEST_EACH_TIER(TraceMp, ExpSameTrace, exp_cases, c)
{
    const uint32_t n = c.words, ew = (c.ebits + 31) / 32;
    std::vector<mp_limb> m1(n), m2(n), rr1(n), rr2(n), b1(n), b2(n), e1(ew), e2(ew), r1(n), r2(n);
    mp_mont_ctx ctx1, ctx2;
    make_modulus(m1.data(), n, 0, 1);
    make_modulus(m2.data(), n, 0, 2);
    ASSERT_TRUE(mp_mont_init_vartime(&ctx1, m1.data(), rr1.data(), n));
    ASSERT_TRUE(mp_mont_init_vartime(&ctx2, m2.data(), rr2.data(), n));
    const mp_test::forced_exp_tier force = hold_exp(c.kernel, mp_mont_exp_choose(cpu_info_get()).exp_vartime);
    std::vector<mp_limb> scratch(mp_mont_exp_pair_scratch_words(&ctx1, &ctx2));

    auto set_secret = [&](unsigned v) {
        if (c.secret_modulus) {
            // Same buffers, other moduli: the contexts change in place.
            make_modulus(m1.data(), n, v, 1);
            make_modulus(m2.data(), n, v, 2);
            if (!mp_mont_init(&ctx1, m1.data(), rr1.data(), n) ||
                !mp_mont_init(&ctx2, m2.data(), rr2.data(), n))
                abort();
        }
        make_inputs(b1.data(), e1.data(), ew, m1.data(), n, c.ebits, v, 3);
        make_inputs(b2.data(), e2.data(), ew, m2.data(), n, c.ebits, (v + 1) % 4, 4);
    };
    auto run = [&] {
        if (c.pair)
            mp_mont_exp_pair(r1.data(), b1.data(), e1.data(), c.ebits, &ctx1, r2.data(), b2.data(),
                             e2.data(), c.ebits, &ctx2, scratch.data());
        else
            mp_mont_exp(r1.data(), b1.data(), e1.data(), c.ebits, &ctx1, scratch.data());
    };
    set_secret(0);
    run();  // any first-call work before the children fork
    tarn_test::expect_same_trace(set_secret, run, c.isa, 4);
}

// The IFMA kernel for public exponents, which RSA's blinding and
// re-encryption check give secret bases: the base varies, the exponent,
// modulus and word count are public. RSA's 65537 (no table), a 40-bit
// exponent (a table of odd powers) and one of eight zero bits (the result
// one); 64 words is the RSA-2048 modulus.
struct public_exp_case {
    const char* name;
    uint32_t words;
    uint32_t ebits;
    uint32_t e[2];
    cpu_feature needs[2];
};

const public_exp_case public_exp_cases[] = {
    {"ifma_65537_64bit", 2, 17, {65537, 0}, {CPU_AVX512F, CPU_AVX512IFMA}},
    {"ifma_65537_2048bit", 64, 17, {65537, 0}, {CPU_AVX512F, CPU_AVX512IFMA}},
    {"ifma_40bit_1024bit", 32, 40, {0x9E3779B9, 0xA5}, {CPU_AVX512F, CPU_AVX512IFMA}},
    {"ifma_zero_exponent", 32, 8, {0, 0}, {CPU_AVX512F, CPU_AVX512IFMA}},
};

TARN_TEST_EACH_TIER(TraceMp, PublicExponentSameTrace, public_exp_cases, c)
{
    const uint32_t n = c.words;
    std::vector<mp_limb> m(n), rr(n), base(n), unused(2), r(n);
    mp_mont_ctx ctx;
    make_modulus(m.data(), n, 0, 1);
    ASSERT_TRUE(mp_mont_init_vartime(&ctx, m.data(), rr.data(), n));
    const mp_test::forced_exp_tier force = hold_exp(mp_mont_exp_choose(cpu_info_get()).exp, mp_mont_exp_vartime_ifma);
    std::vector<mp_limb> scratch(mp_mont_exp_scratch_words(&ctx));
    auto set_secret = [&](unsigned v) {
        make_inputs(base.data(), unused.data(), 2, m.data(), n, 40, v, 3);
    };
    auto run = [&] {
        mp_mont_exp_vartime(r.data(), base.data(), c.e, c.ebits, &ctx, scratch.data());
    };
    set_secret(0);
    run();
    tarn_test::expect_same_trace(set_secret, run, "AVX512_IFMA", 4);
}

}  // namespace
