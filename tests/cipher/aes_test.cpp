// AES block operations on every tier: the S-box circuits, FIPS 197 known
// answers, every tier against the portable one, counter rules, wipes,
// selection and the entry points.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/vectors.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>
#include <random>
#include <string.h>
#include <vector>

using tarn_test::force_aes;
using tarn_test::aes_tiers;
using tarn_test::bytes;
using tarn_test::fake_cpu;
using tarn_test::hex;
using tarn_test::unhex;

namespace {

// ---- an independent S-box: inversion in GF(2^8), then the affine map ----

uint8_t gf_mul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) {
        if (b & 1)
            r ^= a;
        b >>= 1;
        // The reduction must test bit 7 before it is shifted out. With a = 0x80 the shift gives
        // 0x100, the XOR makes it 0x11B, and the cast drops bit 8 to leave 0x1B.
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    }
    return r;
}

// Finds the inverse by trying each candidate, which is slow but shares no logic with the circuits
// under test. For x = 1 the inverse is 1, the affine step sets bits 0 to 4, and 0x63 ^ 0x1F gives
// 0x7C.
uint8_t ref_sbox(uint8_t x)
{
    uint8_t inv = 0;
    // Zero has no inverse. The x in the loop condition skips the search then, inv stays 0, and the
    // result is the bare constant 0x63. For other x exactly one c matches, so running on after the
    // match changes nothing.
    for (int c = 1; c < 256 && x; c++)
        if (gf_mul(x, uint8_t(c)) == 1)
            inv = uint8_t(c);
    uint8_t s = 0x63;
    for (int i = 0; i < 8; i++) {
        // Output bit i is the XOR of inverse bits i, i+4, i+5, i+6 and i+7, with the index taken
        // modulo 8. Only the lowest bit of the combined shifts is kept.
        int bit = ((inv >> i) ^ (inv >> ((i + 4) % 8)) ^ (inv >> ((i + 5) % 8)) ^
                   (inv >> ((i + 6) % 8)) ^ (inv >> ((i + 7) % 8))) & 1;
        s ^= uint8_t(bit << i);
    }
    return s;
}

// Runs a bitsliced byte function over 32 bytes (both lanes).
template <class F>
void bitsliced_bytes(F f, const uint8_t in[32], uint8_t out[32])
{
    // Even words hold the first 16 bytes and odd words the second 16, so the two blocks sit
    // interleaved in q. The loop after f must unpack in the same order, or the lanes come back
    // swapped.
    uint32_t q[8];
    for (int j = 0; j < 4; j++) {
        memcpy(&q[2 * j], in + 4 * j, 4);
        memcpy(&q[2 * j + 1], in + 16 + 4 * j, 4);
    }
    aes_bitslice_transpose_generic(q);
    f(q);
    // The same transpose leads back from bit planes to bytes because it is an involution, which
    // TransposeIsItsOwnInverse checks separately.
    aes_bitslice_transpose_generic(q);
    for (int j = 0; j < 4; j++) {
        memcpy(out + 4 * j, &q[2 * j], 4);
        memcpy(out + 16 + 4 * j, &q[2 * j + 1], 4);
    }
}

TEST(AesGeneric, SboxCircuitsMatchTheFieldDefinition)
{
    // The table is built from the definition first, so the circuits are compared with arithmetic
    // and not with a copied list of constants.
    uint8_t sbox[256];
    for (int x = 0; x < 256; x++)
        sbox[x] = ref_sbox(uint8_t(x));
    EXPECT_EQ(sbox[0], 0x63);
    EXPECT_EQ(sbox[0x53], 0xED);  // FIPS 197 section 5.1.1 example
    // Eight rounds of 32 consecutive values cover the 256 possible inputs, and each value sits in
    // its own byte position of the two lanes.
    for (int base = 0; base < 256; base += 32) {
        uint8_t in[32], out[32], back[32];
        for (int i = 0; i < 32; i++)
            in[i] = uint8_t(base + i);
        bitsliced_bytes(aes_sbox_generic, in, out);
        for (int i = 0; i < 32; i++)
            EXPECT_EQ(out[i], sbox[in[i]]) << "x=" << int(in[i]);
        // The inverse circuit is fed the forward circuit's output. As the forward results were
        // just checked and the S-box is a permutation, getting in back proves the inverse on every
        // byte value.
        bitsliced_bytes(aes_inv_sbox_generic, out, back);
        EXPECT_EQ(memcmp(back, in, 32), 0) << "base " << base;
    }
}

// The first two words have four equal bytes and show only the substitution. The third has 0x53 in
// byte 1 alone and expects 0xED in that same place, so a circuit that moved bytes within the word
// would fail.
TEST(AesGeneric, SubWord)
{
    EXPECT_EQ(aes_subword_generic(0), 0x63636363u);
    EXPECT_EQ(aes_subword_generic(0x01010101u), 0x7C7C7C7Cu);
    EXPECT_EQ(aes_subword_generic(0x00005300u), 0x6363ED63u);
}

TEST(AesGeneric, TransposeIsItsOwnInverse)
{
    // A fixed seed keeps a failure reproducible. Random words are used because a regular pattern
    // could map to itself under a wrong transpose.
    std::mt19937 rng(5);
    uint32_t q[8], orig[8];
    for (auto& w : orig)
        w = rng();
    memcpy(q, orig, sizeof q);
    aes_bitslice_transpose_generic(q);
    aes_bitslice_transpose_generic(q);
    EXPECT_EQ(memcmp(q, orig, sizeof q), 0);
}

// ---- FIPS 197 appendix C ----

