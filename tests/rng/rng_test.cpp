#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/cipher/chacha20.h"
#include "crypto/cipher/internal.h"
#include "crypto/runtime/bytes.h"
#include "tests/cipher/chacha20_tables.h"
#include "crypto/hash/blake2.h"
#include "crypto/rng/internal.h"
#include "tests/rng/support.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <errno.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using rng_test::fake;
using rng_test::scoped_sources;
using rng_test::seeded;
using tarn_test::hex;

namespace {


void put64(blake2b_context* s, uint64_t v) { blake2b_update(s, &v, 8); }

// The generator's steps for the filling under test, written out from BLAKE2b
// and ChaCha20 or AES-128-CTR for the fake sources: seed, key mix, rekey.
struct model {
    bool aes = rng_test::aes_filling();
    chacha20_context c;
    aes_ctr_context a;

    void mix(uint8_t m[48])
    {
        if (aes) {
            // m[0..16) ^= keystream is the new key; the buffer drops.
            aes_ctr_crypt(&a, m, m, 16);
            aes128_set_encrypt_key(&a.schedule, m);
            a.keystream_left = 0;
            return;
        }
        chacha20_xor_inplace(&c, m, 48);
        c.available = 0;
        for (int i = 0; i < 12; i++)
            c.state[i] = load_le32(m + 4 * i);
    }
    void rekey()
    {
        if (aes) {
            // Two blocks: the key, then the nonce half of the counter.
            uint8_t b[32];
            aes_ctr_ctx_keystream_blocks(&a, b, 2);
            aes128_set_encrypt_key(&a.schedule, b);
            memcpy(a.counter.high, b + 16, 8);
            return;
        }
        uint8_t b[64];
        chacha20_generate_block(&c, b);
        for (int i = 0; i < 14; i++)
            c.state[i] = load_le32(b + 4 * i);
    }
    std::vector<uint8_t> generate(uint32_t len)
    {
        std::vector<uint8_t> out(len);
        uint32_t bs = aes ? 16 : 64;
        uint8_t t[64];
        if (aes) {
            aes_ctr_ctx_keystream_blocks(&a, out.data(), len / bs);
            if (len % bs)
                aes_ctr_next_block(&a, t);
        } else {
            chacha20_generate(&c, out.data(), len / bs);
            if (len % bs)
                chacha20_generate_block(&c, t);
        }
        memcpy(out.data() + len / bs * bs, t, len % bs);
        rekey();
        return out;
    }

    // Seeding: the first 128 bytes of the fake system stream; the process
    // state hashed under a key of the fake stack address and the pid.
    explicit model(uint64_t pid)
    {
        uint8_t pool[128], s[92];
        for (int i = 0; i < 128; i++)
            pool[i] = uint8_t(i);
        blake2b512_digest(s, pool, sizeof pool);
        uint8_t key[16];
        uint64_t addr = 0x7ffd12345670;
        memcpy(key, &addr, 8);
        memcpy(key + 8, &pid, 8);
        blake2b_context h;
        blake2b224_mac_init(&h, key, 16);
        blake2b_update(&h, "runtime", 7);
        blake2b_update(&h, "memory", 6);
        blake2b_update(&h, cpu_info_raw(), cpu_info_raw_size());
        blake2b_update(&h, "eth0", 4);
        blake2b_update(&h, "times", 5);
        put64(&h, 1000000000);
        put64(&h, 111);
        put64(&h, 222);
        blake2b224_final(s + 64, &h);

        uint8_t m[48];
        memcpy(m, s + 40, 48);
        if (aes) {
            // Key S[0..16), nonce S[32..40), key mix S[40..56); the unused
            // S[16..32) and S[56..92) folded into the mix in turn.
            int k = 0;
            for (int i = 16; i < 32; i++, k++)
                m[k % 16] ^= s[i];
            for (int i = 56; i < 92; i++, k++)
                m[k % 16] ^= s[i];
            aes128_ctr_64_init(&a, s, s + 32);
        } else {
            for (int i = 0; i < 4; i++)
                m[i] ^= s[88 + i];  // the four seed bytes beyond the key mix
            chacha20_256_64_set_key(&c, s, s + 32);
        }
        mix(m);
        rekey();
    }
};

}  // namespace

