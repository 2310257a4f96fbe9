// The SSE2 and SSSE3 tiers, the AES-NI CCM kernels and the 512-bit GCM
// kernels leave no key or keystream on the stack: each entry point runs
// below a cleared stack, and the dead frames are searched for the round keys
// of the schedule and the keystream of the call and of the counter values
// after it (a short last group computes those too).
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/each_tier.h"
#include "tests/support/sanitizer.h"
#include "tests/support/stack_search.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

const uint8_t scrub_key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                         0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t scrub_iv[16] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                        0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};

// Callers' state, out of the searched stack.
aes_ctr_context scrub_ctr;
uint8_t chain[16];
uint8_t ccm_counter[16];
uint8_t scrub_data[31 * 16];
ghash_key hash_key;
ghash_state hash;

// Both runs of a case start from these states.
void reset_callers_state()
{
    aes128_ctr_128_init(&scrub_ctr, scrub_key, scrub_iv);
    memcpy(chain, scrub_iv, 16);
    memcpy(ccm_counter, scrub_iv, 16);
    uint8_t h[16] = {0};
    aes_encrypt_block(&scrub_ctr.schedule, h, h);
    ghash_init_key(&hash_key, h);
    ghash_start(&hash, &hash_key);
}

// The 16-byte slots the tier wrote into the schedule, and the keystream of
// counter blocks iv .. iv + 31 (iv ends in 0xff, so the steps carry).
std::vector<bytes> needles_for(const aes_key_schedule& ks)
{
    std::vector<bytes> needles;
    for (size_t i = 0; i + 16 <= sizeof ks.round_keys; i += 16) {
        bytes slot(ks.round_keys + i, ks.round_keys + i + 16);
        if (slot != bytes(16, 0))
            needles.push_back(slot);
    }
    aes_key_schedule portable;
    aes_tier_generic.aes128_set_encrypt_key(&portable, scrub_key);
    aes_counter_block counter = scrub_ctr.counter;
    for (int i = 0; i < 32; i++) {
        uint8_t block[16];
        memcpy(block, counter.high, 8);
        store_be64(block + 8, counter.low);
        bytes k(16);
        aes_tier_generic.aes_encrypt_block(&portable, block, k.data());
        needles.push_back(k);
        aes_ctr_increment(&counter);
    }
    return needles;
}

int left_behind(void (*f)(), const std::vector<bytes>& needles)
{
    tarn_test::run_below(f);
    reset_callers_state();
    tarn_test::clear_stack();
    tarn_test::run_below(f);
    return tarn_test::stack_holds(needles);
}

struct scrub_case {
    const char* name;
    const aes_tier* tier;
    std::vector<cpu_feature> needs;
    void (*run)();
};

const std::vector<cpu_feature> needs_gcm512 = {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES,
                                               CPU_VPCLMUL, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW};

const scrub_case scrub_cases[] = {
    {"sse2 ctr, 9 blocks", &aes_tier_sse2, {CPU_SSE2},
     [] { aes_ctr_ctx_xor_blocks(&scrub_ctr, scrub_data, scrub_data, 9); }},
    {"sse2 ecb, 9 blocks", &aes_tier_sse2, {CPU_SSE2},
     [] { aes_encrypt_blocks(&scrub_ctr.schedule, scrub_data, scrub_data, 9); }},
    {"ssse3 ctr, 9 blocks", &aes_tier_ssse3, {CPU_SSSE3},
     [] { aes_ctr_ctx_xor_blocks(&scrub_ctr, scrub_data, scrub_data, 9); }},
    {"ssse3 cbc encrypt", &aes_tier_ssse3, {CPU_SSSE3},
     [] { aes_cbc_encrypt_blocks(&scrub_ctr.schedule, chain, scrub_data, scrub_data, 9); }},
    {"ssse3 cfb", &aes_tier_ssse3, {CPU_SSSE3},
     [] { aes_cfb_encrypt_blocks(&scrub_ctr.schedule, chain, scrub_data, scrub_data, 9); }},
    {"ssse3 ofb", &aes_tier_ssse3, {CPU_SSSE3},
     [] { aes_ofb_xor_blocks(&scrub_ctr.schedule, chain, scrub_data, scrub_data, 9); }},
    // The CCM counter block is iv, whose last 8 bytes count as one integer.
    {"aesni ccm encrypt, 9 blocks", &aes_tier_aesni, {CPU_AESNI, CPU_SSSE3},
     [] { aes_ccm_encrypt_blocks(&scrub_ctr.schedule, chain, ccm_counter, scrub_data, scrub_data, 9); }},
    {"aesni ccm decrypt, 9 blocks", &aes_tier_aesni, {CPU_AESNI, CPU_SSSE3},
     [] { aes_ccm_decrypt_blocks(&scrub_ctr.schedule, chain, ccm_counter, scrub_data, scrub_data, 9); }},
    // A batch, a masked batch of 15 and the next keystream block.
    {"avx512 gcm encrypt, 31 blocks", &aes_tier_avx512, needs_gcm512,
     [] {
         uint8_t next[16];
         aes_gcm_encrypt_blocks(&scrub_ctr.schedule, &hash, &scrub_ctr.counter, scrub_data, scrub_data, 31, next);
         mem_wipe(next, sizeof next);
     }},
    {"avx512 gcm decrypt, 31 blocks", &aes_tier_avx512, needs_gcm512,
     [] {
         uint8_t next[16];
         aes_gcm_decrypt_blocks(&scrub_ctr.schedule, &hash, &scrub_ctr.counter, scrub_data, scrub_data, 31, next);
         mem_wipe(next, sizeof next);
     }},
};

TARN_TEST_EACH_TIER(AesScrub, NoKeyOrKeystreamLeftOnTheStack, scrub_cases, c)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    tarn_test::force_aes force(c.tier);
    reset_callers_state();
    const std::vector<bytes> needles = needles_for(scrub_ctr.schedule);
    EXPECT_EQ(left_behind(c.run, needles), 0);
}

// The keystream needles are the blocks the cases compute.
TEST(AesScrub, NeedlesAreTheKeystream)
{
    reset_callers_state();
    const std::vector<bytes> needles = needles_for(scrub_ctr.schedule);
    uint8_t stream[32 * 16];
    aes_ctr_ctx_keystream_blocks(&scrub_ctr, stream, 32);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(needles[needles.size() - 32 + i], bytes(stream + 16 * i, stream + 16 * i + 16))
            << i;
}

// The search finds what is there: an unwiped copy of a keystream block.
TEST(AesScrub, SearchFindsALeftover)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    reset_callers_state();
    static std::vector<bytes> needles;
    needles = needles_for(scrub_ctr.schedule);
    EXPECT_NE(left_behind(
                  [] {
                      uint8_t copy[16];
                      memcpy(copy, needles.back().data(), 16);
                      asm volatile("" : : "r"(copy) : "memory");
                  },
                  needles),
              0);
}

}  // namespace
