// The VAES and AVX-512 kernels called directly and through their slot
// functions, the alternative (masked) counter kernels, counters near 2^64,
// and the stitched GCM kernels and their adapters: every result equal to the
// portable tier's.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/guard_page.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string.h>
#include <vector>

using tarn_test::random_bytes;
using tarn_test::bytes;
using tarn_test::hex;
using tarn_test::machine_has;

namespace {

const std::vector<cpu_feature> needs_vaes = {CPU_AESNI, CPU_SSSE3, CPU_VAES, CPU_AVX2};
const std::vector<cpu_feature> needs_avx512f = {CPU_AESNI, CPU_SSSE3, CPU_VAES, CPU_AVX2, CPU_AVX512F};
const std::vector<cpu_feature> needs_avx512bw = {CPU_AESNI, CPU_SSSE3, CPU_VAES, CPU_AVX2, CPU_AVX512F,
                                                 CPU_AVX512BW};

bool runnable(const std::vector<cpu_feature>& needs)
{
    for (cpu_feature f : needs)
        if (!machine_has(f))
            return false;
    return true;
}

// ---- block operations ----

enum op_kind { ENCRYPT, DECRYPT, ENCRYPT_XOR, DECRYPT_XOR, CBC_DECRYPT, CTR_XOR, CTR_KEYSTREAM };

// Runs one operation: in and x are n blocks, state the chain or counter.
using run_fn = std::function<void(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                                  uint8_t* out, uint8_t state[16], uint32_t n)>;

run_fn of(op_kind k, aes_blocks_fn* f)
{
    (void)k;
    return [f](const aes_key_schedule* ks, const uint8_t* in, const uint8_t*, uint8_t* out, uint8_t*,
               uint32_t n) { f(ks, in, out, n); };
}
run_fn of(op_kind, aes_xor_blocks_fn* f)
{
    return [f](const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x, uint8_t* out, uint8_t*,
               uint32_t n) { f(ks, in, x, out, n); };
}
run_fn of(op_kind, aes_chain_blocks_fn* f)
{
    return [f](const aes_key_schedule* ks, const uint8_t* in, const uint8_t*, uint8_t* out, uint8_t* st,
               uint32_t n) { f(ks, st, in, out, n); };
}
run_fn of(op_kind, aes_ctr_xor_blocks_fn* f)
{
    return [f](const aes_key_schedule* ks, const uint8_t* in, const uint8_t*, uint8_t* out, uint8_t* st,
               uint32_t n) {
        aes_counter_block c;
        memcpy(&c, st, 16);
        f(ks, &c, in, out, n);
        memcpy(st, &c, 16);
    };
}
run_fn of(op_kind, aes_ctr_keystream_blocks_fn* f)
{
    return [f](const aes_key_schedule* ks, const uint8_t*, const uint8_t*, uint8_t* out, uint8_t* st,
               uint32_t n) {
        aes_counter_block c;
        memcpy(&c, st, 16);
        f(ks, &c, out, n);
        memcpy(st, &c, 16);
    };
}
// The context forms: the schedule copied into a context.
run_fn of(op_kind, aes_ctr_ctx_xor_blocks_fn* f)
{
    return [f](const aes_key_schedule* ks, const uint8_t* in, const uint8_t*, uint8_t* out, uint8_t* st,
               uint32_t n) {
        aes_ctr_context ctx;
        ctx.schedule = *ks;
        memcpy(&ctx.counter, st, 16);
        f(&ctx, in, out, n);
        memcpy(st, &ctx.counter, 16);
    };
}
run_fn of(op_kind, aes_ctr_ctx_keystream_blocks_fn* f)
{
    return [f](const aes_key_schedule* ks, const uint8_t*, const uint8_t*, uint8_t* out, uint8_t* st,
               uint32_t n) {
        aes_ctr_context ctx;
        ctx.schedule = *ks;
        memcpy(&ctx.counter, st, 16);
        f(&ctx, out, n);
        memcpy(st, &ctx.counter, 16);
    };
}

struct wide_op {
    std::string name;
    op_kind kind;
    run_fn run;
    std::vector<cpu_feature> needs;
};

#define WIDE(fn, kind, needs) wide_op{#fn, kind, of(kind, fn), needs}

// Every slot function and kernel of the two wide tiers.
const std::vector<wide_op>& wide_ops()
{
    static const std::vector<wide_op> ops = {
        WIDE(aes_encrypt_blocks_vaes, ENCRYPT, needs_vaes),
        WIDE(aes_encrypt_blocks_vaes_core, ENCRYPT, needs_vaes),
        WIDE(aes_decrypt_blocks_vaes, DECRYPT, needs_vaes),
        WIDE(aes_decrypt_blocks_vaes_core, DECRYPT, needs_vaes),
        WIDE(aes_encrypt_xor_blocks_vaes, ENCRYPT_XOR, needs_vaes),
        WIDE(aes_encrypt_xor_blocks_vaes_core, ENCRYPT_XOR, needs_vaes),
        WIDE(aes_decrypt_xor_blocks_vaes, DECRYPT_XOR, needs_vaes),
        WIDE(aes_decrypt_xor_blocks_vaes_core, DECRYPT_XOR, needs_vaes),
        WIDE(aes_cbc_decrypt_blocks_vaes, CBC_DECRYPT, needs_vaes),
        WIDE(aes_cbc_decrypt_blocks_vaes_core, CBC_DECRYPT, needs_vaes),
        WIDE(aes_ctr_xor_blocks_vaes, CTR_XOR, needs_vaes),
        WIDE(aes_ctr_xor_blocks_vaes_core, CTR_XOR, needs_vaes),
        WIDE(aes_ctr_ctx_xor_blocks_vaes, CTR_XOR, needs_vaes),
        WIDE(aes_ctr_ctx_keystream_blocks_vaes, CTR_KEYSTREAM, needs_vaes),
        WIDE(aes_ctr_keystream_blocks_vaes_core, CTR_KEYSTREAM, needs_vaes),
        WIDE(aes_encrypt_blocks_avx512, ENCRYPT, needs_avx512f),
        WIDE(aes_encrypt_blocks_avx512_core, ENCRYPT, needs_avx512f),
        WIDE(aes_decrypt_blocks_avx512, DECRYPT, needs_avx512f),
        WIDE(aes_decrypt_blocks_avx512_core, DECRYPT, needs_avx512f),
        WIDE(aes_encrypt_xor_blocks_avx512, ENCRYPT_XOR, needs_avx512f),
        WIDE(aes_encrypt_xor_blocks_avx512_core, ENCRYPT_XOR, needs_avx512f),
        WIDE(aes_decrypt_xor_blocks_avx512, DECRYPT_XOR, needs_avx512f),
        WIDE(aes_decrypt_xor_blocks_avx512_core, DECRYPT_XOR, needs_avx512f),
        WIDE(aes_cbc_decrypt_blocks_avx512, CBC_DECRYPT, needs_avx512f),
        WIDE(aes_cbc_decrypt_blocks_avx512_core, CBC_DECRYPT, needs_avx512f),
        WIDE(aes_ctr_xor_blocks_avx512, CTR_XOR, needs_avx512bw),
        WIDE(aes_ctr_xor_blocks_avx512_core, CTR_XOR, needs_avx512bw),
        WIDE(aes_ctr_ctx_xor_blocks_avx512, CTR_XOR, needs_avx512bw),
        WIDE(aes_ctr_ctx_keystream_blocks_avx512, CTR_KEYSTREAM, needs_avx512bw),
        WIDE(aes_ctr_keystream_blocks_avx512_core, CTR_KEYSTREAM, needs_avx512bw),
        WIDE(aes_ctr_xor_blocks_avx512_alt, CTR_XOR, needs_avx512bw),
        WIDE(aes_ctr_xor_blocks_avx512_alt_core, CTR_XOR, needs_avx512bw),
        WIDE(aes_ctr_ctx_xor_blocks_avx512_alt, CTR_XOR, needs_avx512bw),
        WIDE(aes_ctr_ctx_keystream_blocks_avx512_alt, CTR_KEYSTREAM, needs_avx512bw),
        WIDE(aes_ctr_keystream_blocks_avx512_alt_core, CTR_KEYSTREAM, needs_avx512bw),
    };
    return ops;
}

// The portable function of each kind.
run_fn reference(op_kind k)
{
    switch (k) {
    case ENCRYPT: return of(k, aes_encrypt_blocks_generic);
    case DECRYPT: return of(k, aes_decrypt_blocks_generic);
    case ENCRYPT_XOR: return of(k, aes_encrypt_xor_blocks_generic);
    case DECRYPT_XOR: return of(k, aes_decrypt_xor_blocks_generic);
    case CBC_DECRYPT: return of(k, aes_cbc_decrypt_blocks_generic);
    case CTR_XOR: return of(k, aes_ctr_xor_blocks_generic);
    default: return of(k, aes_ctr_ctx_keystream_blocks_generic);
    }
}

bool decrypts(op_kind k) { return k == DECRYPT || k == DECRYPT_XOR || k == CBC_DECRYPT; }

// Schedules of the AES-NI tier (which the wide kernels read) and the portable one.
void set_aesni(aes_key_schedule* ks, const bytes& key, bool decrypt)
{
    switch (key.size()) {
    case 16: (decrypt ? aes128_set_decrypt_key_aesni : aes128_set_encrypt_key_aesni)(ks, key.data()); break;
    case 24: (decrypt ? aes192_set_decrypt_key_aesni : aes192_set_encrypt_key_aesni)(ks, key.data()); break;
    default: (decrypt ? aes256_set_decrypt_key_aesni : aes256_set_encrypt_key_aesni)(ks, key.data()); break;
    }
}

void set_generic(aes_key_schedule* ks, const bytes& key)
{
    switch (key.size()) {
    case 16: aes128_set_key_generic(ks, key.data()); break;
    case 24: aes192_set_key_generic(ks, key.data()); break;
    default: aes256_set_key_generic(ks, key.data()); break;
    }
}

constexpr size_t guard = 256;  // bytes past the n output blocks that must stay untouched

struct outcome {
    bytes out;    // n blocks and the guard
    bytes state;  // chain or counter afterwards
};

outcome run(const run_fn& f, const aes_key_schedule* ks, const bytes& in, const bytes& x, const bytes& state,
            uint32_t n, bool in_place)
{
    outcome r{bytes(16 * size_t(n) + guard, 0xEE), state};
    if (in_place) {
        std::copy(in.begin(), in.end(), r.out.begin());
        f(ks, r.out.data(), x.data(), r.out.data(), r.state.data(), n);
    } else {
        f(ks, in.data(), x.data(), r.out.data(), r.state.data(), n);
    }
    return r;
}

bytes counter_state(uint64_t high, uint64_t low)
{
    bytes s(16);
    for (int i = 0; i < 8; i++)
        s[i] = uint8_t(high >> (56 - 8 * i));
    memcpy(s.data() + 8, &low, 8);
    return s;
}

// Compares f with the portable function of its kind for each count, both
// buffer arrangements and all three key sizes, from state0 (a counter or
// chain); the guard after the output must stay untouched.
void expect_like_portable(const wide_op& op, const std::vector<uint32_t>& counts, const bytes& state0,
                          std::mt19937& rng)
{
    const run_fn ref = reference(op.kind);
    for (uint32_t key_bytes : {16u, 24u, 32u}) {
        const bytes key = random_bytes(rng, key_bytes);
        aes_key_schedule ks, gs;
        set_aesni(&ks, key, decrypts(op.kind));
        set_generic(&gs, key);
        for (uint32_t n : counts) {
            const bytes in = random_bytes(rng, 16 * size_t(n)), x = random_bytes(rng, 16 * size_t(n));
            for (bool in_place : {false, true}) {
                SCOPED_TRACE(op.name + " key " + std::to_string(key_bytes) + " n=" + std::to_string(n) +
                             (in_place ? " in place" : ""));
                const outcome want = run(ref, &gs, in, x, state0, n, in_place);
                const outcome got = run(op.run, &ks, in, x, state0, n, in_place);
                ASSERT_EQ(hex(got.out), hex(want.out));
                ASSERT_EQ(hex(got.state), hex(want.state));
            }
        }
    }
}

// The operations of wide_ops() that keep says to keep.
template <class Keep>
std::vector<wide_op> wide_ops_where(Keep keep)
{
    std::vector<wide_op> ops;
    for (const auto& op : wide_ops())
        if (keep(op))
            ops.push_back(op);
    return ops;
}

const std::vector<wide_op>& counter_ops()
{
    static const std::vector<wide_op> ops =
        wide_ops_where([](const wide_op& op) { return op.kind == CTR_XOR || op.kind == CTR_KEYSTREAM; });
    return ops;
}

// The alternative (masked) counter kernels.
const std::vector<wide_op>& alt_ops()
{
    static const std::vector<wide_op> ops =
        wide_ops_where([](const wide_op& op) { return op.name.find("_alt") != std::string::npos; });
    return ops;
}

TARN_TEST_EACH_TIER(AesWide, EveryKernelEqualsPortable, wide_ops(), op)
{
    std::mt19937 rng(114);
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 40; n++)
        counts.push_back(n);
    for (uint32_t n : {47u, 48u, 49u})
        counts.push_back(n);
    expect_like_portable(op, counts, random_bytes(rng, 16), rng);
}

