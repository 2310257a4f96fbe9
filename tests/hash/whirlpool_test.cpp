#include "crypto/hash/sha3_internal.h"
#include "tests/hash/hash_util.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/each_tier.h"

#include <cstring>
#include <random>
#include <string>

using namespace hash_test;

namespace {

const tarn_test::variant<whirlpool_compress_fn> whirlpool_variants[] = {
    {"generic", whirlpool_compress_generic, {}},
    {"sse", whirlpool_compress_sse, {}},
    {"avx512", whirlpool_compress_avx512, {CPU_AVX512F, CPU_AVX512BW, CPU_AVX512VBMI, CPU_GFNI}},
};

}  // namespace

TARN_TEST_EACH_TIER(Whirlpool, IsoVectorsOnEveryVariant, whirlpool_variants, v)
{
    // ISO/IEC 10118-3 and the designers' test values.
    struct row {
        std::string msg;
        const char* md;
    } rows[] = {
        {"", "19fa61d75522a4669b44e39c1d2e1726c530232130d407f89afee0964997f7a73e83be698b288febcf88e3e0"
             "3c4f0757ea8964e59b63d93708b138cc42a66eb3"},
        {"abc", "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c7181eebdb6c57e277d0e3"
                "4957114cbd6c797fc9d95d8b582d225292076d4eef5"},
        {"abcdefghijklmnopqrstuvwxyz",
         "f1d754662636ffe92c82ebb9212a484a8d38631ead4238f5442ee13b8054e41b08bf2a9251c30b6a0b8aae86177a"
         "b4a6f68f673e7207865d5d9819a3dba4eb3b"},
        {std::string(1000000, 'a'),
         "0c99005beb57eff50a7cf005560ddf5d29057fd86b20bfd62deca0f1ccea4af51fc15490eddc47af32bb2b66c34f"
         "f9ad8c6008ad677f77126953b226e4ed8b01"},
    };
    tarn_test::slot_override<whirlpool_compress_fn> force(whirlpool_compress_slot, v.fn);
    for (const row& r : rows) {
        uint8_t out[64];
        whirlpool_digest(out, r.msg.data(), uint32_t(r.msg.size()));
        EXPECT_EQ(hex(out, 64), r.md) << v.name << " " << r.msg.size();
    }
}

TARN_TEST_EACH_TIER(Whirlpool, LengthSweepAndSplits, whirlpool_variants, v)
{
    // Digests of pattern messages of 0..199 bytes (the padding cases 31, 32,
    // 63, 64 among them), concatenated and hashed with SHA3-256; reference
    // from `openssl dgst -whirlpool` over the same messages.
    bytes msg = pattern(199, 7, 1);
    std::mt19937 rng(9);
    tarn_test::slot_override<whirlpool_compress_fn> force(whirlpool_compress_slot, v.fn);
    bytes all = prefix_digests<whirlpool_context>(msg, 64, rng, whirlpool_digest, whirlpool_init,
                                                  whirlpool_update, whirlpool_final);
    EXPECT_EQ(sha3_256_hex(all), "a977a464436e627b92e02c4fd6a77d5c6f4a1d37fe1beadc8d320c10df315331");
}

TEST(Whirlpool, CountCarriesAcrossWords)
{
    // A count just below 2^64 bytes: the update carries into the next word
    // and the final's bit count takes the top bits of the lower word.
    whirlpool_context ctx;
    whirlpool_init(&ctx);
    ctx.count[0] = ~uint64_t(0) - 63;  // block-aligned, 64 bytes short of 2^64
    uint8_t block[64 + 3] = {};
    whirlpool_update(&ctx, block, 67);
    EXPECT_EQ(ctx.count[0], 3u);
    EXPECT_EQ(ctx.count[1], 1u);
    ctx.count[3] = ~uint64_t(0);
    whirlpool_update(&ctx, block, 0);
    EXPECT_EQ(ctx.count[3], ~uint64_t(0)) << "an empty update carries nothing";
}

TEST(Whirlpool, FixedLengthUpdatesAtEveryPosition)
{
    check_fixed_updates<whirlpool_context>(whirlpool_init, whirlpool_update,
                                           {{4, whirlpool_update_len4}, {64, whirlpool_update_len64}});
}

TARN_TEST_EACH_TIER(Whirlpool, VariantsAgreeOnRandomStates, whirlpool_variants, v)
{
    // Random chaining states (no digest starts from one) over 0..3 blocks.
    check_compress_agree<8>(whirlpool_compress_generic, v.fn, 13);
}