TEST(RngContext, MatchesRecomputation)
{
    scoped_sources src;
    rng_context a = seeded(), b;
    rng_test::reset();
    b = seeded();
    model m(4242);

    uint8_t out_a[100], out_b[100];
    rng_ctx_bytes(&a, out_a, 100);
    rng_ctx_bytes(&b, out_b, 100);
    EXPECT_EQ(hex(out_a, 100), hex(out_b, 100));
    std::vector<uint8_t> buffer = m.generate(4096);
    EXPECT_EQ(hex(out_a, 100), hex(buffer.data(), 100));
    EXPECT_EQ(a.available, 3996u);

    // Unbuffered: 15 blocks and a 40-byte tail, then the rekey.
    std::vector<uint8_t> got(1000);
    rng_ctx_generate(&a, got.data(), 1000);
    EXPECT_EQ(hex(got), hex(m.generate(1000)));

    // Additional input: 48 buffered bytes key a BLAKE2b-384 over the timing
    // values and the data; the digest goes through the key mix.
    rng_ctx_bytes_with_data(&a, got.data(), 200, "jti", 3);
    blake2b_context h;
    blake2b384_mac_init(&h, buffer.data() + 100, 48);
    put64(&h, 0x7ffd12345670);
    put64(&h, 111);
    put64(&h, 222);
    blake2b_update(&h, "jti", 3);
    uint8_t d[48];
    blake2b384_final(d, &h);
    m.mix(d);
    got.resize(200);
    EXPECT_EQ(hex(got), hex(m.generate(200)));
    EXPECT_EQ(a.available, 4096u - 148);
}

TEST(RngContext, SeedLayout)
{
    scoped_sources src;
    rng_context ctx = seeded(0x1234567890);
    EXPECT_EQ(ctx.pid[0], 0x34567890u);
    EXPECT_EQ(ctx.pid[1], 0x12u);
    EXPECT_EQ(ctx.available, 0u);
    EXPECT_EQ(ctx.blocks_left, rng_test::aes_filling() ? 0x40000u : 0x8000u);
    EXPECT_EQ(rng_ctx_size(), 4704u);
    model m(0x1234567890);
    if (m.aes) {
        // Schedule, round count and counter as the model has them.
        auto* a = reinterpret_cast<aes_ctr_context*>(ctx.cipher);
        // The same AES-128 key: the schedules encrypt alike.
        EXPECT_EQ(a->schedule.rounds, 10u);
        uint8_t probe[16] = {1, 2, 3}, ea[16], em[16];
        aes_encrypt_block(&a->schedule, probe, ea);
        aes_encrypt_block(&m.a.schedule, probe, em);
        EXPECT_EQ(hex(ea, 16), hex(em, 16));
        EXPECT_EQ(memcmp(&a->counter, &m.a.counter, 16), 0);
        EXPECT_EQ(a->keystream_left, 0u);
        return;
    }
    auto* c = reinterpret_cast<chacha20_context*>(ctx.cipher);
    // The nonce words stay S[32..40); the rest comes from the keystream.
    EXPECT_EQ(memcmp(c->state, m.c.state, 64), 0);
    EXPECT_NE(c->state[0], 0x61707865u);
}

// Every process fact reaches the output, and so does RDRAND output.
TEST(RngContext, ProcessStateReachesKey)
{
    scoped_sources src;
    rng_context a = seeded();
    rng_test::reset();
    fake.network = "eth1";
    rng_context b = seeded();
    rng_test::reset();
    fake.cpu_bytes = 8;
    rng_context c = seeded();
    uint8_t x[32], y[32], z[32];
    rng_ctx_generate(&a, x, 32);
    rng_ctx_generate(&b, y, 32);
    rng_ctx_generate(&c, z, 32);
    EXPECT_NE(hex(x, 32), hex(y, 32));
    EXPECT_NE(hex(x, 32), hex(z, 32));
}

