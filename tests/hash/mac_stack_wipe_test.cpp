// The keyed hash MACs leave nothing the key determines on the stack, on every
// tier of SHA-1, SHA-256, SHA-512 (and SHA-384) and Keccak: the stack below
// the caller is cleared, one HMAC with a fixed 64-byte key runs there, and
// the dead frames are searched for the key-XOR-pad blocks (8-byte pieces at
// any offset) and for what a kernel computes from them, as 4- or 8-byte words
// in either byte order at their natural alignment (a kernel keeps words, often
// byte-swapped): the schedule W[t] and W[t] + K[t] of the pad blocks and of
// the outer block that holds the inner digest, the chaining values, and for
// Keccak every lane after every round. The needles come from a model written
// here, whose tags must equal OpenSSL's HMAC.
#include "crypto/hash/hash.h"
#include "crypto/hash/internal.h"
#include "crypto/hash/sha3_internal.h"
#include "crypto/runtime/buffer.h"
#include "tests/hash/sha32_tiers.h"
#include "tests/hash/sha512_tiers.h"
#include "tests/hash/sha_model_constants.h"
#include "tests/support/each_tier.h"
#include "tests/support/sanitizer.h"
#include "tests/support/stack_search.h"
#include "tests/support/tiers.h"
#include "tests/support/vector_registers.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string.h>
#include <string>
#include <vector>

namespace mac_stack_wipe {

using bytes = std::vector<uint8_t>;
using tarn_test::stack_word;

// What a needle is, for the failure message.
enum needle_kind : int {
    block_words,   // W[0..15] of a key-XOR-pad block
    expanded_w,    // its W[16..]
    w_plus_k,      // its W[t] + K[t]
    digest_words,  // the same three of the outer hash's last block, which holds the inner digest
    digest_w,
    digest_w_plus_k,
    midstate,      // the chaining value after a key-XOR-pad block
    chain,         // the later chaining values (Keccak: states between permutations), but the tag
    round_lanes,   // Keccak: the state after each of rounds 1-23 of a keyed permutation
    kind_count,
};
const char* const kind_names[kind_count] = {
    "block words", "expanded W", "W+K", "digest-block words", "digest-block expanded W",
    "digest-block W+K", "midstate words", "chain words", "round lanes"};

struct needle_set {
    std::vector<stack_word> words;  // searched at natural alignment
    std::vector<int> kinds;         // the kind of each word
    std::vector<stack_word> pieces; // 8-byte pieces of the pad blocks, searched at any offset
    std::set<uint64_t> seen;        // each value once in either byte order, under its first kind

    void word(int kind, uint64_t v, unsigned size)
    {
        if (v == 0)  // cleared stack is zero
            return;
        const uint64_t swapped = size == 4 ? __builtin_bswap32(uint32_t(v)) : __builtin_bswap64(v);
        if (!seen.insert(v).second || seen.count(swapped))
            return;
        words.push_back({v, size});
        kinds.push_back(kind);
    }
};

// ---------------------------------------------------------------------------
// The model: SHA-1 and SHA-2 over 64-bit cells, Keccak-f[1600], HMAC on both
// ---------------------------------------------------------------------------

uint32_t rotr32(uint32_t x, int n) { return x >> n | x << (32 - n); }
uint32_t rotl32(uint32_t x, int n) { return x << n | x >> (32 - n); }
uint64_t rotr64(uint64_t x, int n) { return x >> n | x << (64 - n); }
uint64_t rotl64(uint64_t x, int n) { return n ? x << n | x >> (64 - n) : x; }

struct md_shape {
    unsigned word;         // bytes per word: 4 or 8
    unsigned block;        // 64 or 128
    unsigned rounds;       // 80 or 64
    unsigned state_words;  // 5 or 8
    int deps[4];           // the W[t - d] that W[t] is computed from
    uint64_t (*expand)(const uint64_t* w, unsigned t);
    uint64_t (*k)(unsigned t);
    void (*compress)(uint64_t* state, const uint64_t* w);
};

uint64_t sha1_expand(const uint64_t* w, unsigned t)
{
    return rotl32(uint32_t(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16]), 1);
}
uint64_t sha1_k(unsigned t) { return sha_model::sha1_k[t / 20]; }
void sha1_rounds(uint64_t* s, const uint64_t* w)
{
    uint32_t a = uint32_t(s[0]), b = uint32_t(s[1]), c = uint32_t(s[2]), d = uint32_t(s[3]), e = uint32_t(s[4]);
    for (unsigned t = 0; t < 80; t++) {
        const uint32_t f = t < 20 ? (b & c) | (~b & d) : t < 40 || t >= 60 ? b ^ c ^ d : (b & c) | (b & d) | (c & d);
        const uint32_t tmp = rotl32(a, 5) + f + e + uint32_t(sha1_k(t)) + uint32_t(w[t]);
        e = d;
        d = c;
        c = rotl32(b, 30);
        b = a;
        a = tmp;
    }
    const uint32_t v[5] = {a, b, c, d, e};
    for (int i = 0; i < 5; i++)
        s[i] = uint32_t(s[i] + v[i]);
}

