// AES and GHASH on the tiers valgrind does not run, checked under
// single-step: the AES-NI tier in the block modes (every key size, each of
// its block-group sizes) and GHASH with PCLMULQDQ alone, and the VAES and
// AVX-512 tiers (composed and stitched 512-bit GCM, the masked counter
// kernels) with the VPCLMULQDQ GHASH tiers in every mode.
// The AES-NI GCM and CCM kernels, which every processor with AES-NI runs
// below 16 blocks (and one without VAES at every length), and the 512-bit
// stitched GCM from 16 blocks on, are traced at every size class, key size
// and direction. Key, plaintext, ciphertext and tags are secret (all zero,
// all ones, one bit, random); lengths, IVs, nonces, AAD and the verdict of a
// tag check are public. Every secret must give the same instructions and
// addresses.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/cipher/aead_sizes.h"
#include "tests/support/aes_tiers.h"
#include "tests/support/ct_secrets.h"
#include "tests/support/ct_trace.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using tarn_test::aes_tier_case;
using tarn_test::force_aes;
using tarn_test::force_ghash;
using tarn_test::ghash_tier_case;
using tarn_test::secret_fill;
using tarn_test::secret_variants;

namespace {

// ---- checking a trace ---------------------------------------------------------

// Traces run() once per secret after a run of each in this process, which
// resolves what is still unresolved (the Poly1305 slot, mem_xor), so that
// each child starts from the same state and traces only the operation. Each
// name in isa must be a class of an instruction that ran (exact names:
// "VAES" must not be met by "AVX512_VAES_512"), which shows the forced
// kernels and, where listed, the narrower kernels of the tail ran. The first
// `forced` names are the tiers the row forces, whose kernels its coverage
// judges; the others, the narrower kernels of its tails, have rows of their own.
void expect_constant_time(const std::function<void(unsigned)>& set_secret, const std::function<void()>& run,
                          const std::vector<std::string>& isa, size_t forced = SIZE_MAX)
{
    for (unsigned v = 0; v < secret_variants; v++) {
        set_secret(v);
        run();
    }
    const std::vector<std::string> owners(isa.begin(), isa.begin() + std::min(forced, isa.size()));
    const tarn_test::trace_report r = tarn_test::trace_compare(set_secret, run, secret_variants, owners);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.same) << r.difference;
    testing::Test::RecordProperty("steps", std::to_string(r.steps));
    std::string seen;
    for (const std::string& s : r.isa_sets)
        seen += " " + s;
    for (const std::string& want : isa)
        EXPECT_TRUE(std::find(r.isa_sets.begin(), r.isa_sets.end(), want) != r.isa_sets.end())
            << "no instruction of class " << want << " ran; the trace has:" << seen;
}

// ---- tiers ----------------------------------------------------------------------

bool needs(const std::vector<cpu_feature>& list, cpu_feature f)
{
    return std::find(list.begin(), list.end(), f) != list.end();
}

// An AES tier of aes_tiers() by pointer, so rows added there are traced too.
struct aes_row {
    const aes_tier_case* aes;
    std::string name() const { return aes->name(); }
    bool runnable() const { return aes->runnable(); }
};

// The AES-NI tier and every wider one (the rows that need AES-NI).
const std::vector<aes_row>& hardware_tiers()
{
    static const std::vector<aes_row> rows = [] {
        std::vector<aes_row> v;
        for (const aes_tier_case& t : tarn_test::aes_tiers())
            if (needs(t.needs, CPU_AESNI))
                v.push_back({&t});
        return v;
    }();
    return rows;
}

// The instruction classes of a bulk function and the narrower kernels its
// remainder goes down to: 512-bit VAES, then 256-bit VAES, then AES-NI.
std::vector<std::string> cascade(bool avx512, bool vaes)
{
    if (avx512)
        return {"AVX512_VAES_512", "VAES", "AES"};
    if (vaes)
        return {"VAES", "AES"};
    return {"AES"};
}

std::vector<std::string> bulk_isa(const aes_tier* t)
{
    return cascade(t->aes_encrypt_blocks == aes_encrypt_blocks_avx512,
                   t->aes_encrypt_blocks == aes_encrypt_blocks_vaes);
}

std::vector<std::string> ctr_isa(const aes_tier* t)
{
    return cascade(t->aes_ctr_xor_blocks == aes_ctr_xor_blocks_avx512 ||
                       t->aes_ctr_xor_blocks == aes_ctr_xor_blocks_avx512_alt,
                   t->aes_ctr_xor_blocks == aes_ctr_xor_blocks_vaes);
}