TARN_TEST_EACH_TIER(AesWide, CountersNearTheEndOfTheLowHalf, counter_ops(), op)
{
    // low = 2^64 - 5 with 20 blocks: the wide kernels hand the call down to
    // the one-block path, which carries into the high half. The other starts
    // end just before or at 2^64 within a group.
    std::mt19937 rng(5);
    const std::vector<uint32_t> twenty = {20};
    const std::vector<uint32_t> counts = {8, 9, 15, 16, 17, 24, 25, 31, 32, 33};
    expect_like_portable(op, twenty, counter_state(0x0102030405060708ull, ~0ull - 4), rng);
    for (uint64_t back : {1ull, 8ull, 16ull, 17ull, 33ull, 34ull})
        expect_like_portable(op, counts, counter_state(~0ull, ~0ull - back + 1), rng);
}

TARN_TEST_EACH_TIER(AesWide, MaskedCounterKernelsWriteOnlyTheirBlocks, alt_ops(), op)
{
    // The alternative kernels' last group of 10 to 15 blocks runs whole but
    // must read and write only its blocks; 24 and 25 take the VAES path.
    std::mt19937 rng(4);
    const std::vector<uint32_t> counts = {10, 11, 12, 13, 14, 15, 24, 25, 26, 31, 42, 47};
    expect_like_portable(op, counts, counter_state(0x1122334455667788ull, 0xFFFFFFF0ull), rng);
    // The counter ends advanced by n exactly.
    const bytes key = random_bytes(rng, 16);
    aes_key_schedule ks;
    set_aesni(&ks, key, false);
    for (uint32_t n : counts) {
        const bytes in = random_bytes(rng, 16 * size_t(n));
        const outcome got = run(op.run, &ks, in, in, counter_state(5, 1000), n, false);
        EXPECT_EQ(hex(got.state), hex(counter_state(5, 1000 + n))) << op.name << " n=" << n;
        EXPECT_EQ(hex(got.out.data() + 16 * n, guard), hex(bytes(guard, 0xEE))) << op.name << " n=" << n;
    }
}