uint64_t sha256_expand(const uint64_t* w, unsigned t)
{
    const uint32_t x = uint32_t(w[t - 15]), y = uint32_t(w[t - 2]);
    const uint32_t s0 = rotr32(x, 7) ^ rotr32(x, 18) ^ (x >> 3);
    const uint32_t s1 = rotr32(y, 17) ^ rotr32(y, 19) ^ (y >> 10);
    return uint32_t(w[t - 16] + s0 + w[t - 7] + s1);
}
uint64_t sha256_k(unsigned t) { return sha_model::sha256_k[t]; }
void sha256_rounds(uint64_t* s, const uint64_t* w)
{
    uint32_t v[8];
    for (int i = 0; i < 8; i++)
        v[i] = uint32_t(s[i]);
    for (unsigned t = 0; t < 64; t++) {
        const uint32_t e = v[4], a = v[0];
        const uint32_t t1 = v[7] + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + ((e & v[5]) ^ (~e & v[6])) +
                            sha_model::sha256_k[t] + uint32_t(w[t]);
        const uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]));
        for (int i = 7; i > 0; i--)
            v[i] = v[i - 1];
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; i++)
        s[i] = uint32_t(s[i] + v[i]);
}

uint64_t sha512_expand(const uint64_t* w, unsigned t)
{
    const uint64_t x = w[t - 15], y = w[t - 2];
    const uint64_t s0 = rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7);
    const uint64_t s1 = rotr64(y, 19) ^ rotr64(y, 61) ^ (y >> 6);
    return w[t - 16] + s0 + w[t - 7] + s1;
}
uint64_t sha512_k(unsigned t) { return sha_model::sha512_k[t]; }
void sha512_rounds(uint64_t* s, const uint64_t* w)
{
    uint64_t v[8];
    for (int i = 0; i < 8; i++)
        v[i] = s[i];
    for (unsigned t = 0; t < 80; t++) {
        const uint64_t e = v[4], a = v[0];
        const uint64_t t1 = v[7] + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + ((e & v[5]) ^ (~e & v[6])) +
                            sha_model::sha512_k[t] + w[t];
        const uint64_t t2 = (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]));
        for (int i = 7; i > 0; i--)
            v[i] = v[i - 1];
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; i++)
        s[i] += v[i];
}

const md_shape sha1_shape = {4, 64, 80, 5, {3, 8, 14, 16}, sha1_expand, sha1_k, sha1_rounds};
const md_shape sha256_shape = {4, 64, 64, 8, {2, 7, 15, 16}, sha256_expand, sha256_k, sha256_rounds};
const md_shape sha512_shape = {8, 128, 80, 8, {2, 7, 15, 16}, sha512_expand, sha512_k, sha512_rounds};