const char* ghash_isa(const ghash_tier* g)
{
    if (g == &ghash_tier_avx512)
        return "AVX512_VPCLMULQDQ_512";
    return g == &ghash_tier_avx2 ? "VPCLMULQDQ" : "PCLMULQDQ";
}

// The GHASH tiers with a carry-less multiply.
const std::vector<const ghash_tier_case*>& clmul_ghash_tiers()
{
    static const std::vector<const ghash_tier_case*> rows = [] {
        std::vector<const ghash_tier_case*> v;
        for (const ghash_tier_case& g : tarn_test::ghash_tiers())
            if (needs(g.needs, CPU_PCLMUL))
                v.push_back(&g);
        return v;
    }();
    return rows;
}

// ---- key expansion and the block modes, on the AES-NI tier and wider -----------

// 29 blocks: on the AVX-512 kernels one group of 16, then 8 on VAES and 5 on
// AES-NI; on VAES three groups of 8 and 5; on AES-NI three groups of 8 and
// one of 5. A partial block (5 bytes) after them where the mode takes bytes.
constexpr uint32_t bulk_blocks = 29;
constexpr size_t bulk_bytes = 16 * bulk_blocks + 5;

// The block counts of the parallel kernels. On AES-NI 1 to 7 (each
// remainder group alone) and 29; the wider tiers hand fewer than a group to
// the same AES-NI functions, so they take 29 alone.
constexpr uint32_t aesni_counts[] = {1, 2, 3, 4, 5, 6, 7, bulk_blocks};
constexpr uint32_t wide_counts[] = {bulk_blocks};

// The counts the traced run takes (set before the trace: run() is a plain
// function).
struct count_list {
    const uint32_t* begin_ = nullptr;
    const uint32_t* end_ = nullptr;
    const uint32_t* begin() const { return begin_; }
    const uint32_t* end() const { return end_; }
};

count_list block_counts;

// Sets block_counts to the AES-NI list on the AES-NI tier, else the wide one.
template <size_t A, size_t W>
void choose_counts(const aes_tier* t, const uint32_t (&aesni)[A], const uint32_t (&wide)[W])
{
    if (t == &aes_tier_aesni)
        block_counts = {std::begin(aesni), std::end(aesni)};
    else
        block_counts = {std::begin(wide), std::end(wide)};
}

struct block_buffers {
    alignas(64) uint8_t key[32];
    uint8_t iv[16];
    uint8_t msg[16 * 32];
    uint8_t out[16 * 32];
    uint8_t back[16 * 32];
};

void set_key_and_message(block_buffers& b, unsigned v)
{
    secret_fill(b.key, sizeof b.key, v, 1);
    secret_fill(b.msg, sizeof b.msg, v, 2);
}

// The buffers' secrets and the decryption schedules (which hold the
// encryption rounds too) of one key at 128, 192 and 256 bits.
void set_keys_and_message(block_buffers& b, aes_key_schedule (&ks)[3], unsigned v)
{
    set_key_and_message(b, v);
    aes128_set_decrypt_key(&ks[0], b.key);
    aes192_set_decrypt_key(&ks[1], b.key);
    aes256_set_decrypt_key(&ks[2], b.key);
}

// A mode's context under each key size (128, 192, 256 bits: every round
// count's kernel instance), set up by the mode's init functions.
template <class Ctx>
struct per_key_size {
    Ctx ctx[3];
    template <class F128, class F192, class F256>
    void init(F128 f128, F192 f192, F256 f256, const uint8_t* key, const uint8_t* iv)
    {
        f128(&ctx[0], key, iv);
        f192(&ctx[1], key, iv);
        f256(&ctx[2], key, iv);
    }
};

// Every key size, both schedules (the VAES and AVX-512 tiers use AES-NI's).
TARN_TEST_EACH_TIER(TraceAes, KeyExpansion, hardware_tiers(), t)
{
    force_aes f(t.aes->tier);
    static block_buffers b;
    static aes_key_schedule ks[6];
    expect_constant_time([](unsigned v) { secret_fill(b.key, sizeof b.key, v, 1); },
                         [] {
                             aes128_set_encrypt_key(&ks[0], b.key);
                             aes192_set_encrypt_key(&ks[1], b.key);
                             aes256_set_encrypt_key(&ks[2], b.key);
                             aes128_set_decrypt_key(&ks[3], b.key);
                             aes192_set_decrypt_key(&ks[4], b.key);
                             aes256_set_decrypt_key(&ks[5], b.key);
                         },
                         {"AES"});
}

