#include "crypto/cipher/cipher.h"
#include "crypto/cipher/internal.h"
#include "crypto/runtime/bytes.h"
#include "tests/support/cpu.h"
#include "tests/cipher/chacha20_tables.h"
#include "tests/support/each_tier.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <string.h>
#include <vector>

using tarn_test::bytes;
using tarn_test::hex;
using tarn_test::unhex;

namespace {

// Kernels of wider groups made of the portable one, for exercising the table
// walks. They check the walk's promise that word 12 never wraps in a call.
template <uint32_t B>
void xor_wide(const chacha20_context* ctx, const uint8_t* in, uint8_t* out, uint32_t groups) noexcept
{
    EXPECT_LE(uint64_t(ctx->state[12]) + uint64_t(groups) * B, 1ull << 32);
    chacha20_xor1_generic(ctx, in, out, groups * B);
}

template <uint32_t B>
void keystream_wide(const chacha20_context* ctx, uint8_t* out, uint32_t groups) noexcept
{
    EXPECT_LE(uint64_t(ctx->state[12]) + uint64_t(groups) * B, 1ull << 32);
    chacha20_keystream1_generic(ctx, out, groups * B);
}

// A 16-block tail kernel to the tail contract: whole blocks XORed, the
// keystream of the partial block handed out, nothing else written.
void tail16(const chacha20_context* ctx, const uint8_t* in, uint8_t* out, uint32_t len,
            uint8_t* keystream_out) noexcept
{
    uint8_t ks[16 * 64];
    chacha20_keystream1_generic(ctx, ks, 16);
    uint32_t whole = len / 64;
    for (uint32_t i = 0; i < whole * 64; i++)
        out[i] = in[i] ^ ks[i];
    if (len % 64 && keystream_out)
        memcpy(keystream_out, ks + 64 * whole, 64);
}

const chacha20_kernel_row table_421[] = {
    {xor_wide<4>, keystream_wide<4>, 4, 3, nullptr},
    {xor_wide<2>, keystream_wide<2>, 2, 2, nullptr},
    {xor_wide<1>, keystream_wide<1>, 1, 1, nullptr},
};

const chacha20_kernel_row table_16[] = {
    {xor_wide<16>, keystream_wide<16>, 16, 9, tail16},
    {xor_wide<8>, keystream_wide<8>, 8, 5, nullptr},
    {xor_wide<4>, keystream_wide<4>, 4, 3, nullptr},
    {xor_wide<2>, keystream_wide<2>, 2, 2, nullptr},
    {xor_wide<1>, keystream_wide<1>, 1, 1, nullptr},
};

struct named_table {
    const char* name;
    const chacha20_kernel_row* rows;
};
const named_table tables[] = {
    {"scalar", chacha20_scalar_table},
    {"4/2/1", table_421},
    {"16 with tail", table_16},
};

const bytes rfc_key = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// An RFC 8439 case: 96-bit nonce and initial 32-bit counter.
struct rfc_case {
    const char* name;
    const char* key;
    const char* nonce;
    uint32_t counter;
    const char* plaintext;  // hex; empty: 64 zero bytes (a keystream block)
    const char* output;
};

const char* const sunscreen_hex =
    "4c616469657320616e642047656e746c656d656e206f662074686520636c617373206f66202739393a2049"
    "66204920636f756c64206f6666657220796f75206f6e6c79206f6e652074697020666f7220746865206675"
    "747572652c2073756e73637265656e20776f756c642062652069742e";

const rfc_case rfc_cases[] = {
    // Section 2.3.2: the block function.
    {"2.3.2", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "000000090000004a00000000", 1, "",
     "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
     "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"},
    // Appendix A.1, test vectors 1 to 5.
    {"A.1 #1", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", 0, "",
     "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
     "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
    {"A.1 #2", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", 1, "",
     "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
     "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f"},
    {"A.1 #3", "0000000000000000000000000000000000000000000000000000000000000001",
     "000000000000000000000000", 1, "",
     "3aeb5224ecf849929b9d828db1ced4dd832025e8018b8160b82284f3c949aa5a"
     "8eca00bbb4a73bdad192b5c42f73f2fd4e273644c8b36125a64addeb006c13a0"},
    {"A.1 #4", "00ff000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", 2, "",
     "72d54dfbf12ec44b362692df94137f328fea8da73990265ec1bbbea1ae9af0ca"
     "13b25aa26cb4a648cb9b9d1be65b2c0924a66c54d545ec1b7374f4872e99f096"},
    {"A.1 #5", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000002", 0, "",
     "c2c64d378cd536374ae204b9ef933fcd1a8b2288b3dfa49672ab765b54ee27c7"
     "8a970e0e955c14f3a88e741b97c286f75f8fc299e8148362fa198a39531bed6d"},
    // Section 2.4.2: encryption of the "sunscreen" text.
    {"2.4.2", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "000000000000004a00000000", 1, sunscreen_hex,
     "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
     "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
     "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
     "5af90bbf74a35be6b40b8eedf2785e42874d"},
};


// The made-up tables above, and the processor's own tables.
const std::vector<tarn_test::chacha20_table>& tables_with_simd()
{
    static const std::vector<tarn_test::chacha20_table> all = [] {
        std::vector<tarn_test::chacha20_table> v;
        for (const named_table& t : tables)
            v.push_back({t.name, t.rows, {}});
        v.insert(v.end(), std::begin(tarn_test::chacha20_simd_tables),
                 std::end(tarn_test::chacha20_simd_tables));
        return v;
    }();
    return all;
}

}  // namespace

TARN_TEST_EACH_TIER(ChaCha20, Rfc8439Vectors, tables_with_simd(), t)
{
    tarn_test::slot_override force(chacha20_table_slot, t.rows);
    for (const rfc_case& c : rfc_cases) {
        SCOPED_TRACE(c.name);
        bytes key = unhex(c.key), nonce = unhex(c.nonce), want = unhex(c.output);
        bytes pt = *c.plaintext ? unhex(c.plaintext) : bytes(64);
        ASSERT_EQ(pt.size(), want.size());

        // 96-bit-nonce set-up; the initial counter through word 12.
        chacha20_context ctx;
        chacha20_256_96_set_key(&ctx, key.data(), nonce.data());
        chacha20_set_counter(&ctx, c.counter, load_le32(nonce.data()));
        bytes out(pt.size());
        chacha20_xor(&ctx, pt.data(), out.data(), uint32_t(pt.size()));
        EXPECT_EQ(hex(out), hex(want));

        // 64-bit-nonce set-up: nonce bytes 4-11 as nonce, the first nonce
        // word as the high counter word gives the same stream.
        chacha20_256_64_set_key(&ctx, key.data(), nonce.data() + 4);
        chacha20_set_counter(&ctx, c.counter, load_le32(nonce.data()));
        out = pt;
        chacha20_xor_inplace(&ctx, out.data(), uint32_t(out.size()));
        EXPECT_EQ(hex(out), hex(want));

        if (!*c.plaintext) {
            chacha20_set_counter(&ctx, c.counter, load_le32(nonce.data()));
            uint8_t block[64];
            chacha20_generate_block(&ctx, block);
            EXPECT_EQ(hex(block, 64), hex(want));
            EXPECT_EQ(ctx.state[12], c.counter + 1);
        }
    }
}

TEST(ChaCha20, Key128)
{
    // draft-strombergson-chacha-test-vectors TC1: 128-bit zero key, zero IV,
    // 20 rounds, the first two keystream blocks.
    const char* want =
        "89670952608364fd00b2f90936f031c8e756e15dba04b8493d00429259b20f46"
        "cc04f111246b6c2ce066be3bfb32d9aa0fddfbc12123d4b9e44f34dca05a103f"
        "6cd135c2878c832b5896b134f6142a9d4d8d0d8f1026d20a0a81512cbce6e975"
        "8a7143d021978022a384141a80cea3062f41f67a752e66ad3411984c787e30ad";
    uint8_t key[16] = {}, nonce[8] = {}, out[128];
    chacha20_context ctx;
    chacha20_128_64_set_key(&ctx, key, nonce);
    EXPECT_EQ(ctx.state[1], 0x3120646eu);
    chacha20_generate(&ctx, out, 2);
    EXPECT_EQ(hex(out, 128), want);
    EXPECT_EQ(ctx.state[12], 2u);
}

TEST(ChaCha20, SetUpLayout)
{
    bytes nonce = unhex("0102030405060708090a0b0c");
    chacha20_context ctx;
    ctx.available = 17;
    chacha20_256_96_set_key(&ctx, rfc_key.data(), nonce.data());
    EXPECT_EQ(ctx.state[0], 0x61707865u);
    EXPECT_EQ(ctx.state[4], 0x03020100u);
    EXPECT_EQ(ctx.state[11], 0x1f1e1d1cu);
    EXPECT_EQ(ctx.state[12], 0u);
    EXPECT_EQ(ctx.state[13], 0x04030201u);
    EXPECT_EQ(ctx.state[15], 0x0c0b0a09u);
    EXPECT_EQ(ctx.available, 0u);

    chacha20_256_64_set_key(&ctx, rfc_key.data(), nonce.data());
    EXPECT_EQ(ctx.state[13], 0u);
    EXPECT_EQ(ctx.state[14], 0x04030201u);
    EXPECT_EQ(ctx.state[15], 0x08070605u);

    chacha20_128_64_set_key(&ctx, rfc_key.data(), nonce.data());
    EXPECT_EQ(ctx.state[2], 0x79622d36u);
    EXPECT_EQ(ctx.state[8], ctx.state[4]);
    EXPECT_EQ(ctx.state[11], 0x0f0e0d0cu);
    EXPECT_EQ(sizeof(chacha20_context), 160u);
    EXPECT_EQ(alignof(chacha20_context), 32u);
}

// One message split into calls of many lengths equals one call, on every
// table, including the final counter and buffered bytes.
TEST(ChaCha20, SplitsMatchOneCall)
{
    bytes msg(2200);
    for (size_t i = 0; i < msg.size(); i++)
        msg[i] = uint8_t(i * 7 + 3);
    uint8_t nonce[12] = {9, 8, 7};

    const std::vector<std::vector<uint32_t>> splits = {
        {5, 70, 64, 1, 130, 7},  // 277 bytes: counter 5, 43 bytes left
        {1, 63, 600, 577, 0, 959},
        {1023, 1, 1025, 151},
        {513, 1687},
    };
    for (const named_table& t : tables) {
        tarn_test::slot_override force(chacha20_table_slot, t.rows);
        for (const auto& split : splits) {
            uint32_t total = 0;
            for (uint32_t n : split)
                total += n;
            chacha20_context one, parts;
            chacha20_256_96_set_key(&one, rfc_key.data(), nonce);
            parts = one;
            bytes want(total), got(total);
            chacha20_xor(&one, msg.data(), want.data(), total);
            uint32_t at = 0;
            for (uint32_t n : split) {
                chacha20_xor(&parts, msg.data() + at, got.data() + at, n);
                at += n;
            }
            SCOPED_TRACE(std::string("table ") + t.name + ", total " + std::to_string(total));
            EXPECT_EQ(hex(got), hex(want));
            EXPECT_EQ(parts.state[12], one.state[12]);
            EXPECT_EQ(parts.available, one.available);
            EXPECT_EQ(parts.state[12], (total + 63) / 64);
            EXPECT_EQ(parts.available, (64 - total % 64) % 64);
        }
    }
}

TEST(ChaCha20, BufferedBytes)
{
    uint8_t nonce[12] = {};
    chacha20_context ctx, ref;
    chacha20_256_96_set_key(&ctx, rfc_key.data(), nonce);
    ref = ctx;
    uint8_t block0[64], block1[64], block2[64];
    chacha20_generate_block(&ref, block0);
    chacha20_generate_block(&ref, block1);
    chacha20_generate_block(&ref, block2);

    // len 0 changes nothing.
    chacha20_context before = ctx;
    chacha20_xor(&ctx, nullptr, nullptr, 0);
    EXPECT_EQ(memcmp(&before, &ctx, sizeof ctx), 0);

    uint8_t zero[64] = {}, out[64];
    chacha20_xor(&ctx, zero, out, 1);
    EXPECT_EQ(out[0], block0[0]);
    EXPECT_EQ(ctx.state[12], 1u);
    EXPECT_EQ(ctx.available, 63u);

    // generate skips past the buffered block and leaves the bytes for xor.
    uint8_t gen[64];
    chacha20_generate(&ctx, gen, 1);
    EXPECT_EQ(hex(gen, 64), hex(block1, 64));
    EXPECT_EQ(ctx.available, 63u);
    chacha20_xor(&ctx, zero, out, 63);
    EXPECT_EQ(hex(out, 63), hex(block0 + 1, 63));
    EXPECT_EQ(ctx.available, 0u);
    EXPECT_EQ(ctx.state[12], 2u);

    // set_counter drops buffered bytes.
    chacha20_xor(&ctx, zero, out, 10);
    chacha20_set_counter(&ctx, 1, 0);
    chacha20_xor(&ctx, zero, out, 64);
    EXPECT_EQ(hex(out, 64), hex(block1, 64));

    chacha20_wipe(&ctx);
    chacha20_context zeroed;
    memset(&zeroed, 0, sizeof zeroed);
    EXPECT_EQ(memcmp(&ctx, &zeroed, sizeof ctx), 0);
}

// A 96-bit-nonce stream across word 12 = 0xFFFFFFFF: the carry goes into the
// first nonce word.
TEST(ChaCha20, CounterCrossesWord12)
{
    bytes nonce = unhex("000000090000004a00000000");
    for (const named_table& t : tables) {
        tarn_test::slot_override force(chacha20_table_slot, t.rows);
        SCOPED_TRACE(t.name);
        chacha20_context ctx;
        chacha20_256_96_set_key(&ctx, rfc_key.data(), nonce.data());
        uint32_t n0 = ctx.state[13];
        chacha20_set_counter(&ctx, 0xFFFFFFFE, n0);
        bytes out(303);
        chacha20_xor_inplace(&ctx, out.data(), 303);
        EXPECT_EQ(ctx.state[12], 3u);
        EXPECT_EQ(ctx.state[13], n0 + 1);
        EXPECT_EQ(ctx.available, 17u);

        // Block by block: 0xFFFFFFFE and 0xFFFFFFFF with the nonce word, then
        // 0, 1, 2 with it incremented.
        const uint32_t counters[5][2] = {
            {0xFFFFFFFE, n0}, {0xFFFFFFFF, n0}, {0, n0 + 1}, {1, n0 + 1}, {2, n0 + 1}};
        for (int i = 0; i < 5; i++) {
            chacha20_context one;
            chacha20_256_96_set_key(&one, rfc_key.data(), nonce.data());
            chacha20_set_counter(&one, counters[i][0], counters[i][1]);
            uint8_t block[64];
            chacha20_generate_block(&one, block);
            uint32_t n = i == 4 ? 47 : 64;
            EXPECT_EQ(hex(out.data() + 64 * i, n), hex(block, n)) << "block " << i;
        }
        // OpenSSL's ChaCha20 (through Python's cryptography) with the same
        // key, nonce and counter 0xFFFFFFFE: bytes 128..143 and the last 16.
        EXPECT_EQ(hex(out.data() + 128, 16), "880b67b55162bca26abe045fad14b0f4");
        EXPECT_EQ(hex(out.data() + 287, 16), "c57acc31002cff90946b71ca120e888d");
    }
}

TEST(ChaCha20, CounterIs128Bits)
{
    uint8_t nonce[8] = {};
    chacha20_context ctx;
    chacha20_256_64_set_key(&ctx, rfc_key.data(), nonce);
    ctx.state[12] = ctx.state[13] = ctx.state[14] = 0xFFFFFFFF;
    ctx.state[15] = 7;
    uint8_t out[5 * 64];
    chacha20_generate(&ctx, out, 5);
    EXPECT_EQ(ctx.state[12], 4u);
    EXPECT_EQ(ctx.state[13], 0u);
    EXPECT_EQ(ctx.state[14], 0u);
    EXPECT_EQ(ctx.state[15], 8u);

    ctx.state[12] = ctx.state[13] = ctx.state[14] = ctx.state[15] = 0xFFFFFFFF;
    chacha20_generate_block(&ctx, out);
    for (int i = 12; i < 16; i++)
        EXPECT_EQ(ctx.state[i], 0u);
}

// The tail path: one group of a wider row into the temporary or the tail
// kernel, the partial block's keystream kept.
TEST(ChaCha20, TailPath)
{
    uint8_t nonce[12] = {1};
    struct row {
        const chacha20_kernel_row* table;
        uint32_t len;
        bool taken;
    } rows[] = {
        {chacha20_scalar_table, 100, false},
        {table_421, 63, false},    // one block: never a tail
        {table_421, 129, true},    // 3 of 4 blocks
        {table_421, 100, true},    // 2 blocks, 2-row
        {table_421, 128, false},   // exactly one 2-block group
        {table_16, 513, true},     // 9 blocks, tail kernel
        {table_16, 1023, true},
        {table_16, 300, true},     // 5 blocks on the 8-row
        {table_16, 200, true},     // 4 blocks on the 4-row
    };
    for (const row& r : rows) {
        tarn_test::slot_override force(chacha20_table_slot, r.table);
        SCOPED_TRACE(r.len);
        chacha20_context ctx, ref;
        chacha20_256_96_set_key(&ctx, rfc_key.data(), nonce);
        chacha20_256_96_set_key(&ref, rfc_key.data(), nonce);
        bytes in(r.len, 0x5a), out(r.len), want(r.len);
        bool taken = chacha20_xor_tail(&ctx, in.data(), out.data(), r.len);
        EXPECT_EQ(taken, r.taken);
        if (!taken) {
            EXPECT_EQ(ctx.state[12], 0u);
            continue;
        }
        {
            tarn_test::slot_override scalar(chacha20_table_slot, chacha20_scalar_table);
            chacha20_xor(&ref, in.data(), want.data(), r.len);
        }
        EXPECT_EQ(hex(out), hex(want));
        EXPECT_EQ(ctx.state[12], ref.state[12]);
        EXPECT_EQ(ctx.available, ref.available);
        EXPECT_EQ(memcmp(ctx.keystream, ref.keystream, 64), 0);
    }
}