TEST(RngContext, SeedingNeedsSystemEntropy)
{
    scoped_sources src;
    fake.os_fail_after = 0;
    rng_context ctx;
    memset(&ctx, 0xAB, sizeof ctx);
    errno = 0;
    EXPECT_EQ(rng_ctx_seed(&ctx, 7), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(ctx.pid[0], 0u);
    EXPECT_EQ(ctx.available, 0u);

    // The global generator reports the failure and writes nothing.
    uint8_t out[16] = {};
    errno = 0;
    EXPECT_EQ(rng_bytes(out, sizeof out), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(hex(out, 16), std::string(32, '0'));
    EXPECT_EQ(rng_system_bytes_with_data(out, 16, "x", 1), 0u);
    EXPECT_EQ(rng_u32(), 0u);
    EXPECT_EQ(rng_ctx_init(&ctx), 0);

    // RDRAND alone, enough of it, serves.
    fake.cpu_bytes = 128;
    EXPECT_EQ(rng_ctx_seed(&ctx, 7), 1);
    fake.cpu_bytes = 31;
    EXPECT_EQ(rng_ctx_seed(&ctx, 7), 0);
    // Once the system service works again, so does the global generator.
    rng_test::reset();
    EXPECT_EQ(rng_bytes(out, sizeof out), 1);
}

TEST(RngContext, GenerateAndBufferEdges)
{
    scoped_sources src;
    rng_context a = seeded(), b = a;
    uint8_t x[64], y[64];

    // len 0 still rekeys; the callback with len 0 does nothing.
    rng_ctx_generate(&a, x, 0);
    rng_ctx_generate(&a, x, 64);
    rng_ctx_generate(&b, y, 64);
    EXPECT_NE(hex(x, 64), hex(y, 64));
    b = a;
    rng_ctx_generate_cb(&a, x, 0);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);

    std::vector<uint8_t> big(700);
    a.available = 0;
    rng_ctx_bytes(&a, big.data(), 511);
    EXPECT_EQ(a.available, 4096u - 511);
    a.available = 600;
    rng_ctx_bytes(&a, big.data(), 512);
    EXPECT_EQ(a.available, 88u);
    a.available = 100;
    rng_ctx_bytes(&a, big.data(), 512);
    EXPECT_EQ(a.available, 100u);
    // Taking exactly what is left refills at once.
    rng_ctx_bytes(&a, big.data(), 100);
    EXPECT_EQ(a.available, 4096u);
}

namespace {

// True when some 16-byte run of out occurs anywhere in the context.
bool holds_run_of(const rng_context& c, const std::vector<uint8_t>& out)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&c);
    for (size_t i = 0; i + 16 <= out.size(); i++)
        if (memmem(p, sizeof c, out.data() + i, 16))
            return true;
    return false;
}

}  // namespace

// A buffered read wipes what it serves: every byte before the unserved ones
// is zero after each draw, and no run of the drawn bytes stays anywhere in
// the generator. Draws from a fresh buffer, across a refill, ending exactly
// at a refill, of integer values and of additional input's buffered key.
TEST(RngContext, ServedBytesAreWiped)
{
    scoped_sources src;
    struct {
        const char* what;
        uint32_t before;  // bytes drawn first, through the buffer
        uint32_t len;     // bytes through rng_ctx_bytes; 0: the row's own draw
        void (*draw)(rng_context*, std::vector<uint8_t>*);
    } rows[] = {
        {"one byte", 0, 1, nullptr},
        {"100 bytes", 0, 100, nullptr},
        {"511 bytes", 0, 511, nullptr},
        {"second draw", 100, 200, nullptr},
        {"across a refill", 4086, 50, nullptr},
        {"up to a refill", 4032, 64, nullptr},
        {"u64 values", 0, 0,
         [](rng_context* c, std::vector<uint8_t>* out) {
             for (int i = 0; i < 4; i++) {
                 uint64_t v = rng_ctx_u64(c);
                 out->insert(out->end(), reinterpret_cast<uint8_t*>(&v),
                             reinterpret_cast<uint8_t*>(&v) + 8);
             }
         }},
        {"additional input", 0, 0,
         [](rng_context* c, std::vector<uint8_t>*) { rng_ctx_add_input(c, nullptr, 0); }},
    };
    for (const auto& row : rows) {
        rng_context c = seeded();
        uint8_t skip[500];
        for (uint32_t left = row.before; left > 0;) {
            const uint32_t n = left < sizeof skip ? left : uint32_t(sizeof skip);
            rng_ctx_bytes(&c, skip, n);
            left -= n;
        }
        std::vector<uint8_t> out(row.len);
        if (row.draw)
            row.draw(&c, &out);
        else
            rng_ctx_bytes(&c, out.data(), row.len);
        const uint32_t served = sizeof c.buffer - c.available;
        EXPECT_TRUE(std::all_of(c.buffer, c.buffer + served, [](uint8_t b) { return b == 0; }))
            << row.what;
        EXPECT_FALSE(holds_run_of(c, out)) << row.what;
    }

    // Seeding again drops the unserved bytes, and wipes them.
    rng_context c = seeded();
    uint8_t one;
    rng_ctx_bytes(&c, &one, 1);
    ASSERT_EQ(rng_ctx_seed(&c, 4242), 1);
    EXPECT_EQ(c.available, 0u);
    EXPECT_TRUE(std::all_of(c.buffer, c.buffer + sizeof c.buffer, [](uint8_t b) { return b == 0; }));
}