// The block operations of ECB with every key size: single blocks, then each
// of the tier's block counts in both directions, with and without the XOR.
TARN_TEST_EACH_TIER(TraceAes, Ecb, hardware_tiers(), t)
{
    force_aes f(t.aes->tier);
    choose_counts(t.aes->tier, aesni_counts, wide_counts);
    static block_buffers b;
    static aes_key_schedule ks[3];
    expect_constant_time(
        [](unsigned v) {
            set_keys_and_message(b, ks, v);
        },
        [] {
            for (const aes_key_schedule& k : ks) {
                aes_encrypt_block(&k, b.msg, b.out);
                aes_decrypt_block(&k, b.msg, b.out);
                for (uint32_t n : block_counts) {
                    aes_encrypt_blocks(&k, b.msg, b.out, n);
                    aes_decrypt_blocks(&k, b.out, b.back, n);
                    aes_encrypt_xor_blocks(&k, b.msg, b.back, b.out, n);
                    aes_decrypt_xor_blocks(&k, b.out, b.msg, b.back, n);
                }
            }
        },
        bulk_isa(t.aes->tier), 1);
}

// CBC with every key size: the serial encryption, then the parallel
// decryption of its output, for each of the tier's block counts.
TARN_TEST_EACH_TIER(TraceAes, Cbc, hardware_tiers(), t)
{
    force_aes f(t.aes->tier);
    choose_counts(t.aes->tier, aesni_counts, wide_counts);
    static block_buffers b;
    static per_key_size<aes_cbc_context> enc, dec;
    expect_constant_time(
        [](unsigned v) {
            set_key_and_message(b, v);
            enc.init(aes128_cbc_init_encrypt, aes192_cbc_init_encrypt, aes256_cbc_init_encrypt, b.key, b.iv);
            dec.init(aes128_cbc_init_decrypt, aes192_cbc_init_decrypt, aes256_cbc_init_decrypt, b.key, b.iv);
        },
        [] {
            for (int k = 0; k < 3; k++)
                for (uint32_t n : block_counts) {
                    aes_cbc_encrypt(&enc.ctx[k], b.msg, b.out, n);
                    aes_cbc_decrypt(&dec.ctx[k], b.out, b.back, n);
                }
        },
        bulk_isa(t.aes->tier), 1);
}

// CFB-128 with every key size, each direction: whole blocks and a partial
// one, then a piece that starts in the buffered keystream and ends in a
// new block. Decryption runs E(c[i-1]) XOR c[i] on the bulk kernels.
TARN_TEST_EACH_TIER(TraceAes, Cfb, hardware_tiers(), t)
{
    force_aes f(t.aes->tier);
    static block_buffers b;
    static per_key_size<aes_cfb_context> enc, dec;
    expect_constant_time(
        [](unsigned v) {
            set_key_and_message(b, v);
            enc.init(aes128_cfb_init, aes192_cfb_init, aes256_cfb_init, b.key, b.iv);
            dec.init(aes128_cfb_init, aes192_cfb_init, aes256_cfb_init, b.key, b.iv);
        },
        [] {
            for (int k = 0; k < 3; k++) {
                aes_cfb_encrypt(&enc.ctx[k], b.msg, b.out, bulk_bytes + 16);
                aes_cfb_encrypt(&enc.ctx[k], b.msg + bulk_bytes + 16, b.out + bulk_bytes + 16, 20);
                aes_cfb_decrypt(&dec.ctx[k], b.out, b.back, bulk_bytes + 16);
                aes_cfb_decrypt(&dec.ctx[k], b.out + bulk_bytes + 16, b.back + bulk_bytes + 16, 20);
            }
        },
        bulk_isa(t.aes->tier), 1);
}

