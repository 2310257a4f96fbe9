// P-256's table selection forms: each returns entry mag - 1 of the run (zeros
// for 0), writes 16 words only and reads every entry; the choice table; and
// the 64-bit member's [k]G and [k]P give the generic member's words with
// either form forced.
#include "crypto/ec/p256/p256_internal.h"
#include "tests/support/cpu.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/guard_page.h"
#include "tests/support/sanitizer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <vector>

namespace {

struct select_form {
    const char* name;
    p256_select_fn* fn;
    cpu_feature needs;
};
const select_form forms[] = {{"sse2", p256_select_sse2, CPU_SSE2},
                             {"avx2", p256_select_avx2, CPU_AVX2},
                             {"avx512", p256_select_avx512, CPU_AVX512F}};

class P256Select : public ::testing::TestWithParam<select_form> {
protected:
    void SetUp() override
    {
        if (!tarn_test::machine_has(GetParam().needs))
            GTEST_SKIP() << "p256 select " << GetParam().name << ": the machine lacks it";
    }
};

TEST_P(P256Select, ReturnsTheWantedEntryOrZeros)
{
    std::mt19937 rng(256);
    std::vector<mp_limb> table(64 * 16);
    for (mp_limb& v : table)
        v = (mp_limb)rng();
    for (uint32_t n : {1u, 15u, 16u, 63u, 64u}) {
        for (uint32_t mag = 0; mag <= n; mag++) {
            mp_limb out[16 + 4];
            std::fill(std::begin(out), std::end(out), 0xa5a5a5a5u);
            GetParam().fn(out, table.data(), n, mag);
            for (uint32_t i = 0; i < 16; i++)
                ASSERT_EQ(out[i], mag ? table[(mag - 1) * 16 + i] : 0u) << "n " << n << " mag " << mag;
            for (uint32_t i = 16; i < 20; i++)
                ASSERT_EQ(out[i], 0xa5a5a5a5u) << "written past the entry";
        }
    }
}

// The generic member's [k]G and [k]P against the 64-bit member's with the
// form forced.
TEST_P(P256Select, MemberResultsAreIdentical)
{
    if (!tarn_test::machine_has(CPU_BMI2) || !tarn_test::machine_has(CPU_ADX))
        GTEST_SKIP() << "p256 adx: the machine lacks BMI2 or ADX";
    tarn_test::slot_override<p256_select_fn> sel(p256_select_slot, GetParam().fn);
    std::mt19937 rng(7);
    std::vector<mp_limb> scratch(2 * p256_scratch_words() + 64);
    mp_limb q[16], jac[24];
    const mp_limb five[8] = {5};
    {
        tarn_test::slot_override<const fixed_curve_ops> ops(p256_ops_slot, &p256_ops_generic);
        p256_mul_fixed(jac, five, scratch.data());
        ASSERT_TRUE(p256_point_to_affine(q, jac, scratch.data()));
    }
    for (int round = 0; round < 24; round++) {
        mp_limb k[8];
        for (mp_limb& v : k)
            v = (mp_limb)rng();
        k[7] &= 0x7fffffffu;  // below n
        if (round == 0)
            std::fill(std::begin(k), std::end(k), 0u);
        mp_limb want_g[24], want_p[24], got_g[24], got_p[24];
        {
            tarn_test::slot_override<const fixed_curve_ops> ops(p256_ops_slot, &p256_ops_generic);
            p256_mul_fixed(want_g, k, scratch.data());
            p256_mul_var(want_p, k, q, nullptr, scratch.data());
        }
        {
            tarn_test::slot_override<const fixed_curve_ops> ops(p256_ops_slot, &p256_ops_adx);
            p256_mul_fixed(got_g, k, scratch.data());
            p256_mul_var(got_p, k, q, nullptr, scratch.data());
        }
        ASSERT_EQ(0, memcmp(want_g, got_g, sizeof want_g)) << "[k]G round " << round;
        ASSERT_EQ(0, memcmp(want_p, got_p, sizeof want_p)) << "[k]P round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, P256Select, ::testing::ValuesIn(forms),
                         [](const auto& p) { return std::string(p.param.name); });

// Every entry is read whatever mag is: the run's last entry lies on an
// unreadable page, so every call faults, whichever entry it wants. A masked
// load would skip the entries it does not want: their pages stay unmapped or
// unaccessed, masked-off reads of them take the processor's slow path on
// every call, and which pages get touched follows mag.
using P256SelectDeathTest = P256Select;
TEST_P(P256SelectDeathTest, ReadsEveryEntry)
{
    struct run_case {
        uint32_t n, mag;
    };
    // Odd and even n: the 512-bit form takes entries in pairs, the last odd one alone.
    const run_case cases[] = {{1, 0}, {2, 0}, {2, 1}, {15, 0}, {15, 14}, {16, 1},
                              {16, 15}, {63, 0}, {63, 62}, {64, 1}, {64, 63}};
    tarn_test::guarded_page g;
    for (const run_case& c : cases) {
        const mp_limb* entries = reinterpret_cast<const mp_limb*>(g.end()) - (size_t)(c.n - 1) * 16;
        mp_limb out[16];
        // AddressSanitizer catches the fault itself, reports it and exits with 1.
        if constexpr (tarn_test::asan_build) {
            EXPECT_EXIT(GetParam().fn(out, entries, c.n, c.mag), ::testing::ExitedWithCode(1), "SEGV")
                << "n " << c.n << " mag " << c.mag;
        } else {
            EXPECT_EXIT(GetParam().fn(out, entries, c.n, c.mag), ::testing::KilledBySignal(SIGSEGV), "")
                << "n " << c.n << " mag " << c.mag;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, P256SelectDeathTest, ::testing::ValuesIn(forms),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(P256SelectChoice, RulesThenAvxTwoThenSseTwo)
{
    // AVX-512 only on the cores the tier-order rules name (Sapphire Rapids,
    // and as the guest reports it: model 0xA7 with AVX512-FP16; the Zen 5
    // server cores); Zen 4, Zen 5 client cores, Rocket Lake (model 0xA7
    // without FP16) and other Intel models keep AVX2.
    const std::initializer_list<cpu_feature> wide = {CPU_SSE2, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW};
    EXPECT_EQ(p256_select_choose(tarn_test::sapphire_rapids_cpu()), p256_select_avx512);
    EXPECT_EQ(p256_select_choose(tarn_test::rocket_lake_cpu()), p256_select_avx2);
    EXPECT_EQ(p256_select_choose(tarn_test::zen5_cpu()), p256_select_avx512);
    EXPECT_EQ(p256_select_choose(tarn_test::fake_cpu(wide, "GenuineIntel", 6, 0x8F)), p256_select_avx512);
    EXPECT_EQ(p256_select_choose(tarn_test::fake_cpu(wide, "GenuineIntel", 6, 0x55)), p256_select_avx2);
    EXPECT_EQ(p256_select_choose(tarn_test::fake_cpu(wide, "AuthenticAMD", 0x19, 0x61)), p256_select_avx2);
    EXPECT_EQ(p256_select_choose(tarn_test::fake_cpu(wide, "AuthenticAMD", 0x1A, 0x02)), p256_select_avx512);
    EXPECT_EQ(p256_select_choose(tarn_test::fake_cpu(wide, "AuthenticAMD", 0x1A, 0x24)), p256_select_avx2);
    EXPECT_EQ(p256_select_choose(tarn_test::fake_cpu({CPU_SSE2, CPU_AVX2}, "GenuineIntel", 6, 0xA7)),
              p256_select_avx2);
    EXPECT_EQ(p256_select_choose(tarn_test::fake_cpu({CPU_SSE2, CPU_AVX2})), p256_select_avx2);
    EXPECT_EQ(p256_select_choose(tarn_test::fake_cpu({CPU_SSE2, CPU_BMI2, CPU_ADX})), p256_select_sse2);
    EXPECT_EQ(p256_select_choose(tarn_test::fake_cpu({CPU_SSE2})), p256_select_sse2);
}

}  // namespace