TEST(AesWide, MaskedKernelsReadAndWriteNothingPastTheirBlocks)
{
    // Input and output end where an unmapped page begins: a masked load or
    // store that reached past the n blocks would fault.
    if (!runnable(needs_avx512bw))
        GTEST_SKIP() << "aes_ctr_xor_blocks_avx512_alt_core: not supported by this processor";
    tarn_test::guarded_page in_page, out_page;
    aes_key_schedule ks, gs;
    const bytes key(16, 0x3C);
    set_aesni(&ks, key, false);
    set_generic(&gs, key);
    for (uint32_t n : {10u, 11u, 12u, 13u, 14u, 15u, 26u, 31u}) {
        uint8_t* in = in_page.end() - 16 * size_t(n);
        uint8_t* out = out_page.end() - 16 * size_t(n);
        for (uint32_t i = 0; i < 16 * n; i++)
            in[i] = uint8_t(i * 3 + n);
        bytes want(16 * size_t(n));
        aes_counter_block a, b;
        memcpy(&a, counter_state(9, 77).data(), 16);
        b = a;
        aes_ctr_xor_blocks_generic(&gs, &a, in, want.data(), n);
        aes_ctr_xor_blocks_avx512_alt_core(&ks, &b, in, out, n);
        EXPECT_EQ(hex(out, 16 * size_t(n)), hex(want)) << n;
        aes_ctr_keystream_blocks_avx512_alt_core(&ks, &b, out, n);
        EXPECT_EQ(b.low, a.low + n) << n;
    }
}