// OFB with every key size (serial on every tier): blocks and a partial one,
// then a piece through the buffered keystream into a new block, then three
// blocks of keystream alone.
TARN_TEST_EACH_TIER(TraceAes, Ofb, hardware_tiers(), t)
{
    force_aes f(t.aes->tier);
    static block_buffers b;
    static per_key_size<aes_ofb_context> ofb;
    expect_constant_time(
        [](unsigned v) {
            set_key_and_message(b, v);
            ofb.init(aes128_ofb_init, aes192_ofb_init, aes256_ofb_init, b.key, b.iv);
        },
        [] {
            for (aes_ofb_context& ctx : ofb.ctx) {
                aes_ofb_crypt(&ctx, b.msg, b.out, bulk_bytes);
                aes_ofb_crypt(&ctx, b.msg + bulk_bytes, b.out + bulk_bytes, 20);
                aes_ofb_keystream_blocks(&ctx, b.back, 3);
            }
        },
        {"AES"});
}

// Counter mode with every key size in three pieces of 29, 25 and 21 blocks
// (the first two with a partial block, the next starting in its buffered
// keystream). The AVX-512 kernel: 16, then 13 as 8 + 5, 9 as 8 + 1, and 5.
// The masked kernel: 16 and a masked 13, 16 and 8 + 1 on VAES and AES-NI,
// 16 and 5 on AES-NI.
// Then the keystream alone, as the random generator draws it
// (crypto/rng/rng_cipher.cpp): 29 blocks and 2. Then the block kernels
// with and without input: 13 blocks (the masked kernel's batch alone, 8 + 5
// on VAES) and, on AES-NI, 1 to 7 (each remainder group). Last, 29 blocks
// whose low counter half passes 2^64 (public: the counter is), with and
// without input, which every tier hands whole to the AES-NI kernel's
// block-at-a-time carry.
TARN_TEST_EACH_TIER(TraceAes, Ctr, hardware_tiers(), t)
{
    force_aes f(t.aes->tier);
    static block_buffers b;
    static per_key_size<aes_ctr_context> ctr;
    static const size_t pieces[] = {16 * 29 + 5, 11 + 16 * 25 + 3, 13 + 16 * 21};
    static const uint32_t aesni_ctr_counts[] = {1, 2, 3, 4, 5, 6, 7, 13}, wide_ctr_counts[] = {13};
    choose_counts(t.aes->tier, aesni_ctr_counts, wide_ctr_counts);
    expect_constant_time(
        [](unsigned v) {
            set_key_and_message(b, v);
            ctr.init(aes128_ctr_96_init, aes192_ctr_96_init, aes256_ctr_96_init, b.key, b.iv);
        },
        [] {
            for (aes_ctr_context& ctx : ctr.ctx) {
                size_t at = 0;
                for (size_t len : pieces) {
                    aes_ctr_crypt(&ctx, b.msg + at, b.out + at, len);
                    at += len;
                }
                aes_ctr_ctx_keystream_blocks(&ctx, b.back, bulk_blocks);
                aes_ctr_ctx_keystream_blocks(&ctx, b.back, 2);
                for (uint32_t n : block_counts) {
                    aes_ctr_ctx_xor_blocks(&ctx, b.msg, b.out, n);
                    aes_ctr_ctx_keystream_blocks(&ctx, b.back, n);
                }
                aes_ctr_set_counter(&ctx, ~uint64_t(0) - 2);
                aes_ctr_ctx_xor_blocks(&ctx, b.msg, b.out, bulk_blocks);
                aes_ctr_set_counter(&ctx, ~uint64_t(0) - 2);
                aes_ctr_ctx_keystream_blocks(&ctx, b.back, bulk_blocks);
            }
        },
        ctr_isa(t.aes->tier), 1);
}

// The public block functions given no blocks, with every key size: each
// returns at once on every tier. One block of AES-NI after them makes the
// row own the AES-NI kernels whose returns for no blocks it takes (their
// coverage counts what their own tier's rows ran).
TARN_TEST_EACH_TIER(TraceAes, NoBlocks, hardware_tiers(), t)
{
    force_aes f(t.aes->tier);
    static block_buffers b;
    static aes_key_schedule ks[3];
    expect_constant_time(
        [](unsigned v) {
            set_keys_and_message(b, ks, v);
        },
        [] {
            for (const aes_key_schedule& k : ks) {
                aes_cbc_encrypt_blocks(&k, b.iv, b.msg, b.out, 0);
                aes_cbc_decrypt_blocks(&k, b.iv, b.msg, b.out, 0);
                aes_cbc_mac_blocks(&k, b.back, b.msg, 0);
                aes_ccm_encrypt_blocks(&k, b.back, b.iv, b.msg, b.out, 0);
                aes_ccm_decrypt_blocks(&k, b.back, b.iv, b.msg, b.out, 0);
            }
            aes_encrypt_block(&ks[0], b.msg, b.out);
        },
        {"AES"});
}