// Hashes the bytes of m (secret[i]: whether byte i is secret) from the
// initial value (iv32 or iv64) and returns the digest of tag bytes. The first
// block is the key-XOR-pad block: its chaining value is a midstate. The
// schedule words that depend on a secret byte (of the pad block, or of the
// outer hash's last block, the inner digest), and every later chaining value
// but the tag's words, go to n.
bytes md_model(const md_shape& s, const uint32_t* iv32, const uint64_t* iv64, const bytes& m,
               const std::vector<bool>& secret, unsigned tag, needle_set& n)
{
    bytes p = m;
    std::vector<bool> sec = secret;
    const unsigned length_size = s.block / 8;
    p.push_back(0x80);
    while (p.size() % s.block != s.block - length_size)
        p.push_back(0);
    const uint64_t bits = uint64_t(m.size()) * 8;
    for (unsigned i = 0; i < length_size; i++)
        p.push_back(i + 8 >= length_size ? uint8_t(bits >> (8 * (length_size - 1 - i))) : 0);
    sec.resize(p.size(), false);

    uint64_t state[8];
    for (unsigned i = 0; i < s.state_words; i++)
        state[i] = iv32 ? iv32[i] : iv64[i];
    const size_t blocks = p.size() / s.block;
    for (size_t b = 0; b < blocks; b++) {
        uint64_t w[80];
        bool tainted[80];
        for (unsigned t = 0; t < 16; t++) {
            w[t] = 0;
            tainted[t] = false;
            for (unsigned j = 0; j < s.word; j++) {
                const size_t at = b * s.block + t * s.word + j;
                w[t] = w[t] << 8 | p[at];
                tainted[t] = tainted[t] || sec[at];
            }
        }
        for (unsigned t = 16; t < s.rounds; t++) {
            w[t] = s.expand(w, t);
            tainted[t] = false;
            for (int d : s.deps)
                tainted[t] = tainted[t] || tainted[t - d];
        }
        for (unsigned t = 0; t < s.rounds; t++) {
            if (!tainted[t])
                continue;
            const int shift = b == 0 ? 0 : digest_words - block_words;
            n.word(shift + (t < 16 ? block_words : expanded_w), w[t], s.word);
            const uint64_t wk = w[t] + s.k(t);
            n.word(shift + w_plus_k, s.word == 4 ? uint32_t(wk) : wk, s.word);
        }
        s.compress(state, w);
        const bool last = b + 1 == blocks;
        for (unsigned i = 0; i < s.state_words; i++)
            if (!last || i >= tag / s.word)
                n.word(b == 0 ? midstate : chain, state[i], s.word);
    }
    bytes out(tag);
    for (unsigned i = 0; i < tag; i++)
        out[i] = uint8_t(state[i / s.word] >> (8 * (s.word - 1 - i % s.word)));
    return out;
}

// Keccak-f[1600] as FIPS 202 writes it: lane A[x, y] at x + 5y.
struct keccak_model_tables {
    uint64_t rc[24];
    int rho[25];
    keccak_model_tables()
    {
        uint8_t lfsr = 1;
        for (int r = 0; r < 24; r++) {
            rc[r] = 0;
            for (int j = 0; j < 7; j++) {
                if (lfsr & 1)
                    rc[r] |= uint64_t(1) << ((1 << j) - 1);
                lfsr = uint8_t(lfsr & 0x80 ? lfsr << 1 ^ 0x71 : lfsr << 1);
            }
        }
        rho[0] = 0;
        for (int t = 0, x = 1, y = 0; t < 24; t++) {
            rho[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
            const int nx = y, ny = (2 * x + 3 * y) % 5;
            x = nx;
            y = ny;
        }
    }
};
const keccak_model_tables keccak_model;

void keccak_round(uint64_t a[25], int r)
{
    uint64_t c[5], b[25];
    for (int x = 0; x < 5; x++)
        c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int i = 0; i < 25; i++)
        a[i] ^= c[(i % 5 + 4) % 5] ^ rotl64(c[(i % 5 + 1) % 5], 1);
    for (int x = 0; x < 5; x++)
        for (int y = 0; y < 5; y++)
            b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl64(a[x + 5 * y], keccak_model.rho[x + 5 * y]);
    for (int x = 0; x < 5; x++)
        for (int y = 0; y < 5; y++)
            a[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & b[(x + 2) % 5 + 5 * y]);
    a[0] ^= keccak_model.rc[r];
}

// SHA-3 of m at the rate, the first block being the key-XOR-pad block; once
// a secret is absorbed, every round state and every state between
// permutations goes to n, but the lanes of the tag.
bytes sha3_model(unsigned rate, const bytes& m, unsigned tag, needle_set& n)
{
    bytes p = m;
    p.push_back(0x06);
    while (p.size() % rate)
        p.push_back(0);
    p.back() |= 0x80;
    uint64_t a[25] = {};
    const size_t blocks = p.size() / rate;
    for (size_t b = 0; b < blocks; b++) {
        for (unsigned i = 0; i < rate / 8; i++) {
            uint64_t lane = 0;
            memcpy(&lane, p.data() + b * rate + 8 * i, 8);  // little-endian lanes
            a[i] ^= lane;
        }
        for (int r = 0; r < 24; r++) {
            keccak_round(a, r);
            if (r < 23) {
                for (uint64_t lane : a)
                    n.word(round_lanes, lane, 8);
                continue;
            }
            for (unsigned i = 0; i < 25; i++)
                if (b + 1 < blocks || i >= tag / 8)
                    n.word(b == 0 ? midstate : chain, a[i], 8);
        }
    }
    bytes out(tag);
    memcpy(out.data(), a, tag);
    return out;
}

