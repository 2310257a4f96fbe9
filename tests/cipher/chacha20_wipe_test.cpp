// ChaCha20 leaves no key-derived word in the dead stack: with each kernel
// table forced (and once with the table the dispatch slot chooses), keyed
// calls through every kernel of the table run one at a time below a cleared
// stack, and the dead frames are searched for the key words, every keystream
// word and every state word before the feed-forward, from a model of the
// block function checked against the calls' output. A word planted below
// the kernels must be found.
#include "crypto/cipher/cipher.h"
#include "crypto/cipher/internal.h"
#include "tests/cipher/chacha20_tables.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/sanitizer.h"
#include "tests/support/stack_search.h"
#include "tests/support/vector_registers.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Fixed inputs: the search's outcome does not depend on the run.
const uint8_t cw_key[32] = {0x3c, 0x91, 0x5e, 0x07, 0xa2, 0x48, 0xd6, 0x1f, 0x83, 0xe9, 0x2b,
                            0x74, 0xc5, 0x16, 0x6a, 0xf0, 0x59, 0x0d, 0xb7, 0x28, 0x9e, 0x43,
                            0xfa, 0x61, 0x35, 0xcb, 0x8c, 0x12, 0x7d, 0xe4, 0x46, 0xab};
const uint8_t cw_nonce[12] = {0, 0, 0, 9, 0, 0, 0, 0x4a, 0, 0, 0, 0};
// Planted below the kernels' frames, byte-swapped: the search must find it.
constexpr uint32_t cw_control = 0x6b1d93e5;

// Callers' state, out of the searched stack.
constexpr uint32_t cw_max_blocks = 2 * 159 + 16;
chacha20_context cw_ctx;
uint8_t cw_in[cw_max_blocks * 64], cw_out[cw_max_blocks * 64];
uint32_t cw_blocks, cw_tail;

uint32_t cw_rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

void cw_quarter(uint32_t* x, int a, int b, int c, int d)
{
    x[a] += x[b], x[d] = cw_rotl(x[d] ^ x[a], 16);
    x[c] += x[d], x[b] = cw_rotl(x[b] ^ x[c], 12);
    x[a] += x[b], x[d] = cw_rotl(x[d] ^ x[a], 8);
    x[c] += x[d], x[b] = cw_rotl(x[b] ^ x[c], 7);
}