// ---- AEAD modes on the VAES and AVX-512 tiers ------------------------------------

// What a mode's bulk operations run on: the GCM functions (and GHASH), the
// counter kernels, or the CCM functions (AES-NI's on every tier).
enum class aead_bulk { gcm, ctr, ccm };

// Seal and open over one key context type, by pointer.
struct aead_mode {
    const char* name;
    aead_bulk bulk;
    void (*set_key)(void* ctx, const uint8_t* key);
    bool (*seal)(const void* ctx, const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                 const uint8_t* in, uint32_t len, uint8_t* out);
    bool (*open)(const void* ctx, const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                 const uint8_t* in, uint32_t in_len, uint8_t* out);
    uint32_t tag_len;
};

template <class Ctx, auto SetKey, auto Seal, auto Open>
constexpr aead_mode mode(const char* name, aead_bulk bulk, uint32_t tag_len)
{
    return {name, bulk, [](void* c, const uint8_t* key) { SetKey(static_cast<Ctx*>(c), key); },
            [](const void* c, const uint8_t* n, const uint8_t* a, uint32_t al, const uint8_t* in,
               uint32_t len, uint8_t* out) { return Seal(static_cast<const Ctx*>(c), n, a, al, in, len, out); },
            [](const void* c, const uint8_t* n, const uint8_t* a, uint32_t al, const uint8_t* in,
               uint32_t len, uint8_t* out) { return Open(static_cast<const Ctx*>(c), n, a, al, in, len, out); },
            tag_len};
}

// Key sizes differ between modes so that each round count's instantiation
// of the wide kernels runs somewhere.
const aead_mode aead_modes[] = {
    mode<aes_gcm_key, aes128_gcm_set_key, aes_gcm_96_128_seal_ctx, aes_gcm_96_128_open_ctx>(
        "gcm128", aead_bulk::gcm, 16),
    mode<aes_gcm_key, aes256_gcm_set_key, aes_gcm_96_64_seal_ctx, aes_gcm_96_64_open_ctx>(
        "gcm256", aead_bulk::gcm, 8),
    mode<aes_key_schedule, aes256_ccm_set_key, aes_ccm_96_128_seal_ctx, aes_ccm_96_128_open_ctx>(
        "ccm256", aead_bulk::ccm, 16),
    mode<aes_cwc_key, aes192_cwc_set_key, aes_cwc_seal_ctx, aes_cwc_open_ctx>("cwc192", aead_bulk::ctr, 16),
    mode<aes_key_schedule, aes128_poly1305_set_key, aes_poly1305_etm_seal_ctx, aes_poly1305_etm_open_ctx>(
        "poly1305_etm128", aead_bulk::ctr, 16),
    mode<aes_key_schedule, aes256_poly1305_set_key, aes_poly1305_eam_seal_ctx, aes_poly1305_eam_open_ctx>(
        "poly1305_eam256", aead_bulk::ctr, 16),
};

using aead_plan = std::vector<aead_sizes::message>;

// GCM on the wide tiers seals or opens two messages a trace: 77 blocks and
// 5 bytes, 32 blocks and 3 bytes. The stitched 512-bit GCM: four batches of
// 16 (the first encrypted before any is hashed) across a 48-block hash
// chunk, a masked batch of 13 that also yields the keystream of the partial
// block; then two batches and no masked one, the partial block's keystream
// from one more block. The composed GCM's counter kernels run 64 + 13 and
// 32; the AVX-512 GHASH takes 77 as 48 + 24 + 5 and 32 as 24 + 8, the AVX2
// GHASH groups of 24 and the rest. The other modes: one message of 29 blocks
// and 5 bytes, as the block modes, and for the Poly1305 modes one of 24
// blocks and 5 bytes: the AVX2 Poly1305 pairs kernel takes 7 groups (an odd
// one first) and 6 (pairs alone). CCM's AAD runs through its 14-byte first
// block, one whole block and a partial one; the others' through a whole
// block and a partial one.
const aead_plan wide_gcm_plan = {{16 * 77 + 5, 20}, {16 * 32 + 3, 20}};
const aead_plan wide_ccm_plan = {{bulk_bytes, 36}};
const aead_plan wide_other_plan = {{bulk_bytes, 20}, {16 * 24 + 5, 20}};