struct fips_case {
    uint32_t key_bytes;
    const char* ct;
};
const fips_case fips197[] = {
    {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {32, "8ea2b7ca516745bfeafc49904b496089"},
};

// Gives the bytes 00, 01, 02 and so on. The known answers depend on this exact pattern; other
// tests reuse it as a plain fixed key, IV or feedback value.
bytes seq_key(uint32_t n)
{
    bytes k(n);
    for (uint32_t i = 0; i < n; i++)
        k[i] = uint8_t(i);
    return k;
}

// Goes through the public entry points, so the schedule is built by whichever tier is in force at
// the time of the call. Force the tier first. Sizes other than 16 and 24 take the 256-bit branch,
// which reads 32 bytes, so key must hold 16, 24 or 32.
void set_key(aes_key_schedule* ks, const bytes& key, bool decrypt)
{
    switch (key.size()) {
    case 16: decrypt ? aes128_set_decrypt_key(ks, key.data()) : aes128_set_encrypt_key(ks, key.data()); break;
    case 24: decrypt ? aes192_set_decrypt_key(ks, key.data()) : aes192_set_encrypt_key(ks, key.data()); break;
    default: decrypt ? aes256_set_decrypt_key(ks, key.data()) : aes256_set_encrypt_key(ks, key.data()); break;
    }
}

TARN_TEST_EACH_TIER(Aes, Fips197AppendixCOnEveryTier, aes_tiers(), t)
{
    const bytes pt = unhex("00112233445566778899aabbccddeeff");
    // Declared before any key is set, so key expansion and block functions both come from the tier
    // under test. The guard has to stay in scope for the whole loop.
    force_aes guard(t.tier);
    for (const auto& c : fips197) {
        SCOPED_TRACE(std::string(t.name()) + " key bytes " + std::to_string(c.key_bytes));
        const bytes ct = unhex(c.ct);
        // Encryption is tried with both kinds of schedule, since one made for decryption must
        // encrypt as well. Decryption is tried only with the second kind.
        for (bool dec_schedule : {false, true}) {
            aes_key_schedule ks;
            set_key(&ks, seq_key(c.key_bytes), dec_schedule);
            // The round count is the key length in words plus 6: 16 bytes give 4 + 6 = 10 rounds,
            // 24 give 12 and 32 give 14.
            EXPECT_EQ(ks.rounds, c.key_bytes / 4 + 6);
            uint8_t out[16];
            aes_encrypt_block(&ks, pt.data(), out);
            EXPECT_EQ(hex(out, 16), c.ct);
            memcpy(out, pt.data(), 16);
            aes_encrypt_block(&ks, out, out);  // in place
            EXPECT_EQ(hex(out, 16), c.ct);
            if (!dec_schedule)
                continue;
            aes_decrypt_block(&ks, ct.data(), out);
            EXPECT_EQ(hex(out, 16), hex(pt));
            // From 1 to 33 blocks passes through each remainder modulo 8 and ends one block beyond
            // four groups of eight, so bulk loops and their tails both run.
            for (uint32_t n = 1; n <= 33; n++) {
                // p and q repeat one known pair n times, so each output block has a known answer
                // whatever its position. x is zero, which makes the XOR variants equal to the
                // plain ones and lets them share the same expectation.
                bytes p(16 * n), q(16 * n), e(16 * n), x(16 * n, 0);
                for (uint32_t i = 0; i < n; i++) {
                    memcpy(&p[16 * i], pt.data(), 16);
                    memcpy(&q[16 * i], ct.data(), 16);
                }
                aes_encrypt_blocks(&ks, p.data(), e.data(), n);
                EXPECT_EQ(e, q) << "encrypt n=" << n;
                aes_decrypt_blocks(&ks, q.data(), e.data(), n);
                EXPECT_EQ(e, p) << "decrypt n=" << n;
                aes_encrypt_xor_blocks(&ks, p.data(), x.data(), e.data(), n);
                EXPECT_EQ(e, q) << "encrypt-xor n=" << n;
                aes_decrypt_xor_blocks(&ks, q.data(), x.data(), e.data(), n);
                EXPECT_EQ(e, p) << "decrypt-xor n=" << n;
            }
        }
    }
}

// ---- every tier against the portable one ----

// One operation run on a tier: output, and the in-out blocks and counter
// afterwards, all in one byte string for comparison.
using tier_op = void (*)(const aes_key_schedule* ks, const bytes& in, bytes& out, bytes& state,
                         uint32_t n, bool in_place);

struct named_op {
    const char* name;
    // Tells run_on which key schedule to build. It is about the direction of the block cipher, not
    // of the mode: CTR, OFB and both CCM directions run the forward cipher and leave it false.
    bool decrypts;
    tier_op run;
};

// out gets the result; in place runs on a copy of in as both buffers.
template <class F>
void io(const bytes& in, bytes& out, bool in_place, F f)
{
    if (in_place) {
        out = in;
        f(out.data(), out.data());
    } else {
        f(in.data(), out.data());
    }
}

// The 32 state bytes serve each mode in its own way: the first 16 hold the chaining value, MAC or
// counter, and CCM keeps its counter in the second 16. Operations without such a value leave state
// alone. To cover a new operation, add a row that writes its final chaining value back to state.
const named_op aes_ops[] = {
    {"encrypt_blocks", false, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes&, uint32_t n, bool ip) {
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_encrypt_blocks(ks, i, o, n); });
     }},
    {"decrypt_blocks", true, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes&, uint32_t n, bool ip) {
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_decrypt_blocks(ks, i, o, n); });
     }},
    {"encrypt_xor_blocks", false, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes& st, uint32_t n, bool ip) {
         // The second operand is the input reversed, taken from in and not from the output buffer,
         // so it stays intact when the operation overwrites its input. Because in is padded, block
         // 0 of x is 16 guard bytes, and with n = 2 block 1 is the reversed last input block.
         bytes x(in.rbegin(), in.rend());
         (void)st;
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_encrypt_xor_blocks(ks, i, x.data(), o, n); });
     }},
    {"decrypt_xor_blocks", true, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes&, uint32_t n, bool ip) {
         bytes x(in.rbegin(), in.rend());
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_decrypt_xor_blocks(ks, i, x.data(), o, n); });
     }},
    {"cbc_encrypt_blocks", false, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes& st, uint32_t n, bool ip) {
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_cbc_encrypt_blocks(ks, st.data(), i, o, n); });
     }},
    {"cbc_decrypt_blocks", true, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes& st, uint32_t n, bool ip) {
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_cbc_decrypt_blocks(ks, st.data(), i, o, n); });
     }},
    {"cbc_mac_blocks", false, [](const aes_key_schedule* ks, const bytes& in, bytes&, bytes& st, uint32_t n, bool) {
         // The MAC has no output stream, so out keeps its 0xEE filling and the result is compared
         // through state alone. In place has no meaning here and is ignored.
         aes_cbc_mac_blocks(ks, st.data(), in.data(), n);
     }},
    {"cfb_encrypt_blocks", false, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes& st, uint32_t n, bool ip) {
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_cfb_encrypt_blocks(ks, st.data(), i, o, n); });
     }},
    {"ofb_xor_blocks", false, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes& st, uint32_t n, bool ip) {
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_ofb_xor_blocks(ks, st.data(), i, o, n); });
     }},
    {"ofb_keystream_blocks", false, [](const aes_key_schedule* ks, const bytes&, bytes& out, bytes& st, uint32_t n, bool) {
         aes_ofb_context ctx;
         ctx.schedule = *ks;
         memcpy(ctx.feedback, st.data(), 16);
         // Starts with a nonzero count of leftover bytes, because generating whole blocks must
         // reset it to 0. The check also runs for n = 0.
         ctx.keystream_left = 7;
         aes_ofb_keystream_blocks(&ctx, out.data(), n);
         memcpy(st.data(), ctx.feedback, 16);
         EXPECT_EQ(ctx.keystream_left, 0u);
     }},
    {"ctr_xor_blocks", false, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes& st, uint32_t n, bool ip) {
         aes_counter_block c;
         // Copies the raw 16 bytes in and out. The low half is a native integer in this struct, so
         // random state is read in host order, which does no harm as both tiers start from the
         // same bytes.
         memcpy(&c, st.data(), 16);
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_ctr_xor_blocks(ks, &c, i, o, n); });
         memcpy(st.data(), &c, 16);
     }},
    {"ctr_ctx_xor_blocks", false, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes& st, uint32_t n, bool ip) {
         aes_ctr_context ctx;
         ctx.schedule = *ks;
         memcpy(&ctx.counter, st.data(), 16);
         // A pretend partial block of 5 leftover bytes with a marked buffer. The whole-block call
         // works beside the buffered keystream, so both the count and the buffer must come through
         // unchanged.
         ctx.keystream_left = 5;
         memset(ctx.keystream, 0xA5, 16);
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_ctr_ctx_xor_blocks(&ctx, i, o, n); });
         memcpy(st.data(), &ctx.counter, 16);
         EXPECT_EQ(ctx.keystream_left, 5u);
         EXPECT_EQ(ctx.keystream[0], 0xA5);
     }},
    {"ctr_ctx_keystream_blocks", false, [](const aes_key_schedule* ks, const bytes&, bytes& out, bytes& st, uint32_t n, bool) {
         aes_ctr_context ctx;
         ctx.schedule = *ks;
         memcpy(&ctx.counter, st.data(), 16);
         // Unlike the OFB counterpart, which sets the count to 0, the CTR call must keep the
         // leftover count, so 3 goes in and 3 is expected back.
         ctx.keystream_left = 3;
         aes_ctr_ctx_keystream_blocks(&ctx, out.data(), n);
         memcpy(st.data(), &ctx.counter, 16);
         EXPECT_EQ(ctx.keystream_left, 3u);
     }},
    {"ccm_encrypt_blocks", false, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes& st, uint32_t n, bool ip) {
         // state splits into the MAC in bytes 0 to 15 and the counter in bytes 16 to 31. Both are
         // updated in place, so comparing state checks the two together.
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_ccm_encrypt_blocks(ks, st.data(), st.data() + 16, i, o, n); });
     }},
    {"ccm_decrypt_blocks", false, [](const aes_key_schedule* ks, const bytes& in, bytes& out, bytes& st, uint32_t n, bool ip) {
         io(in, out, ip, [&](const uint8_t* i, uint8_t* o) { aes_ccm_decrypt_blocks(ks, st.data(), st.data() + 16, i, o, n); });
     }},
};