// ---------------------------------------------------------------------------
// The MACs and their tiers
// ---------------------------------------------------------------------------

using hmac_fn = void(uint8_t* out, const void* key, uint32_t keylen, const void* data, uint32_t len) noexcept;
using digest_fn = void(uint8_t* out, const void* data, uint32_t len) noexcept;

enum family { fam_sha1, fam_sha256, fam_sha512, fam_keccak };

struct mac_case {
    const char* name;
    family fam;
    mac_id id;
    hmac_fn* hmac;
    digest_fn* digest;  // the hash unkeyed
    const EVP_MD* (*oracle)();
    const md_shape* shape;  // null for SHA-3
    const uint32_t* iv32;   // the initial value of SHA-1 and SHA-256
    const uint64_t* iv64;   // of SHA-384 and SHA-512
    unsigned block;  // the HMAC block: the block size, or the rate
    unsigned tag;
};

const mac_case macs[] = {
    {"sha1", fam_sha1, MAC_HMAC_SHA1, sha1_hmac, sha1_digest, EVP_sha1, &sha1_shape, sha_model::sha1_iv, nullptr, 64, 20},
    {"sha256", fam_sha256, MAC_HMAC_SHA256, sha256_hmac, sha256_digest, EVP_sha256, &sha256_shape,
     sha_model::sha256_iv, nullptr, 64, 32},
    {"sha384", fam_sha512, MAC_HMAC_SHA384, sha384_hmac, sha384_digest, EVP_sha384, &sha512_shape, nullptr,
     sha_model::sha384_iv, 128, 48},
    {"sha512", fam_sha512, MAC_HMAC_SHA512, sha512_hmac, sha512_digest, EVP_sha512, &sha512_shape, nullptr,
     sha_model::sha512_iv, 128, 64},
    {"sha3_256", fam_keccak, MAC_HMAC_SHA3_256, sha3_256_hmac, sha3_256_digest, EVP_sha3_256, nullptr, nullptr, nullptr,
     136, 32},
    {"sha3_512", fam_keccak, MAC_HMAC_SHA3_512, sha3_512_hmac, sha3_512_digest, EVP_sha3_512, nullptr, nullptr, nullptr,
     72, 64},
};

const tarn_test::variant<const keccak_tier> keccak_tiers[] = {
    {"generic", &keccak_tier_generic, {}},
    {"bmi2", &keccak_tier_bmi2, {CPU_BMI1, CPU_BMI2}},
    {"avx512", &keccak_tier_avx512, {CPU_AVX512F}},
    {"avx512vl", &keccak_tier_avx512vl, {CPU_AVX512F, CPU_AVX512VL}},
    {"avx512_long", &keccak_tier_avx512_long, {CPU_AVX512F, CPU_BMI1, CPU_BMI2}},
};

// One MAC at one tier of its hash.
struct mac_row {
    const mac_case* mac;
    size_t tier;

    const char* tier_name() const
    {
        switch (mac->fam) {
        case fam_sha1: return sha1_tiers[tier].name;
        case fam_sha256: return sha256_tiers[tier].name;
        case fam_sha512: return sha512_tiers[tier].name;
        case fam_keccak: return keccak_tiers[tier].name;
        }
        return "";
    }
    std::string name() const { return std::string(mac->name) + "/" + tier_name(); }
    bool runnable() const
    {
        switch (mac->fam) {
        case fam_sha1: return sha1_tiers[tier].runnable();
        case fam_sha256: return sha256_tiers[tier].runnable();
        case fam_sha512: return sha512_tiers[tier].runnable();
        case fam_keccak: return keccak_tiers[tier].runnable();
        }
        return false;
    }
};

const std::vector<mac_row>& mac_rows()
{
    static const std::vector<mac_row> rows = [] {
        std::vector<mac_row> out;
        for (const mac_case& m : macs) {
            const size_t n = m.fam == fam_sha1     ? std::size(sha1_tiers)
                             : m.fam == fam_sha256 ? std::size(sha256_tiers)
                             : m.fam == fam_sha512 ? std::size(sha512_tiers)
                                                   : std::size(keccak_tiers);
            for (size_t t = 0; t < n; t++)
                out.push_back({&m, t});
        }
        return out;
    }();
    return rows;
}