// The AES-NI tier's plans, and the 512-bit stitched GCM's: every size class
// of aead_sizes.h.
const aead_plan sweep_gcm_plan = aead_sizes::gcm_messages();
const aead_plan sweep_ccm_plan = aead_sizes::ccm_messages();
const aead_plan sweep_wide_gcm_plan = aead_sizes::gcm_wide_messages();

// A mode on an AES tier, with the messages it seals or opens.
struct aead_row {
    const aead_mode* mode;
    const aes_tier_case* aes;
    const ghash_tier_case* ghash;  // null: the mode hashes without GHASH
    const aead_plan* plan;
    std::string name() const
    {
        std::string s = std::string(mode->name) + "_" + aes->name();
        if (ghash)
            s += std::string("_ghash_") + ghash->name();
        return s;
    }
    bool runnable() const { return aes->runnable() && (!ghash || ghash->runnable()); }
};

// Each mode on each wide AES tier; GCM once with each VPCLMULQDQ GHASH tier.
const std::vector<aead_row>& aead_rows()
{
    static const std::vector<aead_row> rows = [] {
        std::vector<aead_row> v;
        for (const aead_mode& m : aead_modes)
            for (const aes_tier_case& a : tarn_test::aes_tiers()) {
                const bool wide = needs(a.needs, CPU_VAES);
                if (wide && m.bulk != aead_bulk::gcm)
                    v.push_back({&m, &a, nullptr, m.bulk == aead_bulk::ccm ? &wide_ccm_plan : &wide_other_plan});
                if (wide && m.bulk == aead_bulk::gcm)
                    for (const ghash_tier_case* g : clmul_ghash_tiers())
                        if (needs(g->needs, CPU_VPCLMUL))
                            v.push_back({&m, &a, g, &wide_gcm_plan});
            }
        return v;
    }();
    return rows;
}

// GCM and CCM with every key size; the tag and nonce sizes vary too.
const aead_mode sweep_modes[] = {
    mode<aes_gcm_key, aes128_gcm_set_key, aes_gcm_96_128_seal_ctx, aes_gcm_96_128_open_ctx>(
        "gcm128", aead_bulk::gcm, 16),
    mode<aes_gcm_key, aes192_gcm_set_key, aes_gcm_96_96_seal_ctx, aes_gcm_96_96_open_ctx>(
        "gcm192", aead_bulk::gcm, 12),
    mode<aes_gcm_key, aes256_gcm_set_key, aes_gcm_96_64_seal_ctx, aes_gcm_96_64_open_ctx>(
        "gcm256", aead_bulk::gcm, 8),
    mode<aes_key_schedule, aes128_ccm_set_key, aes_ccm_88_128_seal_ctx, aes_ccm_88_128_open_ctx>(
        "ccm128", aead_bulk::ccm, 16),
    mode<aes_key_schedule, aes192_ccm_set_key, aes_ccm_96_64_seal_ctx, aes_ccm_96_64_open_ctx>(
        "ccm192", aead_bulk::ccm, 8),
    mode<aes_key_schedule, aes256_ccm_set_key, aes_ccm_96_128_seal_ctx, aes_ccm_96_128_open_ctx>(
        "ccm256", aead_bulk::ccm, 16),
};

template <class Case, class Tier>
const Case* tier_case_of(const std::vector<Case>& cases, const Tier* t)
{
    for (const Case& c : cases)
        if (c.tier == t)
            return &c;
    std::abort();  // a tier aes_tiers.h does not list
}

// The AES-NI tier with the PCLMULQDQ GHASH: what a processor without VAES
// (Skylake-SP) runs at every length, and every processor with AES-NI below
// 16 blocks (the VAES and AVX-512 GCM functions hand those to the AES-NI
// kernels, and CCM is AES-NI's on every tier). Then GCM from 16 blocks on
// the AVX-512 tier with its GHASH: the 512-bit stitched kernels, one
// instance per round count, that Zen 5 and Sapphire Rapids run.
const std::vector<aead_row>& sweep_rows()
{
    static const std::vector<aead_row> rows = [] {
        const aes_tier_case* aesni = tier_case_of(tarn_test::aes_tiers(), &aes_tier_aesni);
        const aes_tier_case* avx512 = tier_case_of(tarn_test::aes_tiers(), &aes_tier_avx512);
        const ghash_tier_case* pclmul = tier_case_of(tarn_test::ghash_tiers(), &ghash_tier_pclmul);
        const ghash_tier_case* ghash512 = tier_case_of(tarn_test::ghash_tiers(), &ghash_tier_avx512);
        std::vector<aead_row> v;
        for (const aead_mode& m : sweep_modes)
            if (m.bulk == aead_bulk::gcm)
                v.push_back({&m, aesni, pclmul, &sweep_gcm_plan});
            else
                v.push_back({&m, aesni, nullptr, &sweep_ccm_plan});
        for (const aead_mode& m : sweep_modes)
            if (m.bulk == aead_bulk::gcm)
                v.push_back({&m, avx512, ghash512, &sweep_wide_gcm_plan});
        return v;
    }();
    return rows;
}