// ---- GCM ----

struct gcm_op {
    const char* name;
    aes_gcm_blocks_fn* fn;
    bool decrypt;
    // Which kernels run from 16 blocks on: 0 the stitched AES-NI ones, 1 the
    // portable composition (the VAES adapters), 2 the stitched 512-bit ones.
    int form;
    std::vector<cpu_feature> needs;
};

const std::vector<gcm_op>& gcm_ops()
{
    static const std::vector<gcm_op> ops = {
        {"aes_gcm_encrypt_blocks_aesni", aes_gcm_encrypt_blocks_aesni, false, 0,
         {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL}},
        {"aes_gcm_decrypt_blocks_aesni", aes_gcm_decrypt_blocks_aesni, true, 0,
         {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL}},
        {"aes_gcm_encrypt_blocks_vaes", aes_gcm_encrypt_blocks_vaes, false, 1,
         {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX2}},
        {"aes_gcm_decrypt_blocks_vaes", aes_gcm_decrypt_blocks_vaes, true, 1,
         {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX2}},
        {"aes_gcm_encrypt_blocks_avx512", aes_gcm_encrypt_blocks_avx512, false, 2,
         {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW}},
        {"aes_gcm_decrypt_blocks_avx512", aes_gcm_decrypt_blocks_avx512, true, 2,
         {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW}},
    };
    return ops;
}