// Holds the slots of a row's hash at the row's tier.
struct hold_tier {
    std::optional<tarn_test::slot_override<sha1_compress_fn>> sha1;
    std::optional<tarn_test::slot_override<sha256_compress_fn>> sha256;
    std::optional<tarn_test::slot_override<sha512_compress_fn>> sha512;
    std::optional<tarn_test::force_keccak> keccak;
    explicit hold_tier(const mac_row& r)
    {
        switch (r.mac->fam) {
        case fam_sha1: sha1.emplace(sha1_compress_slot, sha1_tiers[r.tier].fn); break;
        case fam_sha256: sha256.emplace(sha256_compress_slot, sha256_tiers[r.tier].fn); break;
        case fam_sha512: sha512.emplace(sha512_compress_slot, sha512_tiers[r.tier].fn); break;
        case fam_keccak: keccak.emplace(keccak_tiers[r.tier].fn); break;
        }
    }
};

// ---------------------------------------------------------------------------
// The run and the search
// ---------------------------------------------------------------------------

// The key: fixed, so every run is the same, and no zero byte.
bytes wipe_key()
{
    bytes k(64);
    uint32_t x = 0x9e3779b9;
    for (uint8_t& b : k) {
        x = x * 1664525 + 1013904223;
        b = uint8_t(x >> 24 | 1);
    }
    return k;
}

bytes public_message(size_t n)
{
    bytes m(n);
    for (size_t i = 0; i < n; i++)
        m[i] = uint8_t(i * 7 + 3);
    return m;
}

// A short message and one of several blocks (several at once through the
// kernel for every block size).
constexpr size_t message_sizes[] = {20, 300};

struct model_run {
    needle_set needles;
    bytes inner;  // the inner hash's digest, the secret part of the outer hash's input
    bytes tag;
};

// The needles of HMAC(key, msg) on mac, and its tag; the tag is checked
// against OpenSSL's HMAC, so the model is the hash.
model_run model_hmac(const mac_case& mac, const bytes& key, const bytes& msg)
{
    model_run r;
    bytes ipad(mac.block, 0x36), opad(mac.block, 0x5c);
    for (size_t i = 0; i < key.size(); i++) {
        ipad[i] ^= key[i];
        opad[i] ^= key[i];
    }
    // The pieces that hold key bytes (beyond the key, a SHA-3 pad block is
    // the public 0x36 or 0x5c).
    tarn_test::add_words(r.needles.pieces, ipad.data(), key.size(), 8);
    tarn_test::add_words(r.needles.pieces, opad.data(), key.size(), 8);

    std::vector<bool> secret(mac.block, false);
    for (size_t i = 0; i < key.size(); i++)
        secret[i] = true;
    bytes inner_in = ipad;
    inner_in.insert(inner_in.end(), msg.begin(), msg.end());
    const bytes inner = mac.shape ? md_model(*mac.shape, mac.iv32, mac.iv64, inner_in, secret, mac.tag, r.needles)
                                  : sha3_model(mac.block, inner_in, mac.tag, r.needles);
    bytes outer_in = opad;
    outer_in.insert(outer_in.end(), inner.begin(), inner.end());
    secret.resize(outer_in.size(), true);  // the inner digest
    r.inner = inner;
    r.tag = mac.shape ? md_model(*mac.shape, mac.iv32, mac.iv64, outer_in, secret, mac.tag, r.needles)
                      : sha3_model(mac.block, outer_in, mac.tag, r.needles);
    return r;
}

// What the run below reads: globals, as run_below takes a plain function.
const mac_case* run_mac;
const uint8_t* run_key;
const uint8_t* run_msg;
uint32_t run_len;
uint8_t run_tag[HASH_DIGEST_MAX];

void call_hmac() { run_mac->hmac(run_tag, run_key, 64, run_msg, run_len); }

// The tool's way (HS256/384/512): the registry row's init, update and final
// on a context in the caller's frame, wiped after.
void call_registry()
{
    mac_ops ops;
    mac_get_ops(&ops, run_mac->id);
    alignas(32) uint8_t ctx[MAC_CONTEXT_MAX];
    ops.init(ctx, run_key, 64);
    ops.update(ctx, run_msg, run_len);
    ops.final(run_tag, ctx);
    mem_wipe(ctx, sizeof ctx);
}

void call_digest() { run_mac->digest(run_tag, run_msg, run_len); }