// The classes a row's bulk operations run: the stitched 512-bit GCM, or the
// widest counter kernel (whose tail the block-mode test covers), and GHASH;
// AES-NI for CCM.
std::vector<std::string> aead_isa(const aead_row& r)
{
    const aes_tier* t = r.aes->tier;
    std::vector<std::string> isa;
    if (r.mode->bulk == aead_bulk::ccm)
        isa = {"AES"};
    else if (r.mode->bulk == aead_bulk::gcm && t->aes_gcm_encrypt_blocks == aes_gcm_encrypt_blocks_avx512)
        isa = {"AVX512_VAES_512", "AVX512_VPCLMULQDQ_512"};
    else
        isa = {ctr_isa(t).front()};
    if (r.ghash)
        isa.push_back(ghash_isa(r.ghash->tier));
    return isa;
}

constexpr uint32_t aead_max = aead_sizes::wide_max;
constexpr size_t max_messages = 64;

struct aead_buffers {
    alignas(64) uint8_t ctx[std::max({sizeof(aes_gcm_key), sizeof(aes_cwc_key), sizeof(aes_key_schedule)})];
    uint8_t key[32];
    uint8_t nonce[12] = {0xCA, 0xFE, 0xBA, 0xBE, 0xFA, 0xCE, 0xDB, 0xAD, 0xDE, 0xCA, 0xF8, 0x88};
    uint8_t aad[64];  // public; each message says how much of it is read
    uint8_t msg[aead_max];  // each message is a prefix of it
    uint8_t sealed[max_messages][aead_max + 16];
    uint8_t out[max_messages][aead_max + 16];
    bool ok[max_messages];
};

aead_buffers& aead_buffer()
{
    static aead_buffers b = [] {
        aead_buffers a;
        for (size_t i = 0; i < sizeof a.aad; i++)
            a.aad[i] = uint8_t(i + 1);
        return a;
    }();
    return b;
}

void set_aead_secret(unsigned v)
{
    aead_buffers& b = aead_buffer();
    secret_fill(b.key, sizeof b.key, v, 1);
    secret_fill(b.msg, sizeof b.msg, v, 2);
}

// The row's tiers; GHASH is forced only where the mode uses it.
struct force_aead_row {
    force_aes aes;
    std::optional<force_ghash> ghash;
    explicit force_aead_row(const aead_row& r) : aes(r.aes->tier)
    {
        if (r.ghash)
            ghash.emplace(r.ghash->tier);
    }
};

// Key set-up and the seals of the row's messages.
void trace_seal(const aead_row& r)
{
    ASSERT_LE(r.plan->size(), max_messages);
    force_aead_row f(r);
    const aead_mode& m = *r.mode;
    const aead_plan& plan = *r.plan;
    auto run = [&m, &plan] {
        aead_buffers& b = aead_buffer();
        m.set_key(b.ctx, b.key);
        for (size_t i = 0; i < plan.size(); i++)
            b.ok[i] = m.seal(b.ctx, b.nonce, b.aad, plan[i].aad_len, b.msg, plan[i].len, b.sealed[i]);
    };
    expect_constant_time(set_aead_secret, run, aead_isa(r));
}