uint32_t cw_le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The needles: the key words, and for blocks 0 .. n-1 the state after the
// rounds and the keystream words; `ks` gets the keystream bytes. Not
// inlined: a model word left in a register the caller keeps would be pushed
// by the kernels' prologues and found in their frames.
[[gnu::noinline]] std::vector<tarn_test::stack_word> cw_needles(uint32_t n, std::vector<uint8_t>& ks)
{
    std::vector<tarn_test::stack_word> needles;
    uint32_t in[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (int i = 0; i < 8; i++) {
        in[4 + i] = cw_le32(cw_key + 4 * i);
        needles.push_back({in[4 + i], 4});
    }
    for (int i = 0; i < 3; i++)
        in[13 + i] = cw_le32(cw_nonce + 4 * i);
    ks.assign(size_t(n) * 64, 0);
    for (uint32_t b = 0; b < n; b++) {
        in[12] = b;
        uint32_t x[16];
        memcpy(x, in, sizeof x);
        for (int r = 0; r < 10; r++) {
            cw_quarter(x, 0, 4, 8, 12), cw_quarter(x, 1, 5, 9, 13);
            cw_quarter(x, 2, 6, 10, 14), cw_quarter(x, 3, 7, 11, 15);
            cw_quarter(x, 0, 5, 10, 15), cw_quarter(x, 1, 6, 11, 12);
            cw_quarter(x, 2, 7, 8, 13), cw_quarter(x, 3, 4, 9, 14);
        }
        for (int i = 0; i < 16; i++) {
            const uint32_t k = x[i] + in[i];
            needles.push_back({x[i], 4});
            needles.push_back({k, 4});
            for (int j = 0; j < 4; j++)
                ks[64 * b + 4 * i + j] = uint8_t(k >> (8 * j));
        }
    }
    return needles;
}

// Whole blocks through every row of the table once (the first row as often
// as its shortest run needs), the same as keystream, then a run that ends in
// a partial block of the widest group (its tail path).
void cw_lengths(const chacha20_kernel_row* table)
{
    const chacha20_kernel_row& first = table[0];
    uint32_t n = first.min_run_blocks > first.blocks_per_group ? first.min_run_blocks
                                                               : first.blocks_per_group;
    for (const chacha20_kernel_row* r = table + 1; r[-1].blocks_per_group != 1; r++)
        n += r->blocks_per_group;
    cw_blocks = n;
    cw_tail = first.blocks_per_group * 64 - 47;
}

uint32_t cw_total_blocks() { return 2 * cw_blocks + (cw_tail + 63) / 64; }

[[gnu::noinline]] void cw_plant()
{
    volatile uint32_t area[1024];
    area[0] = __builtin_bswap32(cw_control);
    asm volatile("" : : "r"(area) : "memory");
}

// The call of one step: whole blocks through the xor kernels, the same
// through the keystream kernels, then a run ending in a partial block. Each
// step runs alone below a cleared stack: a later call's clearing would hide
// what an earlier one left.
int cw_step;

void cw_call()
{
    chacha20_256_96_set_key(&cw_ctx, cw_key, cw_nonce);
    cw_ctx.state[12] = cw_step * cw_blocks;
    if (cw_step == 0)
        chacha20_xor_blocks(&cw_ctx, cw_in, cw_out, cw_blocks);
    else if (cw_step == 1)
        chacha20_keystream_blocks(&cw_ctx, cw_out + 64 * cw_blocks, cw_blocks);
    else
        chacha20_xor(&cw_ctx, cw_in + 128 * cw_blocks, cw_out + 128 * cw_blocks, cw_tail);
    cw_plant();
}

std::string cw_describe(size_t k)
{
    if (k < 8)
        return "key word " + std::to_string(k);
    const size_t b = (k - 8) / 32, w = (k - 8) % 32;
    return std::string(w % 2 ? "keystream" : "state") + " word " + std::to_string(w / 2) +
           " of block " + std::to_string(b);
}

// The three steps with the table the slot holds now; every needle found but
// the control fails.
void cw_search(const chacha20_kernel_row* table)
{
    cw_lengths(table);
    ASSERT_LE(cw_total_blocks(), cw_max_blocks);
    for (size_t i = 0; i < sizeof cw_in; i++)
        cw_in[i] = uint8_t(i * 31 + 5);
    std::vector<uint8_t> ks;
    std::vector<tarn_test::stack_word> needles = cw_needles(cw_total_blocks(), ks);
    const size_t control = needles.size();
    needles.push_back({cw_control, 4});
    const tarn_test::word_lookup lookup(needles);

    for (cw_step = 0; cw_step < 3; cw_step++) {
        tarn_test::run_below(cw_call);
        tarn_test::clear_stack();
        tarn_test::run_below(cw_call);
        const std::vector<tarn_test::word_hit> hits = tarn_test::stack_word_hits(lookup);
        const tarn_test::hit_report r = tarn_test::report_hits(hits, control, [&](size_t k) { return cw_describe(k); });
        const char* what[] = {"xor of whole blocks", "keystream", "xor ending in a partial block"};
        EXPECT_EQ(r.count, 0u) << what[cw_step] << ": words left in the dead stack:" << r.text;
        EXPECT_TRUE(r.control_found) << what[cw_step] << ": the planted word was not found";
        const tarn_test::hit_report regs = tarn_test::report_register_hits(
            tarn_test::register_hits_after(cw_call, lookup), control, [&](size_t k) { return cw_describe(k); });
        EXPECT_EQ(regs.count, 0u) << what[cw_step] << ": words left in the vector registers:" << regs.text;
    }
    EXPECT_TRUE(tarn_test::register_control_found(needles[0].value, needles[0].size, lookup))
        << "a key word planted in the registers was not found";

    // The needles are the call's: its output is the model's keystream (the
    // xor runs over cw_in, the keystream run alone).
    std::vector<uint8_t> want(ks);
    for (uint32_t i = 0; i < 64 * cw_blocks; i++)
        want[i] ^= cw_in[i];
    for (uint32_t i = 128 * cw_blocks; i < 128 * cw_blocks + cw_tail; i++)
        want[i] ^= cw_in[i];
    want.resize(128 * cw_blocks + cw_tail);
    EXPECT_TRUE(memcmp(want.data(), cw_out, want.size()) == 0) << "the model disagrees";
}

struct cw_tier {
    const char* table;  // "generic" or a row of chacha20_simd_tables
    std::string name() const { return table; }
    const tarn_test::chacha20_table* simd() const
    {
        for (const auto& t : tarn_test::chacha20_simd_tables)
            if (strcmp(t.name, table) == 0)
                return &t;
        return nullptr;
    }
    bool generic() const { return strcmp(table, "generic") == 0; }
    // A name chacha20_tables.h lacks runs, and fails on its null rows.
    bool runnable() const { return generic() || !simd() || simd()->runnable(); }
    const chacha20_kernel_row* rows() const
    {
        return generic() ? chacha20_scalar_table : simd() ? simd()->rows : nullptr;
    }
};

const cw_tier cw_tiers[] = {{"generic"}, {"sse2"}, {"ssse3"}, {"avx"}, {"xop"},
                            {"avx2"}, {"avx2_avx"}, {"avx512"}, {"avx512_long"}};

}  // namespace

TARN_TEST_EACH_TIER(ChaCha20Wipe, LeavesNoKeyOrKeystreamOnTheStack, cw_tiers, t)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    ASSERT_TRUE(t.rows() != nullptr) << "no table " << t.table;
    tarn_test::slot_override force(chacha20_table_slot, t.rows());
    cw_search(t.rows());
}

// The table the dispatch slot chooses for this processor (or the class the
// test run takes).
TEST(ChaCha20Wipe, DispatchedCallLeavesNoKeyOrKeystreamOnTheStack)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    cw_search(chacha20_table_slot.get_or_choose(chacha20_choose));
}