// The AES tier a GCM function belongs with (its counter step from 16 blocks
// on runs through the slots), and the fastest GHASH tier of the machine.
const aes_tier* tier_of(const gcm_op& op)
{
    for (const auto& t : tarn_test::aes_tiers())
        if (t.tier->aes_gcm_encrypt_blocks == op.fn || t.tier->aes_gcm_decrypt_blocks == op.fn)
            return t.tier;
    return &aes_tier_aesni;
}

struct gcm_outcome {
    bytes out;
    bytes next;
    aes_counter_block counter;
    uint64_t accumulator[2];
};

// One bulk call on a key context set up under the currently forced tiers,
// after `aad` blocks were hashed; the input (in a copy of its own unless in
// place) and the output start `skew` bytes into their buffers.
gcm_outcome gcm_run(aes_gcm_blocks_fn* fn, const bytes& key, const bytes& aad, const bytes& in, uint32_t n,
                    uint64_t low, bool with_next, bool in_place, size_t skew = 0)
{
    aes_gcm_key ctx;
    switch (key.size()) {
    case 16: aes128_gcm_set_key(&ctx, key.data()); break;
    case 24: aes192_gcm_set_key(&ctx, key.data()); break;
    default: aes256_gcm_set_key(&ctx, key.data()); break;
    }
    ghash_state gh;
    ghash_start(&gh, &ctx.ghash);
    if (!aad.empty())
        ghash_update_blocks(&gh, aad.data(), uint32_t(aad.size() / 16));
    gcm_outcome r{bytes(16 * size_t(n) + guard, 0xEE), bytes(16, 0xEE), {}, {}};
    memcpy(r.counter.high, "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7", 8);
    r.counter.low = low;
    bytes out_buffer(skew + r.out.size()), in_buffer(skew + in.size());
    std::copy(r.out.begin(), r.out.end(), out_buffer.begin() + long(skew));
    std::copy(in.begin(), in.end(), (in_place ? out_buffer : in_buffer).begin() + long(skew));
    uint8_t* out = out_buffer.data() + skew;
    fn(&ctx.schedule, &gh, &r.counter, in_place ? out : in_buffer.data() + skew, out, n,
       with_next ? r.next.data() : nullptr);
    std::copy(out, out + r.out.size(), r.out.begin());
    r.accumulator[0] = gh.accumulator[0];
    r.accumulator[1] = gh.accumulator[1];
    aes_gcm_wipe(&ctx);
    return r;
}