// Opens of messages sealed under each secret key, so the tag check passes
// as in production; the key context is set up before tracing.
void trace_open(const aead_row& r)
{
    ASSERT_LE(r.plan->size(), max_messages);
    force_aead_row f(r);
    const aead_mode& m = *r.mode;
    const aead_plan& plan = *r.plan;
    auto set_secret = [&m, &plan](unsigned v) {
        set_aead_secret(v);
        aead_buffers& b = aead_buffer();
        m.set_key(b.ctx, b.key);
        for (size_t i = 0; i < plan.size(); i++)
            m.seal(b.ctx, b.nonce, b.aad, plan[i].aad_len, b.msg, plan[i].len, b.sealed[i]);
    };
    auto run = [&m, &plan] {
        aead_buffers& b = aead_buffer();
        for (size_t i = 0; i < plan.size(); i++)
            b.ok[i] = m.open(b.ctx, b.nonce, b.aad, plan[i].aad_len, b.sealed[i], plan[i].len + m.tag_len,
                             b.out[i]);
    };
    for (unsigned v = 0; v < secret_variants; v++) {
        set_secret(v);
        run();
        aead_buffers& b = aead_buffer();
        for (size_t i = 0; i < plan.size(); i++) {
            EXPECT_TRUE(b.ok[i]) << "secret " << v << ", message " << i;
            EXPECT_EQ(memcmp(b.out[i], b.msg, plan[i].len), 0) << "secret " << v << ", message " << i;
        }
    }
    expect_constant_time(set_secret, run, aead_isa(r));
}

TARN_TEST_EACH_TIER(TraceAes, Seal, aead_rows(), r)
{
    trace_seal(r);
}

TARN_TEST_EACH_TIER(TraceAes, Open, aead_rows(), r)
{
    trace_open(r);
}

TARN_TEST_EACH_TIER(TraceAes, SealEverySize, sweep_rows(), r)
{
    trace_seal(r);
}

TARN_TEST_EACH_TIER(TraceAes, OpenEverySize, sweep_rows(), r)
{
    trace_open(r);
}

// ---- GHASH alone ----------------------------------------------------------------------

struct ghash_row {
    const ghash_tier_case* ghash;
    std::string name() const { return ghash->name(); }
    bool runnable() const { return ghash->runnable(); }
};

const std::vector<ghash_row>& ghash_rows()
{
    static const std::vector<ghash_row> rows = [] {
        std::vector<ghash_row> v;
        for (const ghash_tier_case* g : clmul_ghash_tiers())
            v.push_back({g});
        return v;
    }();
    return rows;
}

// The key table of a secret H, then 519, 3 and 1 blocks. 519: groups of 48
// (from 512 blocks on for PCLMULQDQ and AVX2, 64 for AVX-512), one of 24
// and 15 (Karatsuba; four-block registers, a pair and a single for
// AVX-512); 3 (schoolbook; a pair and a single); 1 alone. Then every count
// from 0 (nothing to absorb) to 23 once (each group size below 24: the
// schoolbook ones below 8, odd and even counts of pairs).
TARN_TEST_EACH_TIER(TraceAes, Ghash, ghash_rows(), r)
{
    force_ghash g(r.ghash->tier);
    static uint8_t h[16], data[16 * (519 + 3 + 1)], y[16];
    static ghash_key key;
    static ghash_state st;
    expect_constant_time(
        [](unsigned v) {
            secret_fill(h, sizeof h, v, 1);
            secret_fill(data, sizeof data, v, 2);
        },
        [] {
            ghash_init_key(&key, h);
            ghash_start(&st, &key);
            ghash_update_blocks(&st, data, 519);
            ghash_update_blocks(&st, data + 16 * 519, 3);
            ghash_update_blocks(&st, data + 16 * 522, 1);
            for (uint32_t n = 0; n < 24; n++)
                ghash_update_blocks(&st, data, n);
            ghash_finish(&st, y);
        },
        {ghash_isa(r.ghash->tier)});
}

// ---- an open's plaintext release ----------------------------------------------------

// The AVX2 form that clears a failed open's output (valgrind checks it too;
// here so every instruction of it runs in the program whose opens enter it):
// 191 bytes (a 128-byte step, a 32-byte one, then 16, 8, 4, 2 and 1 by the
// bits of the count) and none. The bytes and the verdict are secret: zero
// for variants 0 and 2, all ones for 1 and 3.
TEST(TraceAes, KeepIfAvx2)
{
    tarn_test::feature_misses misses;
    if (!tarn_test::machine_has(CPU_AVX2))
        GTEST_SKIP() << misses.reason();
    static uint8_t buf[191];
    static uint32_t ok;
    expect_constant_time(
        [](unsigned v) {
            secret_fill(buf, sizeof buf, v, 3);
            ok = v % 2 ? ~0u : 0u;
        },
        [] {
            aes_aead_keep_if_avx2(buf, sizeof buf, ok);
            aes_aead_keep_if_avx2(buf, 0, ok);
        },
        {"AVX2"});
}

}  // namespace