// Buffered small reads, a bulk read past the buffer, and a budget reseed
// inside a request, from a fresh context on the tier in force.
static std::string draw_sequence()
{
    rng_test::reset();
    rng_context c = seeded();
    c.blocks_left = 20;
    std::vector<uint8_t> out(100 + 3000 + 5000);
    rng_ctx_bytes(&c, out.data(), 100);
    rng_ctx_bytes(&c, out.data() + 100, 3000);
    rng_ctx_generate(&c, out.data() + 3100, 5000);
    return hex(out);
}

namespace {

// A tier of this build's filling: every AES tier for the AES filling, every
// ChaCha20 table for the ChaCha20 one (the filling is fixed per test
// executable, so the other cipher's tiers are not this build's to test).
struct filling_tier {
    std::string name;
    const aes_tier* aes;
    const chacha20_kernel_row* chacha;
    std::vector<cpu_feature> needs;
};

const std::vector<filling_tier>& filling_tiers()
{
    static const std::vector<filling_tier> rows = [] {
        std::vector<filling_tier> v;
        if (rng_test::aes_filling()) {
            for (const auto& t : tarn_test::aes_tiers())
                v.push_back({t.name(), t.tier, nullptr, t.needs});
        } else {
            v.push_back({"scalar", nullptr, chacha20_scalar_table, {}});
            for (const tarn_test::chacha20_table& t : tarn_test::chacha20_simd_tables)
                v.push_back({t.name, nullptr, t.rows, std::vector<cpu_feature>(t.needs)});
        }
        return v;
    }();
    return rows;
}

std::string draw(const filling_tier& t)
{
    if (t.aes) {
        tarn_test::force_aes force(t.aes);
        return draw_sequence();
    }
    tarn_test::slot_override force(chacha20_table_slot, t.chacha);
    return draw_sequence();
}

}  // namespace

// The generator's keystream comes from the tier in use: the ChaCha20 table
// chosen for this processor on first use, or the AES tier; the same bytes
// on every one as on the portable one.
TARN_TEST_EACH_TIER(RngContext, SameOutputOnEveryKernelTable, filling_tiers(), t)
{
    scoped_sources src;
    if (!rng_test::aes_filling()) {
        tarn_test::slot_override<const chacha20_kernel_row> unchosen(chacha20_table_slot, nullptr);
        seeded();
        EXPECT_EQ(chacha20_table_slot.get(), chacha20_choose(*cpu_info_get()));
        EXPECT_NE(chacha20_table_slot.get(), chacha20_scalar_table);
    }
    const std::string want = draw(filling_tiers().front());
    EXPECT_EQ(want, draw(t));
}

// A request that spends the block budget reseeds in its middle and goes on.
TEST(RngContext, BudgetReseed)
{
    scoped_sources src;
    const uint32_t bs = rng_test::filling()->block_size;
    rng_context a = seeded(), b = a;
    a.blocks_left = 3;
    b.blocks_left = 1000;
    // Ten blocks and a tail: three blocks, a reseed, then seven and the tail.
    std::vector<uint8_t> x(10 * bs + 5, 0xEE), y(10 * bs + 5, 0xEE);
    rng_ctx_generate(&a, x.data(), uint32_t(x.size()));
    rng_ctx_generate(&b, y.data(), uint32_t(y.size()));
    EXPECT_EQ(a.blocks_left, rng_test::filling()->rekey_interval - 8);
    EXPECT_EQ(hex(x.data(), 3 * bs), hex(y.data(), 3 * bs));
    EXPECT_NE(hex(x.data() + 3 * bs, bs), hex(y.data() + 3 * bs, bs));
}