// state starts as the caller's 32 bytes and ends as whatever the operation left, so a tier that
// produces the right output but a wrong chaining value still shows up.
struct run_result {
    bytes out;
    bytes state;
};

// Output buffers carry 16 guard bytes past the n blocks.
run_result run_on(const aes_tier* tier, const named_op& op, const bytes& key, const bytes& in,
                  const bytes& state0, uint32_t n, bool in_place)
{
    // The key schedule is made under the same tier as the operation, so a tier is judged on its
    // own round keys as well as on its block code.
    force_aes guard(tier);
    aes_key_schedule ks;
    set_key(&ks, key, op.decrypts);
    run_result r{bytes(16 * n + 16, 0xEE), state0};
    bytes padded_in = in;
    // Input gets the same 16 trailing 0xEE bytes as the output. An in-place run replaces out by a
    // copy of this buffer and would lose the guard otherwise. It also means the buffers are not
    // empty when n is 0.
    padded_in.resize(16 * n + 16, 0xEE);
    op.run(&ks, padded_in, r.out, r.state, n, in_place);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(r.out[16 * n + i], 0xEE) << op.name << " wrote past n=" << n;
    return r;
}

// Every tier against the portable one: partial and whole groups of eight,
// the pair and single-block rests of the bitsliced tiers, in and out of place.
TARN_TEST_EACH_TIER(AesTiers, EveryTierEqualsPortable, aes_tiers(), t)
{
    // Reseeding here gives each tier the same sequence of keys, inputs and states, so a failure on
    // one tier can be compared with a pass on another.
    std::mt19937 rng(35);
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 40; n++)
        counts.push_back(n);
    // Larger sizes around 48 and 56, the sixth and seventh multiples of eight: one below, exact
    // and just above, where a wide loop hands over to its tail.
    for (uint32_t n : {47u, 48u, 49u, 50u, 55u, 56u})
        counts.push_back(n);
    for (uint32_t key_bytes : {16u, 24u, 32u}) {
        bytes key(key_bytes);
        for (auto& b : key)
            b = uint8_t(rng());
        for (const auto& op : aes_ops) {
            for (uint32_t n : counts) {
                bytes in(16 * n), state(32);
                for (auto& b : in)
                    b = uint8_t(rng());
                for (auto& b : state)
                    b = uint8_t(rng());
                for (bool in_place : {false, true}) {
                    run_result g = run_on(&aes_tier_generic, op, key, in, state, n, in_place);
                    // With no blocks the portable tier itself must keep the state. Without this
                    // check, a change made by both tiers alike would pass the comparison below.
                    if (n == 0) {
                        EXPECT_EQ(g.state, state);
                    }
                    SCOPED_TRACE(std::string(t.name()) + " " + op.name + " key " +
                                 std::to_string(key_bytes) + " n=" + std::to_string(n) +
                                 (in_place ? " in place" : ""));
                    run_result a = run_on(t.tier, op, key, in, state, n, in_place);
                    // The comparison covers the guard bytes too and is done in hex, so a mismatch
                    // prints readable bytes.
                    EXPECT_EQ(hex(a.out), hex(g.out));
                    EXPECT_EQ(hex(a.state), hex(g.state));
                    if (n == 0) {
                        EXPECT_EQ(a.state, state);
                    }
                }
            }
        }
    }
}

