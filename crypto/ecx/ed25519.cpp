// Ed25519 (RFC 8032, pure): keys, signing, verification and the checks, over
// a hash row (SHA-512 for RFC 8032, BLAKE2b-512 for the second set).
#include "crypto/ecx/internal.h"
#include "crypto/ecx/table_scan_internal.h"
#include "crypto/hash/internal.h"
#include "crypto/rng/rng.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"

#include "crypto/mp/mp.h"
#include "crypto/runtime/cpu.h"

#include <string.h>

const uint32_t ed25519_order[8] = {0x5cf5d3ed, 0x5812631a, 0xa2f79cd6, 0x14def9de,
                                   0x00000000, 0x00000000, 0x00000000, 0x10000000};
const uint8_t ed25519_order_bytes[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
const uint8_t ed25519_identity_encoding[32] = {1};

bool ecx_draw(uint8_t* out, uint32_t n, const byte_span* parts, uint32_t count,
              uint8_t system_entropy) noexcept
{
    bool ok = system_entropy ? rng_system_bytes_with_input(out, n, parts, count) == n
                             : rng_bytes_with_input(out, n, parts, count) == 1;
    if (!ok)
        mem_wipe(out, n);
    return ok;
}

namespace {

// w (16 words) mod the group order L by Barrett's method on 64-bit limbs
// with mu = floor(2^512 / L), which is 2^512 / L - 0.22: the quotient
// estimate falls short of floor(w / L) by at most 1, so w - q L < 2L fits in
// 256 bits and one masked subtraction finishes. A few lines of code where the
// general remainder would bring its whole division in, cold. Constant time.
ED25519_SIGN_CODE
void reduce_wide(uint32_t out[8], const uint32_t w[16]) noexcept
{
    using u128 = unsigned __int128;
    static const uint64_t mu[5] = {0xed9ce5a30a2c131b, 0x2106215d086329a7, 0xffffffffffffffeb,
                                   0xffffffffffffffff, 0xf};
    static const uint64_t order[4] = {0x5812631a5cf5d3ed, 0x14def9dea2f79cd6, 0,
                                      0x1000000000000000};
    uint64_t x[8], q[10] = {}, r[4] = {}, t[4];
    for (int i = 0; i < 8; i++)
        x[i] = w[2 * i] | (uint64_t)w[2 * i + 1] << 32;
    // q = floor(w / 2^192) * mu; its words 5..9 are the quotient estimate.
    // The outer loops stay rolled: unrolled, they are a kilobyte more code
    // for a cold signature to fetch, for a few cycles.
#pragma GCC unroll 1
    for (int i = 0; i < 5; i++) {
        uint64_t carry = 0;
        for (int j = 0; j < 5; j++) {
            u128 v = (u128)x[3 + i] * mu[j] + q[i + j] + carry;
            q[i + j] = (uint64_t)v;
            carry = (uint64_t)(v >> 64);
        }
        q[i + 5] = carry;
    }
    // r = w - estimate * L, all mod 2^256: exact, as it is below 2L.
#pragma GCC unroll 1
    for (int i = 0; i < 4; i++) {
        uint64_t carry = 0;
        for (int j = 0; i + j < 4; j++) {
            u128 v = (u128)q[5 + i] * order[j] + r[i + j] + carry;
            r[i + j] = (uint64_t)v;
            carry = (uint64_t)(v >> 64);
        }
    }
    uint64_t borrow = 0;
    for (int i = 0; i < 4; i++) {
        u128 v = (u128)x[i] - r[i] - borrow;
        r[i] = (uint64_t)v;
        borrow = (uint64_t)(v >> 64) & 1;
    }
    borrow = 0;
    for (int i = 0; i < 4; i++) {
        u128 v = (u128)r[i] - order[i] - borrow;
        t[i] = (uint64_t)v;
        borrow = (uint64_t)(v >> 64) & 1;
    }
    // A borrow means r < L already: keep it.
    uint64_t keep = ct_mask_u64(borrow);
    for (int i = 0; i < 4; i++) {
        uint64_t v = ct_select_u64(keep, r[i], t[i]);
        out[2 * i] = (uint32_t)v;
        out[2 * i + 1] = (uint32_t)(v >> 32);
    }
    mem_wipe(x, sizeof x);
    mem_wipe(q, sizeof q);
    mem_wipe(r, sizeof r);
    mem_wipe(t, sizeof t);
}

}  // namespace

ED25519_SIGN_CODE
void ed25519_scalar_reduce64(uint32_t out[8], const uint8_t in[64]) noexcept
{
    uint32_t w[16];
    for (int i = 0; i < 16; i++)
        w[i] = load_le32(in + 4 * i);
    reduce_wide(out, w);
    mem_wipe(w, sizeof w);
}

ED25519_SIGN_CODE
void ed25519_scalar_muladd(uint32_t out[8], const uint32_t a[8], const uint32_t b[8],
                           const uint32_t c[8]) noexcept
{
    // a * b + c < 2^512, so 16 words hold it before the remainder.
    uint32_t t[16] = {};
    for (int i = 0; i < 8; i++) {
        uint64_t carry = 0;
        for (int j = 0; j < 8; j++) {
            carry += (uint64_t)a[i] * b[j] + t[i + j];
            t[i + j] = (uint32_t)carry;
            carry >>= 32;
        }
        t[i + 8] = (uint32_t)carry;
    }
    uint64_t carry = 0;
    for (int i = 0; i < 16; i++) {
        carry += (uint64_t)t[i] + (i < 8 ? c[i] : 0);
        t[i] = (uint32_t)carry;
        carry >>= 32;
    }
    reduce_wide(out, t);
    mem_wipe(t, sizeof t);
}

namespace {

// A bound on the stack a signature uses under its entry: the register
// spills of the scalar arithmetic (ed25519_scalar_muladd keeps words of the
// secret scalar there) lie about 6 KiB down with GCC 12; the entries clear
// this much once a call.
constexpr size_t sign_stack = 7 * 1024;

// The secret state of one key derivation or signature, wiped as a whole.
struct sign_state {
    alignas(16) uint8_t ctx[HASH_CONTEXT_MAX];
    uint8_t digest[64];
    uint32_t s[8];
    uint32_t r[8];
    uint32_t k[8];
    int32_t index[ed25519_comb_digits];
    uint32_t sign[ed25519_comb_digits];
    ed25519_work work;
};

// The comb of two scalars' secrets: only a signature that derives its public
// key needs them, so the others neither fill nor wipe the space.
struct pair_state {
    int32_t index[2 * ed25519_comb_digits];
    uint32_t sign[2 * ed25519_comb_digits];
    ed25519_work work[2];
};

void clamp(uint8_t h[32]) noexcept
{
    h[0] &= 0xf8;
    h[31] &= 0x7f;
    h[31] |= 0x40;
}

void load_scalar(uint32_t s[8], const uint8_t in[32]) noexcept
{
    for (int i = 0; i < 8; i++)
        s[i] = load_le32(in + 4 * i);
}

// pub = encoding of [s]B.
void public_from_scalar(uint8_t pub[32], sign_state* st) noexcept
{
    const curve_backend_table* row = curve25519_backend();
    row->base_mul(&st->work, st->s, st->index, st->sign);
    ed25519_point_encode(pub, &st->work.acc, row, &st->work);
}

// st->digest = H(in); through the streaming calls signing makes anyway, so
// that a lone signature fetches no code for the one-shot form.
ED25519_SIGN_CODE
void hash_seed(const hash_ops* h, sign_state* st, const uint8_t* in, uint32_t len) noexcept
{
    h->init(st->ctx);
    h->update(st->ctx, in, len);
    h->final(st->digest, st->ctx);
}

void ed25519_public_from_seed(const hash_ops* h, uint8_t pub[32], const uint8_t seed[32]) noexcept
{
    sign_state st;
    hash_seed(h, &st, seed, 32);
    clamp(st.digest);
    load_scalar(st.s, st.digest);
    public_from_scalar(pub, &st);
    mem_wipe(&st, sizeof st);
}

// RFC 8032 5.1.6 steps 2 and 3: st->r = H(prefix || msg) mod L.
ED25519_SIGN_CODE
void sign_nonce(const hash_ops* h, sign_state* st, const uint8_t prefix[32], const uint8_t* msg,
                uint32_t len) noexcept
{
    h->init(st->ctx);
    h->update(st->ctx, prefix, 32);
    h->update(st->ctx, msg, len);
    h->final(st->digest, st->ctx);
    ed25519_scalar_reduce64(st->r, st->digest);
}

// Steps 4 and 5 with R already in sig: S = (r + H(R || pub || msg) s) mod L.
ED25519_SIGN_CODE
void sign_finish(const hash_ops* h, sign_state* st, uint8_t sig[64], const uint8_t pub[32],
                 const uint8_t* msg, uint32_t len) noexcept
{
    h->init(st->ctx);
    h->update(st->ctx, sig, 32);
    h->update(st->ctx, pub, 32);
    h->update(st->ctx, msg, len);
    h->final(st->digest, st->ctx);
    ed25519_scalar_reduce64(st->k, st->digest);
    ed25519_scalar_muladd(st->k, st->k, st->s, st->r);
    for (int i = 0; i < 8; i++)
        store_le32(sig + 32 + 4 * i, st->k[i]);
}

// RFC 8032 5.1.6 with the clamped scalar in st->s and the prefix given.
ED25519_SIGN_CODE
void ed25519_sign_core(const hash_ops* h, sign_state* st, uint8_t sig[64], const uint8_t prefix[32],
                       const uint8_t pub[32], const uint8_t* msg, uint32_t len) noexcept
{
    const curve_backend_table* row = curve25519_backend();
    sign_nonce(h, st, prefix, msg, len);
    row->base_mul(&st->work, st->r, st->index, st->sign);
    ed25519_point_encode(sig, &st->work.acc, row, &st->work);
    sign_finish(h, st, sig, pub, msg, len);
}

// Asks now for what a cold signature reads: all of its code (about 20 KB,
// the section tarn_sign_text) and the comb table's first window. Fetched as
// it runs, each line of code would be a wait of its own, about a third of a
// cold call; asked for at once, the misses and page walks overlap each other
// and the hashing. From the end: the hash module links after this one, so
// the hashing a call begins with lies last (asked for first, measured 3 to 5
// points of libsodium's time better than from the start). The addresses are
// the same whatever the secrets.
ED25519_SIGN_CODE
void prefetch_sign_path() noexcept
{
    for (const char* c = sign_text_end; c > sign_text_start;) {
        c -= 64;
        _mm_prefetch(c, _MM_HINT_T1);
    }
    table_scan::prefetch(ed25519_base_comb_table, sizeof(ed25519_niels) * ed25519_comb_entries);
}

// Signs with the seed and pub, its public key derived beforehand; null pub:
// derived here, [s]B beside [r]B in one pass over the comb table. Not
// inlined: the entries clear the frames below theirs once it returns.
[[gnu::noinline]] ED25519_SIGN_CODE
void ed25519_sign_seed(const hash_ops* h, uint8_t sig[64], const uint8_t seed[32],
                       const uint8_t* pub, const uint8_t* msg, uint32_t len) noexcept
{
    prefetch_sign_path();
    sign_state st;
    uint8_t prefix[32], derived[32];
    hash_seed(h, &st, seed, 32);
    clamp(st.digest);
    load_scalar(st.s, st.digest);
    memcpy(prefix, st.digest + 32, 32);
    if (pub) {
        ed25519_sign_core(h, &st, sig, prefix, pub, msg, len);
    } else {
        const curve_backend_table* row = curve25519_backend();
        pair_state ps;
        sign_nonce(h, &st, prefix, msg, len);
        row->base_mul_pair(ps.work, st.s, st.r, ps.index, ps.sign);
        ed25519_point_encode_pair(derived, sig, &ps.work[0].acc, &ps.work[1].acc, row, &ps.work[0]);
        mem_wipe(&ps, sizeof ps);
        sign_finish(h, &st, sig, derived, msg, len);
    }
    mem_wipe(&st, sizeof st);
    mem_wipe(prefix, sizeof prefix);
}

void ed25519_expand_wide(const hash_ops* h, uint8_t pub[32], uint8_t expanded[96],
                         const uint8_t secret[128]) noexcept
{
    sign_state st;
    hash_seed(h, &st, secret, 128);
    memcpy(expanded, st.digest, 64);
    clamp(expanded);
    load_scalar(st.s, expanded);
    public_from_scalar(expanded + 64, &st);
    mem_wipe(&st, sizeof st);
    memcpy(pub, expanded + 64, 32);
}

[[gnu::noinline]] void sign_expanded(const hash_ops* h, uint8_t sig[64], const uint8_t expanded[96],
                   const uint8_t* msg, uint32_t len) noexcept
{
    sign_state st;
    load_scalar(st.s, expanded);
    ed25519_sign_core(h, &st, sig, expanded + 32, expanded + 64, msg, len);
    mem_wipe(&st, sizeof st);
}

int generate(const hash_ops* h, uint8_t priv[32], uint8_t pub[32], const byte_span* parts,
             uint32_t count, uint8_t system_entropy) noexcept
{
    if (!ecx_draw(priv, 32, parts, count, system_entropy))
        return 0;
    ed25519_public_from_seed(h, pub, priv);
    return 1;
}

int expanded_generate(const hash_ops* h, uint8_t pub[32], uint8_t expanded[96],
                      const byte_span* parts, uint32_t count, uint8_t system_entropy) noexcept
{
    uint8_t secret[128];
    if (!ecx_draw(secret, sizeof secret, parts, count, system_entropy)) {
        mem_wipe(expanded, 96);
        return 0;
    }
    ed25519_expand_wide(h, pub, expanded, secret);
    mem_wipe(secret, sizeof secret);
    return 1;
}

int pair_check(const hash_ops* h, const uint8_t priv[32], const uint8_t pub[32]) noexcept
{
    uint8_t derived[32];
    ed25519_public_from_seed(h, derived, priv);
    return memcmp(derived, pub, 32) == 0;
}

// Every operation of a set but the public-key check starts with its row.
// RFC 8032's set hashes a few blocks once per call, so it takes SHA-512's
// short-input row, whose code a cold signature fetches in a fraction of the
// time.
ED25519_SIGN_CODE
hash_ops sha512_row() noexcept
{
    vector_state_clear();
    return sha512_short_ops;
}

hash_ops blake2b_row() noexcept
{
    vector_state_clear();
    hash_ops row;
    hash_get_ops(&row, HASH_BLAKE2B_512);
    return row;
}

}  // namespace

int ed25519_verify_core(const hash_ops* h, const uint8_t sig[64], const uint8_t pub[32],
                        const uint8_t* msg, uint32_t len, ed25519_verify_path path) noexcept
{
    if (!ecx_scalar_below(sig + 32, ed25519_order_bytes, 32))
        return 0;
    const curve_backend_table* row = curve25519_backend();
    ed25519_work work;
    ed25519_point a, r;
    if (!row->point_decode(&a, pub, false, &work) || !row->point_decode(&r, sig, true, &work))
        return 0;
    alignas(16) uint8_t ctx[HASH_CONTEXT_MAX];
    uint8_t digest[64];
    h->init(ctx);
    h->update(ctx, sig, 32);
    h->update(ctx, pub, 32);
    h->update(ctx, msg, len);
    h->final(digest, ctx);
    uint32_t k[8], s[8];
    ed25519_scalar_reduce64(k, digest);
    load_scalar(s, sig + 32);
    if (path == ED25519_VERIFY_AUTO) {
        int res = ed25519_verify_halfsize(&a, &r, s, k, row, &work);
        if (res >= 0)
            return res;
    }
    return ed25519_verify_plain(&a, &r, s, k, row, &work);
}

bool ed25519_verify_plain(const ed25519_point* a, const ed25519_point* r, const uint32_t s[8],
                          const uint32_t k[8], const curve_backend_table* row,
                          ed25519_work* work) noexcept
{
    ed25519_cached table_a[8], neg_r;
    int8_t ds[254], dk[254];
    row->odd_multiples(table_a, a, true, work);
    row->to_cached(&neg_r, r, true, work);
    mp_wnaf_recode(ds, s, 8, 8, 254);
    mp_wnaf_recode(dk, k, 8, 5, 254);
    // [S]B - [k]A - R
    row->multi_scalar_mul(work, 253, ds, nullptr, dk, table_a, nullptr, nullptr, &neg_r);
    return ed25519_point_is_neutral(&work->acc, work);
}

namespace {

int ed25519_point_order_check(const uint8_t pub[32]) noexcept
{
    vector_state_clear();
    if (memcmp(pub, ed25519_identity_encoding, 32) == 0)
        return 0;
    const curve_backend_table* row = curve25519_backend();
    ed25519_work work;
    ed25519_point a;
    if (!row->point_decode(&a, pub, false, &work))
        return 0;
    // Every other encoding of the neutral point too: with such an A, any
    // (R = [S]B, S) would verify for every message.
    if (ed25519_point_is_neutral(&a, &work))
        return 0;
    ed25519_cached table[8];
    int8_t dl[254];
    row->odd_multiples(table, &a, false, &work);
    mp_wnaf_recode(dl, ed25519_order, 8, 5, 254);
    row->multi_scalar_mul(&work, 253, nullptr, nullptr, dl, table, nullptr, nullptr, nullptr);
    return ed25519_point_is_neutral(&work.acc, &work);
}

}  // namespace

// The SHA-512 set (RFC 8032) and the BLAKE2b-512 set.
#define ED25519_DEFINE_SET(prefix, row_fn)                                                     \
    int prefix##_generate(uint8_t priv[32], uint8_t pub[32], const byte_span* parts,           \
                          uint32_t count, uint8_t system_entropy) noexcept                     \
    {                                                                                          \
        hash_ops h = row_fn();                                                                 \
        return generate(&h, priv, pub, parts, count, system_entropy);                          \
    }                                                                                          \
    void prefix##_public_from_private(uint8_t pub[32], const uint8_t priv[32]) noexcept        \
    {                                                                                          \
        hash_ops h = row_fn();                                                                 \
        ed25519_public_from_seed(&h, pub, priv);                                               \
    }                                                                                          \
    int prefix##_pair_check(const uint8_t priv[32], const uint8_t pub[32]) noexcept            \
    {                                                                                          \
        hash_ops h = row_fn();                                                                 \
        return pair_check(&h, priv, pub);                                                      \
    }                                                                                          \
    int prefix##_public_check(const uint8_t pub[32]) noexcept                                  \
    {                                                                                          \
        return ed25519_point_order_check(pub);                                                 \
    }                                                                                          \
    ED25519_SIGN_CODE void prefix##_sign(uint8_t sig[64], const uint8_t priv[32],              \
                                         const uint8_t*, const uint8_t* msg, uint32_t len) noexcept\
    {                                                                                          \
        hash_ops h = row_fn();                                                                 \
        ed25519_sign_seed(&h, sig, priv, nullptr, msg, len);                                   \
        stack_wipe(sign_stack);                                                                \
    }                                                                                          \
    ED25519_SIGN_CODE void prefix##_sign_with_public(uint8_t sig[64], const uint8_t priv[32],  \
                                                     const uint8_t pub[32],                    \
                                                     const uint8_t* msg, uint32_t len) noexcept\
    {                                                                                          \
        hash_ops h = row_fn();                                                                 \
        ed25519_sign_seed(&h, sig, priv, pub, msg, len);                                       \
        stack_wipe(sign_stack);                                                                \
    }                                                                                          \
    int prefix##_verify(const uint8_t sig[64], const uint8_t pub[32], const uint8_t* msg,      \
                        uint32_t len) noexcept                                                 \
    {                                                                                          \
        hash_ops h = row_fn();                                                                 \
        return ed25519_verify_core(&h, sig, pub, msg, len, ED25519_VERIFY_AUTO);               \
    }                                                                                          \
    int prefix##_expanded_generate(uint8_t pub[32], uint8_t expanded[96],                      \
                                   const byte_span* parts, uint32_t count,                     \
                                   uint8_t system_entropy) noexcept                            \
    {                                                                                          \
        hash_ops h = row_fn();                                                                 \
        return expanded_generate(&h, pub, expanded, parts, count, system_entropy);             \
    }                                                                                          \
    void prefix##_expanded_from_bytes(uint8_t pub[32], uint8_t expanded[96],                   \
                                      const uint8_t secret[128]) noexcept                      \
    {                                                                                          \
        hash_ops h = row_fn();                                                                 \
        ed25519_expand_wide(&h, pub, expanded, secret);                                        \
    }                                                                                          \
    void prefix##_expanded_public(uint8_t pub[32], const uint8_t expanded[96]) noexcept        \
    {                                                                                          \
        memcpy(pub, expanded + 64, 32);                                                        \
    }                                                                                          \
    void prefix##_sign_expanded(uint8_t sig[64], const uint8_t expanded[96],                   \
                                const uint8_t* msg, uint32_t len) noexcept                     \
    {                                                                                          \
        hash_ops h = row_fn();                                                                 \
        sign_expanded(&h, sig, expanded, msg, len);                                            \
        stack_wipe(sign_stack);                                                                \
    }                                                                                          \
    void prefix##_sign_nopub(uint8_t sig[64], const uint8_t priv[32], const uint8_t* msg,      \
                             uint32_t len) noexcept                                            \
    {                                                                                          \
        hash_ops h = row_fn();                                                                 \
        ed25519_sign_seed(&h, sig, priv, nullptr, msg, len);                                   \
        stack_wipe(sign_stack);                                                                \
    }

ED25519_DEFINE_SET(ed25519, sha512_row)
ED25519_DEFINE_SET(ed25519_blake2b, blake2b_row)

ED25519_SIGN_CODE void ed25519_sign_with_public_uncleared(uint8_t sig[64], const uint8_t priv[32],
                                                          const uint8_t pub[32],
                                                          const uint8_t* msg,
                                                          uint32_t len) noexcept
{
    hash_ops h = sha512_row();
    ed25519_sign_seed(&h, sig, priv, pub, msg, len);
}