// A 16-byte-block filling (the shape of the AES one, whose cipher lands
// later) through a stand-in block cipher: the process-state digest reaches the
// key here too, and the block budget counts 16-byte blocks.
namespace {

struct toy_ctr {
    uint8_t key[16];
    uint8_t counter[16];  // nonce, then a 64-bit big-endian block counter
    uint8_t ks[16];
    uint32_t buffered;
};
toy_ctr* toy(void* p) { return static_cast<toy_ctr*>(p); }

void toy_block(toy_ctr* c, uint8_t out[16])
{
    blake2b128_mac(out, c->key, 16, c->counter, 16);
    for (int i = 15; i >= 0 && ++c->counter[i] == 0; i--) {
    }
}
void toy_seed_key(void* p, const uint8_t* key, const uint8_t nonce[8]) noexcept
{
    memcpy(toy(p)->key, key, 16);
    memcpy(toy(p)->counter, nonce, 8);
    memset(toy(p)->counter + 8, 0, 8);
    toy(p)->buffered = 0;
}
void toy_next_block(void* p, uint8_t* out) noexcept { toy_block(toy(p), out); }
void toy_next_blocks(void* p, uint8_t* out, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; i++)
        toy_block(toy(p), out + 16 * i);
}
void toy_crypt(void* p, const uint8_t* in, uint8_t* out, uint32_t len) noexcept
{
    toy_ctr* c = toy(p);
    for (uint32_t i = 0; i < len; i++) {
        if (c->buffered == 0) {
            toy_block(c, c->ks);
            c->buffered = 16;
        }
        out[i] = in[i] ^ c->ks[16 - c->buffered--];
    }
}
void toy_wipe(void* p) noexcept { memset(toy(p)->key, 0, 16); }
// As the AES filling: m[0..16) ^= keystream becomes the key; the buffer drops.
void toy_mix_key(rng_context* ctx, uint8_t m[48]) noexcept
{
    toy_crypt(ctx->cipher, m, m, 16);
    memcpy(toy(ctx->cipher)->key, m, 16);
    toy(ctx->cipher)->buffered = 0;
}
// Two keystream blocks: a new key and a new nonce half of the counter block.
void toy_rekey(rng_context* ctx) noexcept
{
    uint8_t b[32];
    toy_next_blocks(ctx->cipher, b, 2);
    memcpy(toy(ctx->cipher)->key, b, 16);
    memcpy(toy(ctx->cipher)->counter, b + 16, 8);
}

const rng_cipher_ops toy_ops = {
    0x40000, 16, 16, 16, toy_mix_key, toy_rekey,
    toy_wipe, toy_crypt, toy_next_blocks, toy_next_block, toy_seed_key,
};

}  // namespace

TEST(RngContext, SixteenByteFillingUsesWholeSeed)
{
    scoped_sources src(&rng_test::fake_sources, &toy_ops);
    rng_context a = seeded();
    rng_test::reset();
    fake.network = "eth1";
    rng_context b = seeded();
    rng_test::reset();
    rng_context c = seeded();
    EXPECT_EQ(a.blocks_left, 0x40000u);
    std::vector<uint8_t> x(37), y(37), z(37);
    rng_ctx_generate(&a, x.data(), 37);
    rng_ctx_generate(&b, y.data(), 37);
    rng_ctx_generate(&c, z.data(), 37);
    EXPECT_NE(hex(x), hex(y));
    EXPECT_EQ(hex(x), hex(z));
    EXPECT_EQ(a.blocks_left, 0x40000u - 3);
}

// AES-128-CTR needs SSSE3 and AES-NI; ChaCha20 serves every other processor.
TEST(RngContext, CipherChoice)
{
    using tarn_test::fake_cpu;
    const cpu_info both = fake_cpu({CPU_SSE2, CPU_SSSE3, CPU_AESNI});
    const cpu_info no_ssse3 = fake_cpu({CPU_SSE2, CPU_AESNI});
    const cpu_info no_aes = fake_cpu({CPU_SSE2, CPU_SSSE3});
    EXPECT_EQ(rng_cipher_choose(both), &rng_aes_ops);
    EXPECT_EQ(rng_cipher_choose(no_ssse3), &rng_chacha20_ops);
    EXPECT_EQ(rng_cipher_choose(no_aes), &rng_chacha20_ops);
}