void expect_gcm_like_portable(const gcm_op& op, const std::vector<uint32_t>& counts, uint64_t low,
                              std::mt19937& rng)
{
    for (uint32_t key_bytes : {16u, 24u, 32u}) {
        const bytes key = random_bytes(rng, key_bytes);
        for (uint32_t n : counts) {
            for (uint32_t aad_blocks : {0u, 3u}) {
                const bytes aad = random_bytes(rng, 16 * size_t(aad_blocks)), in = random_bytes(rng, 16 * size_t(n));
                for (bool with_next : {false, true}) {
                    for (bool in_place : {false, true}) {
                        // Unaligned buffers in one case of four.
                        const size_t skew = (n + aad_blocks + with_next + in_place) % 4 == 1 ? 5 : 0;
                        SCOPED_TRACE(std::string(op.name) + " key " + std::to_string(key_bytes) + " n=" +
                                     std::to_string(n) + " aad blocks " + std::to_string(aad_blocks) +
                                     (with_next ? " with next" : "") + (in_place ? " in place" : "") +
                                     (skew ? " unaligned" : ""));
                        gcm_outcome want, got;
                        {
                            tarn_test::force_aes a(&aes_tier_generic);
                            tarn_test::force_ghash g(&ghash_tier_generic);
                            want = gcm_run(op.decrypt ? aes_gcm_decrypt_blocks_generic : aes_gcm_encrypt_blocks_generic,
                                           key, aad, in, n, low, with_next, in_place);
                        }
                        {
                            tarn_test::force_aes a(tier_of(op));
                            got = gcm_run(op.fn, key, aad, in, n, low, with_next, in_place, skew);
                        }
                        ASSERT_EQ(hex(got.out), hex(want.out));
                        ASSERT_EQ(hex(got.next), hex(want.next));
                        ASSERT_EQ(memcmp(&got.counter, &want.counter, 16), 0);
                        ASSERT_EQ(got.accumulator[0], want.accumulator[0]);
                        ASSERT_EQ(got.accumulator[1], want.accumulator[1]);
                    }
                }
            }
        }
    }
}