TEST(Whirlpool, ResolverChoice)
{
    const std::initializer_list<cpu_feature> avx512 = {CPU_SSE, CPU_AVX512F, CPU_AVX512BW,
                                                       CPU_AVX512VBMI, CPU_GFNI};
    cpu_info zen5_no_zmm_state = tarn_test::zen5_cpu();
    zen5_no_zmm_state.xcr0 = 0x7;
    cpu_info xeon_no_zmm_state = tarn_test::sapphire_rapids_cpu();
    xeon_no_zmm_state.xcr0 = 0x7;
    struct row {
        const char* what;
        cpu_info ci;
        whirlpool_compress_fn* expect;
    } rows[] = {
        {"nothing", tarn_test::fake_cpu({}), whirlpool_compress_generic},
        {"SSE", tarn_test::fake_cpu({CPU_SSE}), whirlpool_compress_sse},
        {"AVX-512 with VBMI and GFNI", tarn_test::fake_cpu(avx512), whirlpool_compress_avx512},
        {"no GFNI", tarn_test::fake_cpu({CPU_SSE, CPU_AVX512F, CPU_AVX512BW, CPU_AVX512VBMI}),
         whirlpool_compress_sse},
        {"no VBMI", tarn_test::fake_cpu({CPU_SSE, CPU_AVX512F, CPU_AVX512BW, CPU_GFNI}),
         whirlpool_compress_sse},
        {"no BW", tarn_test::fake_cpu({CPU_SSE, CPU_AVX512F, CPU_AVX512VBMI, CPU_GFNI}),
         whirlpool_compress_sse},
        // The Xeon guest (model 0xA7 with AVX512-FP16): AVX-512 first;
        // without it the eight tables beat the four. Rocket Lake, the same
        // model without FP16, is not measured and keeps the usual order.
        {"Xeon guest 6/A7", tarn_test::sapphire_rapids_cpu(), whirlpool_compress_avx512},
        {"Xeon guest 6/A7 SSE",
         tarn_test::with_core_marks(tarn_test::fake_cpu({CPU_SSE}, "GenuineIntel", 6, 0xA7), CPU_MARK_AVX512FP16),
         whirlpool_compress_generic},
        {"Xeon guest 6/A7 without the OS saving the AVX-512 state", xeon_no_zmm_state, whirlpool_compress_generic},
        {"Rocket Lake", tarn_test::rocket_lake_cpu(), whirlpool_compress_avx512},
        {"Rocket Lake SSE", tarn_test::fake_cpu({CPU_SSE}, "GenuineIntel", 6, 0xA7), whirlpool_compress_sse},
        {"Intel 6/8F SSE", tarn_test::fake_cpu({CPU_SSE}, "GenuineIntel", 6, 0x8F), whirlpool_compress_sse},
        // AMD family 0x1A: the AVX-512 form, then the eight tables.
        {"Zen 5", tarn_test::zen5_cpu(), whirlpool_compress_avx512},
        {"Zen 5 without the OS saving the AVX-512 state", zen5_no_zmm_state, whirlpool_compress_generic},
        {"Zen 5 SSE", tarn_test::fake_cpu({CPU_SSE}, "AuthenticAMD", 0x1A, 0x02), whirlpool_compress_generic},
        // Zen 3 (family 0x19 models 0x00-0x0F, 0x20-0x2F, 0x40-0x5F): the
        // eight tables measured the faster; the Zen 4 models between and
        // after them are not measured.
        {"Zen 3", tarn_test::zen3_cpu(), whirlpool_compress_generic},
        {"Zen 3 EPYC 19/01 SSE", tarn_test::fake_cpu({CPU_SSE}, "AuthenticAMD", 0x19, 0x01), whirlpool_compress_generic},
        {"Zen 3 19/5F SSE", tarn_test::fake_cpu({CPU_SSE}, "AuthenticAMD", 0x19, 0x5F), whirlpool_compress_generic},
        {"19/10 SSE", tarn_test::fake_cpu({CPU_SSE}, "AuthenticAMD", 0x19, 0x10), whirlpool_compress_sse},
        {"19/30 SSE", tarn_test::fake_cpu({CPU_SSE}, "AuthenticAMD", 0x19, 0x30), whirlpool_compress_sse},
        {"Zen 2 SSE", tarn_test::fake_cpu({CPU_SSE}, "AuthenticAMD", 0x17, 0x31), whirlpool_compress_sse},
        {"Zen 4", tarn_test::fake_cpu(avx512, "AuthenticAMD", 0x19, 0x61), whirlpool_compress_avx512},
        {"Zen 4 SSE", tarn_test::fake_cpu({CPU_SSE}, "AuthenticAMD", 0x19, 0x61), whirlpool_compress_sse},
        {"unknown vendor", tarn_test::fake_cpu(avx512, "SomeVendorID", 6, 0xA7), whirlpool_compress_avx512},
        {"unknown vendor SSE", tarn_test::fake_cpu({CPU_SSE}, "SomeVendorID", 6, 0xA7),
         whirlpool_compress_sse},
        // Skylake-SP (6/0x55): no AVX-512 form (no VBMI or GFNI); the eight tables.
        {"Skylake-SP", tarn_test::skylake_sp_cpu(), whirlpool_compress_generic},
        {"6/0x55 with VBMI and GFNI (made up): no zmm register there", tarn_test::fake_cpu(avx512, "GenuineIntel", 6, 0x55),
         whirlpool_compress_generic},
        // Ice Lake: not measured; the four-table form rather than zmm registers.
        {"Ice Lake", tarn_test::ice_lake_sp_cpu(), whirlpool_compress_sse},
    };
    for (const row& r : rows)
        EXPECT_EQ(whirlpool_compress_choose(r.ci), r.expect) << r.what;
}