// Unforced, the generator on this machine takes the filling its processor
// calls for, and its output is that filling's keystream.
TEST(RngContext, ThisMachineChoosesItsFilling)
{
    // An unchosen slot is chosen for the process record, whatever class the
    // run's other slots follow.
    const bool aesni = cpu_has(*cpu_info_get(), CPU_SSSE3) && cpu_has(*cpu_info_get(), CPU_AESNI);
    tarn_test::slot_override<const rng_cipher_ops> unchosen(rng_cipher_slot, nullptr);
    EXPECT_EQ(rng_cipher_get(), aesni ? &rng_aes_ops : &rng_chacha20_ops);
    uint8_t x[32];
    ASSERT_EQ(rng_bytes(x, sizeof x), 1);
    if (aesni) {
        // The global generator's cipher is an AES-128 counter-mode context.
        EXPECT_EQ(reinterpret_cast<aes_ctr_context*>(rng_global.cipher)->schedule.rounds, 10u);
    }
    rng_reseed();
}

// ---------------------------------------------------------------------------
// The global generator
// ---------------------------------------------------------------------------

TEST(RngGlobal, SeedsOnceThenServesBuffer)
{
    scoped_sources src;
    uint8_t x[16];
    ASSERT_EQ(rng_bytes(x, 16), 1);
    EXPECT_EQ(rng_global.pid[0], 4242u);
    EXPECT_EQ(rng_global.available, 4096u - 16);
    int calls = fake.os_calls;
    uint32_t next = fake.os_next;
    ASSERT_EQ(rng_bytes(x, 0), 1);
    ASSERT_EQ(rng_bytes(x, 16), 1);
    EXPECT_EQ(fake.os_next, next);  // no second seeding
    EXPECT_EQ(fake.os_calls, calls);
    EXPECT_EQ(rng_global.available, 4096u - 32);

    // 600 bytes come from the buffer while it holds them; with 100 left
    // they bypass it.
    uint8_t big[600];
    ASSERT_EQ(rng_bytes(big, 600), 1);
    EXPECT_EQ(rng_global.available, 4096u - 632);
    rng_global.available = 100;
    ASSERT_EQ(rng_bytes(big, 600), 1);
    EXPECT_EQ(rng_global.available, 100u);

    // After rng_reseed the buffered bytes are not served.
    uint8_t buffered[16], y[16];
    memcpy(buffered, rng_global.buffer + 4096 - rng_global.available, 16);
    rng_reseed();
    EXPECT_EQ(rng_global.pid[0], 0u);
    ASSERT_EQ(rng_bytes(y, 16), 1);
    EXPECT_NE(hex(buffered, 16), hex(y, 16));
    EXPECT_GT(fake.os_next, next);

    // A new process id reseeds.
    next = fake.os_next;
    fake.pid = 5000;
    ASSERT_EQ(rng_bytes(y, 16), 1);
    EXPECT_EQ(rng_global.pid[0], 5000u);
    EXPECT_GT(fake.os_next, next);
}

TEST(RngGlobal, InputOnlyMixes)
{
    scoped_sources src;
    uint8_t x[16];
    ASSERT_EQ(rng_bytes(x, 16), 1);
    rng_context before = rng_global;
    ASSERT_EQ(rng_bytes_with_data(x, 0, "part", 4), 1);
    EXPECT_EQ(rng_global.available, before.available - 48);
    EXPECT_NE(memcmp(rng_global.cipher, before.cipher, 64), 0);
}

TEST(RngGlobal, ExplicitContextLeavesGlobalAlone)
{
    scoped_sources src;
    uint8_t x[16];
    ASSERT_EQ(rng_bytes(x, 16), 1);
    rng_context before = rng_global, ctx;
    ASSERT_EQ(rng_ctx_init(&ctx), 1);
    EXPECT_EQ(memcmp(&rng_global, &before, sizeof before), 0);
    EXPECT_EQ(ctx.pid[0], 4242u);
    EXPECT_EQ(ctx.available, 0u);
    uint8_t a[32], b[32];
    rng_ctx_bytes(&ctx, a, 32);
    ASSERT_EQ(rng_bytes(b, 32), 1);
    EXPECT_NE(hex(a, 32), hex(b, 32));
}