struct search_result {
    size_t count[kind_count] = {};
    std::vector<size_t> word_hits, piece_hits;  // needle indices
    bool empty() const { return word_hits.empty() && piece_hits.empty(); }
    // "16 block words, 48 W+K", or "nothing".
    std::string text() const
    {
        std::string s;
        auto add = [&](size_t k, const char* what) {
            if (!k)
                return;
            if (!s.empty())
                s += ", ";
            s += std::to_string(k) + " " + what;
        };
        add(piece_hits.size(), "pad-block pieces");
        for (int i = 0; i < kind_count; i++)
            add(count[i], kind_names[i]);
        return s.empty() ? "nothing" : s;
    }
};

// Runs f with its frames 16 to 64 bytes lower (alloca takes multiples of
// 16): where a kernel aligns its frame to 32 or 64 bytes, what its callers'
// frames overwrite of it depends on where the stack starts.
[[gnu::noinline]] void run_shifted(void (*f)(), size_t shift)
{
    volatile uint8_t* pad = static_cast<volatile uint8_t*>(__builtin_alloca(shift + 1));
    pad[0] = 0;
    tarn_test::run_below(f);
    asm volatile("" : : "r"(pad) : "memory");
}

// Runs f on a cleared stack and searches the dead stack after it, at each
// of the four stack alignments modulo 64, once for the words and once for
// the pieces at any offset (a search's allocations could overwrite what the
// next one looks for); the hits of all runs count. f is called once before,
// so that nothing done once per process (symbol binding, a slot's resolver)
// runs over the frames searched.
search_result run_and_search(void (*f)(), const needle_set& n)
{
    const tarn_test::word_lookup words(n.words), pieces(n.pieces);
    std::vector<bool> word_found(n.words.size()), piece_found(n.pieces.size());
    f();
    for (size_t shift = 0; shift < 64; shift += 16) {
        tarn_test::clear_stack();
        run_shifted(f, shift);
        for (const tarn_test::word_hit& h : tarn_test::stack_word_hits(words))
            word_found[h.needle] = true;
        tarn_test::clear_stack();
        run_shifted(f, shift);
        for (const tarn_test::word_hit& h : tarn_test::stack_word_hits(pieces, true))
            piece_found[h.needle] = true;
    }
    search_result r;
    for (size_t i = 0; i < word_found.size(); i++)
        if (word_found[i]) {
            r.count[n.kinds[i]]++;
            r.word_hits.push_back(i);
        }
    for (size_t i = 0; i < piece_found.size(); i++)
        if (piece_found[i])
            r.piece_hits.push_back(i);
    return r;
}

// What the registers are searched for: the words and pad-block pieces of
// the stack search, and the raw key's and the inner digest's 4- and 8-byte
// words (a copy passes through registers whole), each with what it is.
struct register_needles {
    std::vector<stack_word> words;
    std::vector<std::string> what;
};

register_needles registers_needles(const model_run& model, const bytes& key)
{
    const needle_set& n = model.needles;
    register_needles r;
    for (size_t i = 0; i < n.words.size(); i++) {
        r.words.push_back(n.words[i]);
        r.what.push_back(kind_names[n.kinds[i]]);
    }
    for (const stack_word& w : n.pieces) {
        r.words.push_back(w);
        r.what.push_back("pad-block piece");
    }
    for (unsigned size : {4u, 8u}) {
        tarn_test::add_words(r.words, key.data(), key.size(), size);
        r.what.resize(r.words.size(), "key word");
        tarn_test::add_words(r.words, model.inner.data(), model.inner.size(), size);
        r.what.resize(r.words.size(), "inner digest word");
    }
    return r;
}

// The needles found in the registers right after call: "nothing", or the
// first of them.
std::string registers_after(void (*call)(), const register_needles& r)
{
    const tarn_test::word_lookup lookup(r.words);
    const tarn_test::hit_report found = tarn_test::report_register_hits(
        tarn_test::register_hits_after(call, lookup), r.words.size(), [&](size_t k) { return r.what[k]; });
    return found.count ? std::to_string(found.count) + " words:" + found.text : "nothing";
}

// Runs call (which computes run_mac's HMAC) on each message and expects the
// model's tag, no needle in the dead stack and none in the registers after
// the call.
void expect_nothing_left(const mac_case& mac, const std::string& where, void (*call)())
{
    const bytes key = wipe_key();
    for (size_t size : message_sizes) {
        const bytes msg = public_message(size);
        const model_run model = model_hmac(mac, key, msg);
        run_mac = &mac;
        run_key = key.data();
        run_msg = msg.data();
        run_len = uint32_t(msg.size());
        const search_result found = run_and_search(call, model.needles);
        EXPECT_TRUE(found.empty()) << where << ", " << size << "-byte message: " << found.text();
        EXPECT_EQ(bytes(run_tag, run_tag + mac.tag), model.tag) << where << ", " << size << "-byte message";
        EXPECT_EQ(registers_after(call, registers_needles(model, key)), "nothing")
            << where << ", " << size << "-byte message: left in the vector registers";
    }
}