TARN_TEST_EACH_TIER(AesWideGcm, KernelsAndAdaptersEqualPortable, gcm_ops(), op)
{
    std::mt19937 rng(115);
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 33; n++)
        counts.push_back(n);
    // Around the wide kernels' batches of 16 and chunks of three batches (48
    // blocks, the key table's powers), and a long run of chunks.
    for (uint32_t n : {47u, 48u, 49u, 63u, 64u, 65u, 79u, 80u, 95u, 96u, 97u, 111u, 143u, 144u, 161u, 400u})
        counts.push_back(n);
    expect_gcm_like_portable(op, counts, 0x0102030400000002ull, rng);
    // Counters whose low half reaches 2^64 within the call or at its next block.
    expect_gcm_like_portable(op, {2, 3, 5, 9}, ~0ull - 2, rng);
    expect_gcm_like_portable(op, {16, 17, 32}, ~0ull - 17, rng);
    expect_gcm_like_portable(op, {16, 17, 32}, ~0ull - 15, rng);
}

// A GHASH update that counts its calls: the stitched kernels hash in their
// own instruction stream, the portable composition through the slot.
int ghash_slot_calls = 0;
void counting_ghash(ghash_state* st, const uint8_t* data, uint32_t n) noexcept
{
    ghash_slot_calls++;
    ghash_update_blocks_generic(st, data, n);
}

TARN_TEST_EACH_TIER(AesWideGcm, RoutingByCountAndCounter, gcm_ops(), op)
{
    // Whether the call hashes in its own instruction stream, for each form.
    struct row {
        uint32_t n;
        uint64_t low;
        bool stitched[3];  // AES-NI kernels, VAES adapters, 512-bit kernels
    };
    const row rows[] = {
        {0, 2, {false, false, false}},  // n = 0: the portable function, which still fills next
        {1, 2, {false, false, false}},
        {2, 2, {true, true, true}},
        {8, 2, {true, true, true}},
        {15, 2, {true, true, true}},
        {16, 2, {true, false, true}},
        {17, 2, {true, false, true}},  // a batch, then one block in a masked batch
        {31, 2, {true, false, true}},
        {48, 2, {true, false, true}},
        {63, 2, {true, false, true}},
        {5, ~0ull - 2, {false, false, false}},    // low + n passes 2^64
        {3, ~0ull - 2, {false, false, false}},    // low + n is 2^64 exactly: the next block would carry
        {2, ~0ull - 2, {true, true, true}},       // stays in the kernel
        {16, ~0ull - 16, {true, false, true}},    // the next block is the last before 2^64
        {16, ~0ull - 15, {false, false, false}},  // low + n is 2^64
    };
    std::mt19937 rng(3);
    const bytes key = random_bytes(rng, 16);
    tarn_test::force_aes a(tier_of(op));
    // Both GHASH slots chosen now, so that no resolver replaces the spy.
    tarn_test::force_ghash g(ghash_choose(*cpu_info_get()));
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(op.name) + " n=" + std::to_string(r.n));
        const bytes in = random_bytes(rng, 16 * size_t(r.n));
        gcm_outcome got;
        {
            tarn_test::slot_override<ghash_update_fn> spy(ghash_update_blocks_slot, counting_ghash);
            ghash_slot_calls = 0;
            got = gcm_run(op.fn, key, {}, in, r.n, r.low, true, false);
        }
        EXPECT_EQ(ghash_slot_calls > 0, !r.stitched[op.form]);
        if (r.n == 0) {
            // next = E(counter), nothing else changes.
            aes_key_schedule ks;
            aes128_set_encrypt_key_aesni(&ks, key.data());
            uint8_t block[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0, 0, 0, 0, 0, 0, 0, 2}, e[16];
            aes_encrypt_block_aesni(&ks, block, e);
            EXPECT_EQ(hex(got.next), hex(e, 16));
            EXPECT_EQ(got.counter.low, 2u);
            EXPECT_EQ(got.accumulator[0] | got.accumulator[1], 0u);
        }
    }
}

}  // namespace

#undef WIDE