// ---- counter rules ----

aes_counter_block counter_of(uint64_t high, uint64_t low)
{
    aes_counter_block c;
    for (int i = 0; i < 8; i++)
        c.high[i] = uint8_t(high >> (56 - 8 * i));
    c.low = low;
    return c;
}

// The counter block as the cipher sees it.
bytes block_of(const aes_counter_block& c)
{
    bytes b(c.high, c.high + 8);
    for (int i = 0; i < 8; i++)
        b.push_back(uint8_t(c.low >> (56 - 8 * i)));
    return b;
}

TARN_TEST_EACH_TIER(AesTiers, CounterModeFollowsTheOneBlockRule, aes_tiers(), t)
{
    struct start {
        uint64_t high, low;
    };
    // The starts place the 64-bit wrap at different spots. From a low half ending in F0, the
    // sixteenth block uses 2^64 - 1, so counts 63, 64 and 65 carry into the high half in the
    // middle of a run, while counts up to 15 stop short of it.
    const start starts[] = {
        {0x0123456789ABCDEFull, 5},
        {7, ~0ull},                   // low = 2^64 - 1
        {7, ~0ull - 7},               // the last of 8 blocks uses 2^64 - 1
        {~0ull, ~0ull},               // all ones wraps to zero
        {9, 0xFFFFFFFF00000000ull},   // upper half of low all ones: no carry
        {9, 0xFFFFFFFFFFFFFFF0ull},
    };
    const uint32_t counts[] = {1, 2, 3, 7, 8, 9, 14, 15, 63, 64, 65};
    const bytes key = seq_key(16);
    force_aes guard(t.tier);
    aes_key_schedule ks;
    set_key(&ks, key, false);
    for (const auto& s : starts) {
        for (uint32_t n : counts) {
            SCOPED_TRACE(std::string(t.name()) + " n=" + std::to_string(n) + " low=" +
                         std::to_string(s.low));
            // ref walks ahead one block at a time while c stays at the start for the bulk call.
            // After n increments ref is also the value that c must end with.
            aes_counter_block c = counter_of(s.high, s.low), ref = c;
            bytes blocks;
            for (uint32_t i = 0; i < n; i++) {
                bytes b = block_of(ref);
                blocks.insert(blocks.end(), b.begin(), b.end());
                aes_ctr_increment(&ref);
            }
            bytes expect(16 * n), out(16 * n), zero(16 * n, 0);
            aes_encrypt_blocks(&ks, blocks.data(), expect.data(), n);
            // XOR with zero input leaves the bare keystream, which must equal the encryption of
            // the counter blocks listed one by one.
            aes_ctr_xor_blocks(&ks, &c, zero.data(), out.data(), n);
            EXPECT_EQ(hex(out), hex(expect));
            EXPECT_EQ(memcmp(&c, &ref, 16), 0);
        }
    }
}