// The model computes HMAC: its tags are OpenSSL's, for each MAC and message.
TEST(MacStackWipe, ModelTagsAreOpensslHmac)
{
    const bytes key = wipe_key();
    for (const mac_case& mac : macs) {
        for (size_t size : message_sizes) {
            const bytes msg = public_message(size);
            uint8_t want[EVP_MAX_MD_SIZE];
            unsigned len = 0;
            ASSERT_NE(HMAC(mac.oracle(), key.data(), int(key.size()), msg.data(), msg.size(), want, &len), nullptr);
            ASSERT_EQ(len, mac.tag);
            EXPECT_EQ(model_hmac(mac, key, msg).tag, bytes(want, want + len)) << mac.name << ", " << size;
        }
    }
}

TARN_TEST_EACH_TIER(MacStackWipe, LeavesNoKeyMaterial, mac_rows(), row)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    hold_tier hold(row);
    expect_nothing_left(*row.mac, row.name(), call_hmac);
}

// Through the dispatch slots as they are: each processor class's choice,
// when the test program runs as that class (TARN_TEST_AS).
TEST(MacStackWipe, DispatchedMacsLeaveNoKeyMaterial)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    for (const mac_case& mac : macs)
        expect_nothing_left(mac, std::string(mac.name) + "/dispatched", call_hmac);
}

// The tool's HS256/384/512 path: the registry's rows, context in the frame.
TEST(MacStackWipe, RegistryRowsLeaveNoKeyMaterial)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    for (const mac_case& mac : macs)
        expect_nothing_left(mac, std::string(mac.name) + "/registry", call_registry);
}

// The vector tiers' block functions clear the registers they used on their
// own (the portable tier's compiled code is left to the entries' clearing):
// one call on the ipad block from the initial value, with nothing around it
// that clears, leaves none of the block's schedule words, W + K or the
// midstate in the registers. A SHA-extensions kernel's working variables
// give the midstate with the digest.
const std::vector<mac_row>& kernel_rows()
{
    static const std::vector<mac_row> rows = [] {
        std::vector<mac_row> out;
        for (const mac_row& r : mac_rows())
            if (r.mac->fam != fam_keccak && r.tier != 0 && r.mac->id != MAC_HMAC_SHA384)
                out.push_back(r);
        return out;
    }();
    return rows;
}

const mac_row* kernel_row;
alignas(64) uint8_t kernel_block[128];
uint32_t kernel_state32[8];
uint64_t kernel_state64[8];

void call_kernel()
{
    switch (kernel_row->mac->fam) {
    case fam_sha1: sha1_tiers[kernel_row->tier].fn(kernel_state32, kernel_block, 1); break;
    case fam_sha256: sha256_tiers[kernel_row->tier].fn(kernel_state32, kernel_block, 1); break;
    case fam_sha512: sha512_tiers[kernel_row->tier].fn(kernel_state64, kernel_block, 1); break;
    case fam_keccak: break;
    }
}

TARN_TEST_EACH_TIER(MacStackWipe, BlockFunctionsClearTheirRegisters, kernel_rows(), row)
{
    const bytes key = wipe_key();
    const model_run model = model_hmac(*row.mac, key, public_message(20));
    const mac_case& mac = *row.mac;
    for (unsigned i = 0; i < mac.block; i++)
        kernel_block[i] = uint8_t((i < key.size() ? key[i] : 0) ^ 0x36);
    for (unsigned i = 0; i < mac.shape->state_words; i++) {
        kernel_state32[i] = mac.iv32 ? mac.iv32[i] : 0;
        kernel_state64[i] = mac.iv64 ? mac.iv64[i] : 0;
    }
    kernel_row = &row;
    EXPECT_EQ(registers_after(call_kernel, registers_needles(model, key)), "nothing");
    // The call computed the model's midstate.
    needle_set got;
    for (unsigned i = 0; i < mac.shape->state_words; i++)
        got.word(midstate, mac.iv32 ? kernel_state32[i] : kernel_state64[i], mac.shape->word);
    ASSERT_EQ(got.words.size(), mac.shape->state_words);
    for (const stack_word& w : got.words)
        EXPECT_TRUE(std::find_if(model.needles.words.begin(), model.needles.words.end(), [&](const stack_word& m) {
                        return m.value == w.value;
                    }) != model.needles.words.end())
            << "the block function's midstate is not the model's";
}