TEST(RngGlobal, SystemEntropyMode)
{
    scoped_sources src;
    uint8_t x[100], y[100];
    ASSERT_EQ(rng_bytes(x, 1), 1);
    rng_context before = rng_global;
    EXPECT_EQ(rng_system_bytes_with_data(x, 32, "k", 1), 32u);
    EXPECT_EQ(rng_system_bytes_with_data(y, 32, "k", 1), 32u);
    EXPECT_NE(hex(x, 32), hex(y, 32));
    EXPECT_EQ(memcmp(&rng_global, &before, sizeof before), 0);
    EXPECT_EQ(rng_system_bytes_with_input(x, 100, nullptr, 0), 100u);

    // The system read for the first chunk fails after a good seeding (two
    // pool reads): nothing produced. For the second chunk: 64 bytes.
    fake.os_calls = 0;
    fake.os_fail_after = 2;
    EXPECT_EQ(rng_system_bytes_with_data(x, 32, "k", 1), 0u);
    fake.os_calls = 0;
    fake.os_fail_after = 3;
    EXPECT_EQ(rng_system_bytes_with_data(x, 100, "k", 1), 64u);
}

TEST(RngGlobal, ExitWipe)
{
    scoped_sources src;
    uint8_t x[16];
    ASSERT_EQ(rng_bytes(x, 16), 1);
    rng_global_wipe_at_exit();
    rng_context zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&rng_global, &zero, sizeof zero), 0);
    EXPECT_TRUE(rng_global_initialised);
    ASSERT_EQ(rng_bytes(x, 16), 1);  // seeds afresh
    EXPECT_EQ(rng_global.pid[0], 4242u);
}

namespace {

// Set in a child before it exits: the executable's finaliser, which runs
// after every static destructor, reports whether the global generator is
// zero by then.
int exit_probe_fd = -1;

[[gnu::destructor]] void report_state_at_exit()
{
    if (exit_probe_fd < 0)
        return;
    rng_context zero;
    memset(&zero, 0, sizeof zero);
    char verdict = memcmp(&rng_global, &zero, sizeof zero) == 0 ? 'Z' : 'N';
    if (write(exit_probe_fd, &verdict, 1) != 1)
        _exit(2);
}

}  // namespace

// The exit wipe runs by itself when the process exits normally.
TEST(RngGlobal, WipedAtProcessExit)
{
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fd[0]);
        uint8_t x[16];
        bool drawn = rng_bytes(x, 16) == 1 && rng_global.pid[0] != 0;
        exit_probe_fd = fd[1];
        exit(drawn ? 0 : 1);
    }
    close(fd[1]);
    char verdict = 0;
    EXPECT_EQ(read(fd[0], &verdict, 1), 1);
    close(fd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(verdict, 'Z');
}

namespace {

// Bytes drawn in a child process through a pipe.
std::string child_bytes()
{
    int fd[2];
    EXPECT_EQ(pipe(fd), 0);
    pid_t child = fork();
    if (child == 0) {
        uint8_t x[32] = {};
        int ok = rng_bytes(x, 32);
        ssize_t n = write(fd[1], x, ok ? 32 : 0);
        _exit(n == 32 ? 0 : 1);
    }
    close(fd[1]);
    uint8_t x[32];
    ssize_t n = read(fd[0], x, 32);
    close(fd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(n, 32);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return hex(x, 32);
}

uint32_t constant_pid() noexcept { return 777; }

}  // namespace

TEST(RngGlobal, ForkedChildDiffers)
{
    uint8_t x[32];
    ASSERT_EQ(rng_bytes(x, 32), 1);
    std::string child = child_bytes();
    ASSERT_EQ(rng_bytes(x, 32), 1);
    EXPECT_NE(child, hex(x, 32));

    // A child that gets its parent's id back still reseeds.
    process_sources same_pid = *process_sources_system();
    same_pid.pid = constant_pid;
    scoped_sources src(&same_pid);
    ASSERT_EQ(rng_bytes(x, 32), 1);
    child = child_bytes();
    ASSERT_EQ(rng_bytes(x, 32), 1);
    EXPECT_NE(child, hex(x, 32));
}