TARN_TEST_EACH_TIER(AesTiers, CounterIncrementCarries, aes_tiers(), t)
{
    // The low half goes from 2^64 - 1 to 0 and the carry turns the high half from 7 into 8. As
    // high is kept as bytes, the carry has to be added at its last byte.
    aes_counter_block c = counter_of(7, ~0ull);
    aes_ctr_increment(&c);
    EXPECT_EQ(hex(block_of(c)), "00000000000000080000000000000000");
    c = counter_of(~0ull, ~0ull);
    aes_ctr_increment(&c);
    EXPECT_EQ(hex(block_of(c)), "00000000000000000000000000000000");
    // low = 2^64 - 1, n = 2: the high half steps once, low ends at 1.
    force_aes guard(t.tier);
    aes_ctr_context ctx;
    // The 8-byte nonce becomes the high half, here 3, and the next call sets only the low half.
    // The first block then uses 3 with 2^64 - 1, the second uses 4 with 0, and the stored counter
    // is 4 with 1.
    aes128_ctr_64_init(&ctx, seq_key(16).data(), unhex("0000000000000003").data());
    aes_ctr_set_counter(&ctx, ~0ull);
    uint8_t out[32];
    aes_ctr_ctx_keystream_blocks(&ctx, out, 2);
    EXPECT_EQ(hex(block_of(ctx.counter)), "00000000000000040000000000000001") << t.name();
}

TARN_TEST_EACH_TIER(AesTiers, CcmCounterWrapPerTier, aes_tiers(), t)
{
    const bytes key = seq_key(16);
    force_aes guard(t.tier);
    aes_key_schedule ks;
    set_key(&ks, key, false);
    uint8_t mac[16] = {0}, ctr[16];
    // The last four bytes are 2^32 - 2, so the three blocks use fffffffe, ffffffff and 00000000.
    // Only the third one depends on what happens at the 32-bit wrap.
    memcpy(ctr, unhex("0102030405060708090a0b0cfffffffe").data(), 16);
    uint8_t in[48] = {0}, out[48];
    aes_ccm_encrypt_blocks(&ks, mac, ctr, in, out, 3);
    // The third block's keystream: bytes 12-15 are zero; byte 11 stepped
    // by the AES-NI CCM kernel only (which the VAES and AVX-512 tiers
    // share; the portable, SSE2 and SSSE3 tiers wrap). CCM never gets there:
    // its counter field is at most 2^24.
    bool carries = t.tier->aes_ccm_encrypt_blocks == aes_ccm_encrypt_blocks_aesni;
    bytes third = unhex(carries ? "0102030405060708090a0b0d00000000"
                                : "0102030405060708090a0b0c00000000");
    uint8_t k[16];
    // The input was zero, so the third output block is the keystream itself and can be checked
    // against one direct encryption of the expected counter.
    aes_encrypt_block(&ks, third.data(), k);
    EXPECT_EQ(hex(out + 32, 16), hex(k, 16)) << t.name();
    // The stored counter is one past the third block's, so it ends in 00000001 and must show the
    // same choice about byte 11 as the keystream did.
    EXPECT_EQ(hex(ctr, 16), carries ? "0102030405060708090a0b0d00000001"
                                    : "0102030405060708090a0b0c00000001")
        << t.name();
}

TARN_TEST_EACH_TIER(AesTiers, CcmMatchesItsDefinition, aes_tiers(), t)
{
    // mac = E(mac XOR p); out = in XOR E(counter); both directions agree.
    force_aes guard(t.tier);
    aes_key_schedule ks;
    set_key(&ks, seq_key(32), false);
    bytes p(16 * 5);
    for (size_t i = 0; i < p.size(); i++)
        p[i] = uint8_t(i * 7);
    // Separate MAC and counter copies with equal starting values, because each call updates its
    // own in place. Reusing the encrypt copies for decryption would start from the wrong counter
    // and MAC.
    uint8_t mac_e[16] = {1}, ctr_e[16] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    uint8_t mac_d[16] = {1}, ctr_d[16] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    uint8_t mac_r[16] = {1};
    bytes c(p.size()), back(p.size());
    aes_ccm_encrypt_blocks(&ks, mac_e, ctr_e, p.data(), c.data(), 5);
    aes_ccm_decrypt_blocks(&ks, mac_d, ctr_d, c.data(), back.data(), 5);
    // The reference MAC runs over the plaintext. Decryption has to MAC what it recovers and not
    // the ciphertext, which is why mac_d is held to the same value as mac_e.
    aes_cbc_mac_blocks(&ks, mac_r, p.data(), 5);
    EXPECT_EQ(back, p) << t.name();
    EXPECT_EQ(hex(mac_e, 16), hex(mac_r, 16)) << t.name();
    EXPECT_EQ(hex(mac_d, 16), hex(mac_r, 16)) << t.name();
    // The counter starts at 1 and five blocks use 1 to 5, so 6 is left for the next call.
    EXPECT_EQ(ctr_e[15], 6) << t.name();
}

// ---- wipes ----

