// ChaCha20, Poly1305 and ChaCha20-Poly1305 on the wide tiers valgrind cannot
// execute (AVX-512, AVX-512 IFMA, XOP), checked under single-step: key,
// message and tags are secret (all zero, all ones, one bit, random), lengths,
// nonce and AAD public, and every secret must give the same instructions
// and addresses.
#include "crypto/cipher/cipher.h"
#include "crypto/cipher/internal.h"
#include "tests/cipher/chacha20_tables.h"
#include "tests/support/cpu.h"
#include "tests/support/ct_secrets.h"
#include "tests/support/ct_trace.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>
#include <string.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>

using tarn_test::expect_same_trace;
using tarn_test::slot_override;
using tarn_test::secret_fill;
using tarn_test::secret_variants;

namespace {

const tarn_test::chacha20_table& simd_table(const char* name)
{
    for (const auto& t : tarn_test::chacha20_simd_tables)
        if (strcmp(t.name, name) == 0)
            return t;
    std::abort();  // a row below names a table chacha20_tables.h lacks
}

// --- ChaCha20 ------------------------------------------------------------------

struct chacha_tier {
    const char* table;  // a row of chacha20_simd_tables
    const char* isa;
    std::string name() const { return table; }
    bool runnable() const { return simd_table(table).runnable(); }
};

const chacha_tier chacha_tiers[] = {
    {"xop", "XOP"},
    {"avx512", "AVX512F_512"},
};

// For the 16-block AVX-512 table: its bulk loop once and the tail kernel
// with a partial block; then, from a fresh counter each, the full groups of
// the narrower rows (xor8/4/2/1), the tails made from one group of a row's
// keystream (8, 4, 2 blocks) and the one-block keystream of a partial block.
// Then the tail kernel alone: 9 whole blocks, 8 and a byte, 15 and 63 bytes.
// Narrower tables take the same lengths through their own rows.
constexpr uint32_t chacha_lengths[] = {1024 + 600, 512, 7 * 64 + 10, 256, 2 * 64 + 10, 128, 64 + 10, 64, 10,
                                       9 * 64,     8 * 64 + 1, 15 * 64 + 63};

TARN_TEST_EACH_TIER(TraceChaCha20, XorAndKeystream, chacha_tiers, t)
{
    slot_override force(chacha20_table_slot, simd_table(t.table).rows);
    static uint8_t key[32], msg[1024 + 600], out[sizeof msg];
    static const uint8_t nonce[12] = {0, 0, 0, 9, 0, 0, 0, 0x4a};
    chacha20_context ctx;
    expect_same_trace(
        [](unsigned v) {
            secret_fill(key, sizeof key, v, 1);
            secret_fill(msg, sizeof msg, v, 2);
        },
        [&] {
            for (uint32_t len : chacha_lengths) {
                chacha20_256_96_set_key(&ctx, key, nonce);
                chacha20_xor(&ctx, msg, out, len);
            }
            // The keystream walk: one 16-block group and a single block.
            chacha20_256_96_set_key(&ctx, key, nonce);
            chacha20_generate(&ctx, out, 17);
        },
        t.isa, secret_variants);
}

// --- Poly1305 ------------------------------------------------------------------

struct poly_tier {
    const char* name;
    const poly1305_kernel_row* rows;
    std::initializer_list<cpu_feature> needs;
    const char* isa;
};

// Both forms of the IFMA table: one group through the IFMA kernel, or (the
// tier-order rule CPU_ORDER_POLY1305_IFMA_TWO_GROUPS) through the portable loop.
const poly_tier poly_tiers[] = {
    {"avx512", poly1305_avx512_table, {CPU_AVX512F, CPU_AVX2}, "AVX512F_512"},
    {"avx512_single", poly1305_avx512_single_table, {CPU_AVX512F, CPU_AVX2}, "AVX512F_512"},
    {"ifma", poly1305_ifma_table, {CPU_AVX512F, CPU_AVX512IFMA}, "AVX512_IFMA"},
    {"ifma_from_two_groups", poly1305_ifma_two_table, {CPU_AVX512F, CPU_AVX512IFMA}, "AVX512_IFMA"},
};

// Groups of eight blocks: one (12 blocks; the AVX2 row of the AVX-512
// table), two (the IFMA kernel's even count without a loop pass; the AVX-512
// bulk loop once), two and a portable block, three (odd count, one pass) and
// five (two passes; the AVX-512 loop four times; the pairs kernel's odd
// group and two pairs) and six (its pairs alone), each ending in a partial
// block where it has one.
constexpr uint32_t poly_lengths[] = {12 * 16 + 3, 16 * 16, 17 * 16 + 5, 24 * 16, 41 * 16 + 15, 48 * 16 + 1};

TARN_TEST_EACH_TIER(TracePoly1305, Mac, poly_tiers, t)
{
    slot_override force(poly1305_table_slot, t.rows);
    static uint8_t key[32], msg[48 * 16 + 1], tag[16];
    poly1305_state st;
    expect_same_trace(
        [](unsigned v) {
            secret_fill(key, sizeof key, v, 3);
            secret_fill(msg, sizeof msg, v, 4);
        },
        [&] {
            for (uint32_t len : poly_lengths) {
                poly1305_init(&st, key);
                poly1305_update(&st, msg, len);
                poly1305_final(&st, tag);
            }
        },
        t.isa, secret_variants);
}

// --- ChaCha20-Poly1305 -----------------------------------------------------------

struct aead_tier {
    const char* name;
    const char* chacha;  // a row of chacha20_simd_tables
    const poly1305_kernel_row* poly;
    std::initializer_list<cpu_feature> needs;
    const char* isa;
};

const aead_tier aead_tiers[] = {
    {"avx512", "avx512", poly1305_avx512_table, {CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}, "AVX512F_512"},
    {"avx512_ifma", "avx512", poly1305_ifma_table, {CPU_AVX2, CPU_AVX512F, CPU_AVX512VL, CPU_AVX512IFMA},
     "AVX512_IFMA"},
};

// A 16-block group and a tail for ChaCha20, eight IFMA groups (three loop
// passes) or eight AVX-512 groups and a partial block for Poly1305.
constexpr uint32_t aead_len = 1100;

TARN_TEST_EACH_TIER(TraceChaCha20Poly1305, SealAndOpen, aead_tiers, t)
{
    slot_override chacha(chacha20_table_slot, simd_table(t.chacha).rows);
    slot_override poly(poly1305_table_slot, t.poly);
    static uint8_t key[32], msg[aead_len], out[aead_len + 16];
    // Sealed under each variant's key, so the opens see a valid tag; the
    // forged copies carry a wrong one.
    static uint8_t etm[aead_len + 16], eam[aead_len + 16], etm_forged[aead_len + 16], eam_forged[aead_len + 16];
    static const uint8_t nonce[12] = {7, 0, 0, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};
    static const uint8_t aad[13] = {0x50, 0x51, 0x52, 0x53, 0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 1};
    static bool opened[4];
    expect_same_trace(
        [](unsigned v) {
            secret_fill(key, sizeof key, v, 5);
            secret_fill(msg, sizeof msg, v, 6);
            (void)chacha20_poly1305_etm_seal(key, nonce, aad, sizeof aad, msg, aead_len, etm);
            (void)chacha20_poly1305_eam_seal(key, nonce, aad, sizeof aad, msg, aead_len, eam);
            memcpy(etm_forged, etm, sizeof etm);
            memcpy(eam_forged, eam, sizeof eam);
            etm_forged[aead_len + v % 16] ^= uint8_t(1 << (v % 8));
            eam_forged[aead_len + 15 - v % 16] ^= 0x80;
        },
        [&] {
            (void)chacha20_poly1305_etm_seal(key, nonce, aad, sizeof aad, msg, aead_len, out);
            (void)chacha20_poly1305_eam_seal(key, nonce, aad, sizeof aad, msg, aead_len, out);
            opened[0] = chacha20_poly1305_etm_open(key, nonce, aad, sizeof aad, etm, sizeof etm, out);
            opened[1] = chacha20_poly1305_eam_open(key, nonce, aad, sizeof aad, eam, sizeof eam, out);
            opened[2] = chacha20_poly1305_etm_open(key, nonce, aad, sizeof aad, etm_forged, sizeof etm, out);
            opened[3] = chacha20_poly1305_eam_open(key, nonce, aad, sizeof aad, eam_forged, sizeof eam, out);
        },
        t.isa, secret_variants);
    // The prepared run took the paths the traces were meant to: both valid
    // tags accepted, both forged ones refused.
    EXPECT_TRUE(opened[0] && opened[1]);
    EXPECT_FALSE(opened[2] || opened[3]);
}

}  // namespace