// The plant: the ipad block's bytes at an odd address, and the chosen words
// at their alignment, every other one byte-swapped, in a frame below the
// caller.
const bytes* plant_block;
const std::vector<stack_word>* plant_words;

[[gnu::noinline]] void plant()
{
    alignas(16) volatile uint8_t area[4096];
    size_t at = 3;
    for (uint8_t b : *plant_block)
        area[at++] = b;
    at = 512;
    for (size_t i = 0; i < plant_words->size(); i++) {
        const stack_word& w = (*plant_words)[i];
        for (unsigned j = 0; j < w.size; j++)
            area[at + j] = uint8_t(w.value >> (8 * (i % 2 ? w.size - 1 - j : j)));
        at += 8;
    }
    asm volatile("" : : "r"(area) : "memory");
}

// The search finds what is there: a planted copy of the ipad block (its key
// pieces, at an odd offset) and byte-swapped words of every kind the MAC has.
TEST(MacStackWipe, FindsAPlantedPadBlockAndWords)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    const bytes key = wipe_key();
    const bytes msg = public_message(300);
    for (const mac_case& mac : macs) {
        SCOPED_TRACE(mac.name);
        const model_run model = model_hmac(mac, key, msg);
        bytes block(mac.block, 0x36);
        for (size_t i = 0; i < key.size(); i++)
            block[i] ^= key[i];
        // Up to 24 words of each kind, spread over the kind's needles.
        std::vector<stack_word> words;
        std::vector<size_t> planted;
        for (int k = 0; k < kind_count; k++) {
            std::vector<size_t> of_kind;
            for (size_t i = 0; i < model.needles.words.size(); i++)
                if (model.needles.kinds[i] == k)
                    of_kind.push_back(i);
            for (size_t j = 0; j < of_kind.size(); j += (of_kind.size() + 23) / 24) {
                words.push_back(model.needles.words[of_kind[j]]);
                planted.push_back(of_kind[j]);
            }
        }
        ASSERT_LE(words.size() * 8, 4096u - 512);
        plant_block = &block;
        plant_words = &words;
        const search_result found = run_and_search(plant, model.needles);
        // Every planted word, and the ipad block's pieces (the first half).
        for (size_t i : planted)
            EXPECT_NE(std::find(found.word_hits.begin(), found.word_hits.end(), i), found.word_hits.end())
                << kind_names[model.needles.kinds[i]] << " " << i;
        for (size_t i = 0; i < model.needles.pieces.size() / 2; i++)
            EXPECT_NE(std::find(found.piece_hits.begin(), found.piece_hits.end(), i), found.piece_hits.end())
                << "ipad piece " << i;
        // The register search finds a word of each kind, a pad-block piece
        // and a key word, each planted in the registers alone.
        const register_needles r = registers_needles(model, key);
        const tarn_test::word_lookup lookup(r.words);
        std::set<std::string> kinds_planted;
        for (size_t i = 0; i < r.words.size(); i++) {
            if (kinds_planted.insert(r.what[i]).second) {
                EXPECT_TRUE(tarn_test::register_control_found(r.words[i].value, r.words[i].size, lookup))
                    << r.what[i] << " planted in the registers";
            }
        }
        EXPECT_EQ(kinds_planted.count("key word"), 1u);
        EXPECT_EQ(kinds_planted.count("inner digest word"), 1u);
        EXPECT_EQ(kinds_planted.count("pad-block piece"), 1u);
    }
}

// No false hits: an unkeyed hash of public data at the portable tier, which
// leaves its own schedule and state behind, leaves none of the needles.
TEST(MacStackWipe, UnkeyedHashLeavesNoNeedle)
{
    if (tarn_test::asan_build)
        GTEST_SKIP() << "AddressSanitizer moves locals off the stack";
    const bytes key = wipe_key();
    const bytes msg = public_message(300);
    for (const mac_case& mac : macs) {
        const model_run model = model_hmac(mac, key, msg);
        hold_tier hold(mac_row{&mac, 0});
        run_mac = &mac;
        run_msg = msg.data();
        run_len = uint32_t(msg.size());
        const search_result found = run_and_search(call_digest, model.needles);
        EXPECT_TRUE(found.empty()) << mac.name << ": " << found.text();
        EXPECT_EQ(registers_after(call_digest, registers_needles(model, key)), "nothing") << mac.name;
    }
}

}  // namespace mac_stack_wipe