TARN_TEST_EACH_TIER(AesTiers, WipeClearsBothDirections, aes_tiers(), t)
{
    force_aes guard(t.tier);
    for (uint32_t key_bytes : {16u, 24u, 32u}) {
        aes_key_schedule ks;
        // Fills the schedule with a nonzero pattern first. Shorter keys need fewer round keys, so
        // the wipe has to clear the whole array and not just the part that rounds would suggest.
        memset(&ks, 0x5A, sizeof ks);
        set_key(&ks, seq_key(key_bytes), true);
        aes_wipe_key(&ks);
        // 480 bytes are 30 round keys of 16 bytes: 15 for each direction, as many as the 14 rounds
        // of a 256-bit key need.
        bytes zero(480, 0);
        EXPECT_EQ(memcmp(ks.round_keys, zero.data(), 480), 0) << t.name();
        // The round count must survive the wipe; only key material is cleared. For a 24-byte key
        // it is still 12 afterwards.
        EXPECT_EQ(ks.rounds, key_bytes / 4 + 6) << t.name();
    }
    // The tier's own wipe as well (the slot may hold the portable one).
    aes_key_schedule ks;
    set_key(&ks, seq_key(32), true);
    t.tier->aes_wipe_key(&ks);
    EXPECT_TRUE(std::all_of(ks.round_keys, ks.round_keys + 480, [](uint8_t b) { return b == 0; }))
        << t.name();
}

// Callers may hold one decryption schedule and use it both ways. Four blocks from each schedule
// must agree for each key size.
TARN_TEST_EACH_TIER(AesTiers, DecryptScheduleEncryptsLikeEncryptSchedule, aes_tiers(), t)
{
    force_aes guard(t.tier);
    for (uint32_t key_bytes : {16u, 24u, 32u}) {
        aes_key_schedule e, d;
        set_key(&e, seq_key(key_bytes), false);
        set_key(&d, seq_key(key_bytes), true);
        uint8_t in[64], a[64], b[64];
        for (int i = 0; i < 64; i++)
            in[i] = uint8_t(i * 13);
        aes_encrypt_blocks(&e, in, a, 4);
        aes_encrypt_blocks(&d, in, b, 4);
        EXPECT_EQ(memcmp(a, b, 64), 0) << t.name();
    }
}

TEST(AesAesni, DecryptionRoundKeysFollowTheEquivalentInverseCipher)
{
    // The kernel is called directly and not through a slot, so nothing else keeps it off a
    // processor without these instructions, where it would stop with an illegal instruction.
    if (!tarn_test::machine_has(CPU_AESNI) || !tarn_test::machine_has(CPU_SSSE3))
        GTEST_SKIP() << "aesni: not supported by this processor";
    aes_key_schedule ks;
    memset(&ks, 0, sizeof ks);
    aes192_set_decrypt_key_aesni(&ks, seq_key(24).data());
    // Decryption keys begin at entry 15 of the array. With 12 rounds the first equals encryption
    // key 12 and the last, at 15 + 12 = 27, equals key 0. These two can be compared directly
    // because the equivalent inverse cipher leaves the outer keys without InvMixColumns.
    EXPECT_EQ(memcmp(ks.round_keys + 16 * 15, ks.round_keys + 16 * 12, 16), 0);  // dk[0] = rk[Nr]
    EXPECT_EQ(memcmp(ks.round_keys + 16 * 27, ks.round_keys, 16), 0);            // dk[Nr] = rk[0]
    // Round key 1 of the FIPS 197 A.2 expansion of 000102..17.
    EXPECT_EQ(hex(ks.round_keys + 16, 16), "1011121314151617" "5846f2f95c43f4fe");
}

// ---- n = 0 and selection ----

TARN_TEST_EACH_TIER(AesTiers, ZeroBlocksChangeNothing, aes_tiers(), t)
{
    force_aes guard(t.tier);
    aes_ofb_context ofb;
    aes128_ofb_init(&ofb, seq_key(16).data(), seq_key(16).data());
    // A zero-length request still drops leftover keystream, so 9 becomes 0, while the output and
    // the feedback block must stay as they were.
    ofb.keystream_left = 9;
    uint8_t out[16] = {0x77};
    aes_ofb_keystream_blocks(&ofb, out, 0);
    EXPECT_EQ(ofb.keystream_left, 0u) << t.name();
    EXPECT_EQ(out[0], 0x77);
    EXPECT_EQ(hex(ofb.feedback, 16), hex(seq_key(16)));
}

TEST(AesSelect, ChoiceTable)
{
    // Per row: the tier of the single-block operations, then the tier whose
    // block-list, counter and GCM functions the slots get.
    struct row {
        const char* what;
        cpu_info ci;
        const aes_tier* base;
        const aes_tier* bulk;
        const aes_tier* ctr;
        aes_gcm_blocks_fn* gcm;
    };
    const aes_tier *g = &aes_tier_generic, *s2 = &aes_tier_sse2, *s3 = &aes_tier_ssse3,
                   *a = &aes_tier_aesni, *v = &aes_tier_vaes, *w = &aes_tier_avx512,
                   *alt = &aes_tier_avx512_alt;
    // The defaults describe an Intel processor of family 6, model 0x9E, so a row names vendor and
    // model only when the choice should depend on them.
    const auto cpu = [](std::initializer_list<cpu_feature> f, const char* vendor = "GenuineIntel",
                        uint32_t family = 6, uint32_t model = 0x9E) { return fake_cpu(f, vendor, family, model); };
    cpu_info no_os_avx = cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX, CPU_AVX2, CPU_VAES,
                              CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512BW});
    // The feature bits stay set while the OS-enabled state is cleared. Selection has to look at
    // both, since running AVX code without OS support for its registers faults.
    no_os_avx.xcr0 = 0;
    const row rows[] = {
        {"nothing", cpu({}), g, g, g, aes_gcm_encrypt_blocks_generic},
        {"SSE2 only", cpu({CPU_SSE2}), s2, s2, s2, aes_gcm_encrypt_blocks_generic},
        {"SSSE3 without AES-NI", cpu({CPU_SSE2, CPU_SSSE3}), s3, s3, s3, aes_gcm_encrypt_blocks_generic},
        {"SSSE3 and PCLMULQDQ without AES-NI", cpu({CPU_SSE2, CPU_SSSE3, CPU_PCLMUL}), s3, s3, s3,
         aes_gcm_encrypt_blocks_generic},
        {"AES-NI without SSSE3", cpu({CPU_SSE2, CPU_AESNI, CPU_PCLMUL, CPU_VAES, CPU_AVX2}), s2, s2, s2,
         aes_gcm_encrypt_blocks_generic},
        {"AES-NI without SSSE3 or SSE2", cpu({CPU_AESNI}), g, g, g, aes_gcm_encrypt_blocks_generic},
        {"AES-NI and SSSE3 without PCLMULQDQ", cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI}), a, a, a,
         aes_gcm_encrypt_blocks_generic},
        {"AES-NI and PCLMULQDQ", cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL}), a, a, a,
         aes_gcm_encrypt_blocks_aesni},
        {"VAES and AVX2 without VPCLMULQDQ", cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX2, CPU_VAES}),
         a, v, v, aes_gcm_encrypt_blocks_aesni},
        {"VAES, VPCLMULQDQ and AVX2", cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX2, CPU_VAES, CPU_VPCLMUL}),
         a, v, v, aes_gcm_encrypt_blocks_vaes},
        {"VAES without AVX2", cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX, CPU_VAES, CPU_VPCLMUL}),
         a, a, a, aes_gcm_encrypt_blocks_aesni},
        {"VAES and AVX-512 without the OS's AVX state", no_os_avx, a, a, a, aes_gcm_encrypt_blocks_aesni},
        {"AVX-512F without AVX-512BW",
         cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX2, CPU_VAES, CPU_VPCLMUL, CPU_AVX512F}), a, w, v,
         aes_gcm_encrypt_blocks_vaes},
        {"AVX-512F/BW, Intel family 6 model 0x9E (no stitched 512-bit GCM in the tier order)",
         cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX2, CPU_VAES, CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512BW}),
         a, w, w, aes_gcm_encrypt_blocks_vaes},
        {"AVX-512F/BW, Intel family 6 model 0x8F (stitched 512-bit GCM in the tier order)",
         cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX2, CPU_VAES, CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512BW},
             "GenuineIntel", 6, 0x8F),
         a, w, w, aes_gcm_encrypt_blocks_avx512},
        {"Intel family 6 model 0x8F without AVX-512BW",
         cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX2, CPU_VAES, CPU_VPCLMUL, CPU_AVX512F},
             "GenuineIntel", 6, 0x8F),
         a, w, v, aes_gcm_encrypt_blocks_vaes},
        {"Intel family 6 model 0x8F without VPCLMULQDQ",
         cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX2, CPU_VAES, CPU_AVX512F, CPU_AVX512BW},
             "GenuineIntel", 6, 0x8F),
         a, w, w, aes_gcm_encrypt_blocks_aesni},
        {"Intel family 6 model 0x8F, AVX-512F/BW and VAES without AVX2",
         cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512BW},
             "GenuineIntel", 6, 0x8F),
         a, a, a, aes_gcm_encrypt_blocks_vaes},
        {"AVX-512F/BW without PCLMULQDQ",
         cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_AVX2, CPU_VAES, CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512BW}), a, w, w,
         aes_gcm_encrypt_blocks_generic},
        {"AVX-512F/BW, AMD family 0x19 (tuning class 4)",
         cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX2, CPU_VAES, CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512BW},
             "AuthenticAMD", 0x19, 0x11),
         a, w, alt, aes_gcm_encrypt_blocks_vaes},
        {"AVX-512F/BW, AMD family 0x1A model 2 (no tuning class, stitched 512-bit GCM in the tier order)",
         cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX2, CPU_VAES, CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512BW},
             "AuthenticAMD", 0x1A, 0x02),
         a, w, w, aes_gcm_encrypt_blocks_avx512},
        // The kinds measured, and Rocket Lake, whose model number the Xeon
        // guest reports: without AVX512-FP16 it keeps the composed GCM.
        {"Zen 5", tarn_test::zen5_cpu(), a, w, w, aes_gcm_encrypt_blocks_avx512},
        {"Sapphire Rapids class guest, model 0xA7", tarn_test::sapphire_rapids_cpu(), a, w, w,
         aes_gcm_encrypt_blocks_avx512},
        {"Sapphire Rapids, model 0x8F", tarn_test::sapphire_rapids_cpu(0x8F), a, w, w,
         aes_gcm_encrypt_blocks_avx512},
        {"Rocket Lake", tarn_test::rocket_lake_cpu(), a, w, w, aes_gcm_encrypt_blocks_vaes},
        // Where 512-bit work costs clock: the 256-bit kernels at every size.
        {"Ice Lake, model 0x6A", tarn_test::ice_lake_sp_cpu(), a, v, v, aes_gcm_encrypt_blocks_vaes},
        {"Tiger Lake, model 0x8C", tarn_test::avx512_cpu("GenuineIntel", 6, 0x8C), a, v, v,
         aes_gcm_encrypt_blocks_vaes},
        {"Skylake-SP, model 0x55 (no VAES)", tarn_test::skylake_sp_cpu(), a, a, a, aes_gcm_encrypt_blocks_aesni},
        {"AVX-512F only, AMD family 0x19: no masked kernels without AVX-512BW",
         cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_AVX2, CPU_VAES, CPU_VPCLMUL, CPU_AVX512F},
             "AuthenticAMD", 0x19, 0x11),
         a, w, v, aes_gcm_encrypt_blocks_vaes},
        {"AVX-512F/BW and VAES without AVX2",
         cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512BW}), a, a, a,
         aes_gcm_encrypt_blocks_vaes},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The choice is computed from the made-up processor description and returned by value.
        // Only pointers are compared and no kernel runs, so rows for features this machine lacks
        // can be tested on it.
        const aes_tier t = aes_choose(r.ci);
        EXPECT_EQ(t.aes_encrypt_block, r.base->aes_encrypt_block);
        EXPECT_EQ(t.aes_ccm_encrypt_blocks, r.base->aes_ccm_encrypt_blocks);
        EXPECT_EQ(t.aes128_set_encrypt_key, r.base->aes128_set_encrypt_key);
        EXPECT_EQ(t.aes_encrypt_blocks, r.bulk->aes_encrypt_blocks);
        EXPECT_EQ(t.aes_decrypt_blocks, r.bulk->aes_decrypt_blocks);
        EXPECT_EQ(t.aes_encrypt_xor_blocks, r.bulk->aes_encrypt_xor_blocks);
        EXPECT_EQ(t.aes_decrypt_xor_blocks, r.bulk->aes_decrypt_xor_blocks);
        EXPECT_EQ(t.aes_cbc_decrypt_blocks, r.bulk->aes_cbc_decrypt_blocks);
        EXPECT_EQ(t.aes_ctr_xor_blocks, r.ctr->aes_ctr_xor_blocks);
        EXPECT_EQ(t.aes_ctr_ctx_xor_blocks, r.ctr->aes_ctr_ctx_xor_blocks);
        EXPECT_EQ(t.aes_ctr_ctx_keystream_blocks, r.ctr->aes_ctr_ctx_keystream_blocks);
        EXPECT_EQ(t.aes_gcm_encrypt_blocks, r.gcm);
        // Each GCM slot pairs with its own direction.
        const aes_tier* gcm_tiers[] = {g, a, v, w};
        for (const aes_tier* gt : gcm_tiers) {
            if (gt->aes_gcm_encrypt_blocks == r.gcm) {
                EXPECT_EQ(t.aes_gcm_decrypt_blocks, gt->aes_gcm_decrypt_blocks);
            }
        }
    }
}

// What each processor kind gets is a row of the tier table, so the tests
// over that table run it.
TEST(AesSelect, EveryKindRunsATierOfTheTable)
{
    // The processor descriptions are built in code, so the test covers these kinds on any machine.
    const struct {
        const char* what;
        cpu_info ci;
    } kinds[] = {
        {"Zen 5", tarn_test::zen5_cpu()},
        {"Zen 4", tarn_test::avx512_cpu("AuthenticAMD", 0x19, 0x61)},
        {"Rocket Lake", tarn_test::rocket_lake_cpu()},
        {"Ice Lake server", tarn_test::avx512_cpu("GenuineIntel", 6, 0x6A)},
        {"Sapphire Rapids class guest, model 0xA7", tarn_test::sapphire_rapids_cpu()},
        {"Sapphire Rapids, model 0x8F", tarn_test::sapphire_rapids_cpu(0x8F)},
    };
    for (const auto& k : kinds) {
        const aes_tier t = aes_choose(k.ci);
        // Stays null until a table row matches in each slot. A choice that mixes tiers is fine as
        // long as that exact mix is a row; otherwise the combination would ship without the tests
        // that run over the table.
        const char* found = nullptr;
        for (const auto& row : tarn_test::aes_tiers()) {
            bool same = true;
// Expands once per operation in the AES_OPERATIONS list, so an operation added there is compared
// without a change here. One differing slot makes the row fail to match.
#define AES_SAME_SLOT(op, type) same = same && row.tier->op == t.op;
            AES_OPERATIONS(AES_SAME_SLOT)
#undef AES_SAME_SLOT
            if (same)
                found = row.name();
        }
        EXPECT_NE(found, nullptr) << k.what;
    }
}

TEST(AesSelect, SelectionFillsEverySlotFromOneChoice)
{
    // Puts the portable functions in the slots first. If selection then skipped a slot, the old
    // pointer would remain and differ from the chosen one on a machine with a faster tier.
    force_aes guard(&aes_tier_generic);
    aes_select_backend();
    const aes_tier t = aes_choose(*cpu_info_get());
    std::cout << "this processor: " << t.name << "\n";
// Pastes the operation's name into its slot's name, so each entry of the list needs a slot called
// after it with _slot at the end.
#define AES_CHECK_SLOT(op, type) EXPECT_EQ(op##_slot.get(), t.op) << #op;
    AES_OPERATIONS(AES_CHECK_SLOT)
#undef AES_CHECK_SLOT
}

// The entry points only forward to their slot.
int spy_calls = 0;
// Stands in for a block function, so its signature must fit aes_block_fn. The marker byte shows
// that the caller's output pointer arrived, and the counter shows how often the call was made.
void spy_encrypt_block(const aes_key_schedule*, const uint8_t*, uint8_t* out) noexcept
{
    spy_calls++;
    out[0] = 0x42;
}

TEST(AesSelect, EntryPointsGoThroughTheirSlots)
{
    // Replaces one slot while o is in scope. The entry point reads the slot when called, so the
    // call below must reach the spy exactly once.
    tarn_test::slot_override<aes_block_fn> o(aes_encrypt_block_slot, spy_encrypt_block);
    // A zeroed schedule is enough, as the spy ignores the key and the input.
    aes_key_schedule ks{};
    uint8_t in[16] = {0}, out[16] = {0};
    aes_encrypt_block(&ks, in, out);
    EXPECT_EQ(spy_calls, 1);
    EXPECT_EQ(out[0], 0x42);
}

}  // namespace
