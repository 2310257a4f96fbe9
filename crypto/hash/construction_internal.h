// Internal templates behind the constructions declared in
// construction_decls.h, written once over a hash.
//
// A hash module describes its hash with a descriptor struct H:
//
//   struct sha256_desc {
//       using context = sha256_context;            // copyable by value
//       using hmac_context = sha256_hmac_context;  // { context inner, outer; }
//       static constexpr uint32_t block_size = 64;  // HMAC block (B)
//       static constexpr uint32_t digest_size = 32; // hLen, at most 64
//       static void init(context* c) noexcept;
//       static void update(context* c, const void* data, uint32_t len) noexcept;
//       static void final(uint8_t* out, context* c) noexcept;  // hLen bytes
//   };
//
// and, in one .cpp file, emits its public entry points (declared with the
// macros of construction_decls.h) with
//
//   TARN_HASH_HMAC_DEFINE(sha256, sha256_desc)
//   TARN_HASH_KDF_DEFINE(sha256, sha256_desc)
//   TARN_HASH_KDF_NOPAD_DEFINE(sha256, sha256_desc)   // where declared
//
// or calls the templates below directly. Inline update/final in the same file
// let the compiler specialise the fixed-length absorptions (counters, pads,
// chained digests). scrypt's BlockMix and ROMix do not depend on the hash and
// live once in scrypt.cpp.
//
// Every keyed intermediate the templates own (key blocks, pads, digests,
// contexts, PRK, U and T) is wiped before return; contexts the caller passes
// in stay the caller's to clear. Each public entry the macros emit clears
// the vector registers as it returns (registers_wiped_on_return), once a
// call: the templates run inside them, loops included.
#pragma once

#include "crypto/hash/construction_decls.h"
#include "crypto/hash/internal.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace hash_construct {

// Wipes each object through the runtime's wipe.
template <class... T>
inline void wipe(T&... objects) noexcept
{
    (mem_wipe(&objects, sizeof objects), ...);
}

// Copies the first min(n, *left) bytes of block to *out and advances; a final
// partial block never writes past the caller's length.
inline void emit(uint8_t*& out, uint32_t& left, const uint8_t* block, uint32_t n) noexcept
{
    // The clamp is what lets callers loop on left alone. With 10 bytes left and a 32-byte block,
    // 10 are copied, left drops to 0 and the loop in the caller ends without a separate case for
    // the tail.
    uint32_t take = left < n ? left : n;
    memcpy(out, block, take);
    out += take;
    left -= take;
}

// Leaves the inner and outer contexts having each absorbed exactly one block, the key XORed with
// its pad. That state depends on the key alone, so the KDFs below build it once, copy it by value
// for each message and skip the key setup from then on.
template <class H>
void hmac_init(typename H::hmac_context* ctx, const void* key, uint32_t keylen) noexcept
{
    constexpr uint32_t B = H::block_size;
    // The digest has to fit in k, which receives it when a long key is hashed. The bound also
    // keeps B - H::digest_size from wrapping in the memset that fills the rest of the block.
    static_assert(H::digest_size <= B && H::digest_size <= 64);
    uint8_t k[B];
    // The comparison is strict: a key of exactly B bytes is used as it stands. With B = 64 and a
    // 32-byte digest, a 64-byte key fills k directly, while a 65-byte key becomes 32 digest bytes
    // followed by 32 zeros.
    if (keylen > B) {
        typename H::context c;
        H::init(&c);
        H::update(&c, key, keylen);
        H::final(k, &c);
        wipe(c);
        memset(k + H::digest_size, 0, B - H::digest_size);
    } else {
        // An empty key may come with a null pointer, which memcpy must not be given even for zero
        // bytes. The memset below then fills the whole block.
        if (keylen)
            memcpy(k, key, keylen);
        memset(k + keylen, 0, B - keylen);
    }
    uint8_t pad[B];
    // Both pads are derived from k rather than from one another, so pad can be reused for the
    // second one, but k has to stay intact until the outer pad has been built.
    for (uint32_t i = 0; i < B; ++i)
        pad[i] = k[i] ^ 0x36;
    H::init(&ctx->inner);
    H::update(&ctx->inner, pad, B);
    for (uint32_t i = 0; i < B; ++i)
        pad[i] = k[i] ^ 0x5c;
    H::init(&ctx->outer);
    H::update(&ctx->outer, pad, B);
    wipe(k, pad);
}

// Message bytes go to the inner hash alone. The outer context stays as hmac_init left it, one
// block in, until hmac_final feeds it the inner digest. Successive calls therefore continue one
// message.
template <class H>
inline void hmac_update(typename H::hmac_context* ctx, const void* data, uint32_t len) noexcept
{
    H::update(&ctx->inner, data, len);
}

// Finishes the inner hash, feeds its digest to the outer one and writes digest_size bytes to out.
// Both contexts are used up by this: another message under the same key needs a fresh hmac_init or
// a copy of the keyed context taken beforehand. ctx is not wiped here; the templates that own one
// wipe it themselves.
template <class H>
void hmac_final(uint8_t* out, typename H::hmac_context* ctx) noexcept
{
    uint8_t inner[H::digest_size];
    H::final(inner, &ctx->inner);
    H::update(&ctx->outer, inner, H::digest_size);
    // out is written in this last step, after the message has been absorbed. That is why
    // pbkdf2_parts and hkdf can pass the buffer that was part of the message as the destination of
    // its MAC.
    H::final(out, &ctx->outer);
    wipe(inner);
}

// One-shot MAC over a local context, which is wiped before return. hkdf uses it for its extract
// step, with the salt in the key position.
template <class H>
void hmac(uint8_t* out, const void* key, uint32_t keylen, const void* data, uint32_t len) noexcept
{
    typename H::hmac_context ctx;
    hmac_init<H>(&ctx, key, keylen);
    H::update(&ctx.inner, data, len);
    hmac_final<H>(out, &ctx);
    wipe(ctx);
}

// Output block i is H(seed || BE32(i)), counting from 0, and the last block is cut to fit. For 40
// bytes from a 32-byte digest, counters 0 and 1 are hashed and 8 bytes of the second block are
// used. An outlen of 0 writes nothing.
template <class H>
void mgf1(uint8_t* out, uint32_t outlen, const void* seed, uint32_t seedlen) noexcept
{
    typename H::context base;
    H::init(&base);
    // The seed is absorbed once, before any output is written. The loop resumes from a copy of
    // this state, so a long seed costs nothing extra per block.
    H::update(&base, seed, seedlen);
    uint8_t block[H::digest_size];
    // outlen is the function's own copy, and emit lowers it through a reference; that is what ends
    // the loop. i cannot wrap, because a 32-bit byte count runs out before the block number does.
    for (uint32_t i = 0; outlen; ++i) {
        typename H::context c = base;
        uint8_t ctr[4];
        store_be32(ctr, i);
        H::update(&c, ctr, 4);
        H::final(block, &c);
        emit(out, outlen, block, H::digest_size);
        wipe(c);
    }
    wipe(base, block);
}

// Common core of the counter-based KDFs. A block is H(Z || counter || parts) when counter_first is
// false and H(counter || Z || parts) when it is true, with the counter as four big-endian bytes or
// padded to a full hash block. The entries emitted by TARN_HASH_KDF_DEFINE differ in the starting
// counter and these two flags.
template <class H>
void kdf_counter(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,
                 const byte_span* parts, uint32_t nparts, uint32_t counter, bool counter_first,
                 bool pad_counter) noexcept
{
    constexpr uint32_t B = H::block_size;
    typename H::context base;
    H::init(&base);
    // With the counter after Z, Z is a fixed prefix and can be absorbed once into base. With the
    // counter in front, the prefix changes from block to block, so base stays empty and Z is
    // hashed again in the loop.
    if (!counter_first)
        H::update(&base, Z, Zlen);
    // The padded counter is one whole block: B - 4 zero bytes, then BE32.
    uint8_t padded[B] = {};
    // ctr points at the last four bytes of padded, so one store below updates the short and the
    // padded form together. With B = 64 the counter sits at offsets 60 to 63 and the 60 bytes
    // before it stay zero.
    uint8_t* ctr = padded + B - 4;
    uint8_t block[H::digest_size];
    // parts, and Z too when counter_first is set, are read again for each block after earlier
    // output has been written. For outputs longer than one digest, out must therefore not overlap
    // them.
    while (outlen) {
        typename H::context c = base;
        // The increment comes after the store, so the first block uses the caller's value itself:
        // starting at 1, the blocks see 1, 2, 3. The sum is taken modulo 2^32.
        store_be32(ctr, counter++);
        // The padded form fills one block exactly, so with the counter in front Z starts on a
        // block boundary. The two forms hash different messages and give unrelated output, so the
        // flag is part of the KDF's definition.
        if (pad_counter)
            H::update(&c, padded, B);
        else
            H::update(&c, ctr, 4);
        if (counter_first)
            H::update(&c, Z, Zlen);
        // The parts are absorbed back to back with no lengths or separators, so the output depends
        // on their concatenation and not on where it is split. With nparts 0 nothing is added.
        for (uint32_t i = 0; i < nparts; ++i)
            H::update(&c, parts[i].data, parts[i].length);
        H::final(block, &c);
        emit(out, outlen, block, H::digest_size);
        wipe(c);
    }
    wipe(base, block);
}

// Hashes the parts down to one digest, label, and then makes block i as HMAC(key, label ||
// LE64(i)), counting from 0. The parts are thus read once, however long the output is.
template <class H>
void hmac_kdf_parts(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
                    const byte_span* parts, uint32_t nparts) noexcept
{
    uint8_t label[H::digest_size];
    typename H::context c;
    H::init(&c);
    for (uint32_t i = 0; i < nparts; ++i)
        H::update(&c, parts[i].data, parts[i].length);
    H::final(label, &c);

    // keyed ends up holding the key and the label. A block then needs a copy of it plus the eight
    // counter bytes, and neither the key nor the parts are touched again.
    typename H::hmac_context keyed;
    hmac_init<H>(&keyed, key, keylen);
    H::update(&keyed.inner, label, H::digest_size);
    uint8_t block[H::digest_size];
    for (uint64_t i = 0; outlen; ++i) {
        typename H::hmac_context m = keyed;
        uint8_t le[8];
        // The counter enters the MAC as eight little-endian bytes, unlike the four big-endian ones
        // in mgf1 and kdf_counter. Its width and byte order are part of the derived value, so
        // narrowing i or the store would change the output.
        store_le64(le, i);
        H::update(&m.inner, le, 8);
        hmac_final<H>(block, &m);
        emit(out, outlen, block, H::digest_size);
        wipe(m);
    }
    wipe(keyed, block);
}

// Extract, then expand: PRK = HMAC(salt, ikm), and T(i) = HMAC(PRK, T(i-1) || info || i) with i
// starting at 1. An empty salt is handled by hmac_init, which then works from a zero-filled key
// block.
template <class H>
void hkdf(uint8_t* out, uint32_t outlen, const void* ikm, uint32_t ikmlen, const void* salt,
          uint32_t saltlen, const void* info, uint32_t infolen) noexcept
{
    constexpr uint32_t D = H::digest_size;
    // RFC 5869 defines at most 255 blocks; the rest of out is zeroed rather
    // than filled from a wrapped counter.
    constexpr uint32_t limit = 255 * D;
    // With a 32-byte digest the limit is 8160 bytes. A request for 9000 gets 8160 derived bytes
    // followed by 840 zeros, and since the function returns nothing the caller is not told. The
    // zeroing must come before outlen is cut, as it needs the original length.
    if (outlen > limit) {
        memset(out + limit, 0, outlen - limit);
        outlen = limit;
    }
    uint8_t prk[D];
    hmac<H>(prk, salt, saltlen, ikm, ikmlen);
    typename H::hmac_context keyed;
    // The expand step is keyed by the PRK, so this second context is built from it once and copied
    // for each T block.
    hmac_init<H>(&keyed, prk, D);
    uint8_t t[D];
    // T(0) is the empty string. A zero tlen makes the first round absorb nothing from t, which is
    // still uninitialised at that point; later rounds chain the full digest.
    uint32_t tlen = 0;
    // One byte is enough for i because of the limit above. Block 255 brings outlen to 0 at the
    // latest, so the wrap to 0 in the increment after it is never used as a block number.
    for (uint8_t i = 1; outlen; ++i) {
        typename H::hmac_context m = keyed;
        H::update(&m.inner, t, tlen);
        H::update(&m.inner, info, infolen);
        // i is hashed straight from its own storage. This relies on its being a single byte; a
        // wider type would need an explicit byte order.
        H::update(&m.inner, &i, 1);
        // t is overwritten only after m has absorbed its previous value, so one buffer carries the
        // chain from T(i-1) to T(i).
        hmac_final<H>(t, &m);
        tlen = D;
        emit(out, outlen, t, D);
        wipe(m);
    }
    wipe(prk, keyed, t);
}

// Each output block is the XOR of a chain of MACs under the password: U1 = HMAC(password, salt ||
// BE32(index)), then Uj = HMAC(password, Uj-1). The salt is the concatenation of parts. The work
// is iterations MACs per block, so 40 bytes from a 32-byte digest at 1000 iterations take 2000
// MACs, and 8 bytes of the second block are used.
template <class H>
void pbkdf2_parts(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                  const byte_span* parts, uint32_t nparts, uint64_t iterations) noexcept
{
    constexpr uint32_t D = H::digest_size;
    // 0 would run 2^64 - 1 further rounds; it counts as one iteration.
    if (iterations == 0)
        iterations = 1;
    // Two prepared states are kept apart: keyed holds the password alone and starts U2 onwards,
    // while salted adds the salt and starts U1. Absorbing the salt into keyed itself would put it
    // into the later links of the chain as well.
    typename H::hmac_context keyed;
    hmac_init<H>(&keyed, password, pwlen);
    typename H::hmac_context salted = keyed;
    for (uint32_t i = 0; i < nparts; ++i)
        H::update(&salted.inner, parts[i].data, parts[i].length);
    uint8_t u[D];
    uint8_t t[D];
    // Block numbers start at 1, not 0 as in mgf1, and are hashed as four big-endian bytes after
    // the salt.
    for (uint32_t index = 1; outlen; ++index) {
        typename H::hmac_context m = salted;
        uint8_t be[4];
        store_be32(be, index);
        H::update(&m.inner, be, 4);
        hmac_final<H>(u, &m);
        // T starts as a copy of U1, so the loop below has to fold in just the later values.
        memcpy(t, u, D);
        // j starts at 1 because U1 is already done. One iteration skips the loop, as in both
        // PBKDF2 steps of scrypt, and three iterations run it for j = 1 and 2.
        for (uint64_t j = 1; j < iterations; ++j) {
            // Assigning over m drops the spent contexts and restores the password state without
            // hashing the key again. m lives across the whole chain, which is why a single wipe
            // after the loop is enough.
            m = keyed;
            // u is both the message and, one line down, the destination. The order matters: it has
            // to be absorbed before hmac_final overwrites it.
            H::update(&m.inner, u, D);
            hmac_final<H>(u, &m);
            for (uint32_t k = 0; k < D; ++k)
                t[k] ^= u[k];
        }
        emit(out, outlen, t, D);
        wipe(m);
    }
    wipe(keyed, salted, u, t);
}

// scrypt of RFC 7914 with its two PBKDF2 steps passed in: B = first(password,
// parts, 1 iteration, 128 r p bytes), ROMix on each 128 r-byte block, out =
// final(password, B, 1 iteration, outlen). first has the shape of
// pbkdf2_parts; final takes the salt as one buffer and its length.
template <class First, class Final>
int scrypt_run(First first, Final final, uint8_t* out, uint32_t outlen, const void* password,
               uint32_t pwlen, const byte_span* parts, uint32_t nparts, uint32_t N, uint32_t r,
               uint32_t p) noexcept
{
    // A rejected parameter set returns 0 with out untouched. The multiplications and the casts to
    // uint32_t further down are not checked again, so they depend on scrypt_plan having bounded N,
    // r and p.
    scrypt_layout lay;
    if (!scrypt_plan(&lay, N, r, p))
        return 0;
    // One allocation holds V, then the p blocks, then the pointer table, so a single wipe and a
    // single free cover all the working memory.
    uint8_t* work = static_cast<uint8_t*>(malloc(lay.total));
    if (!work) {
        errno = ENOMEM;
        return 0;
    }
    uint8_t* V = work;
    uint8_t* blocks = V + lay.v_bytes;
    // The cast needs v_bytes + b_bytes to be a multiple of a pointer's alignment. Any change to
    // the layout has to keep that true.
    void** table = reinterpret_cast<void**>(blocks + lay.b_bytes);
    const uint32_t chunk = 128 * r;
    first(blocks, uint32_t(lay.b_bytes), password, pwlen, parts, nparts, 1);
    // Runs from p - 1 down to 0, so p = 3 visits blocks 2, 1 and 0. ROMix works on one block at a
    // time, which lets V and table be shared by all p calls. The cast makes the offset a size_t
    // product.
    for (uint32_t i = p; i-- > 0;)
        scrypt_romix(blocks + size_t(i) * chunk, r, V, N, table);
    // The mixed blocks become the salt of the second PBKDF2 step, so this has to come after the
    // last ROMix and before the wipe.
    final(out, outlen, password, pwlen, blocks, uint32_t(lay.b_bytes), 1);
    // The whole region is derived from the password, so it is wiped before free hands it back to
    // the heap.
    mem_wipe(work, lay.total);
    free(work);
    return 1;
}

// Returns 1 on success and 0 when the parameters are refused or memory runs out, as scrypt_run
// does. On 0, out has not been written.
template <class H>
int scrypt_parts(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                 const byte_span* parts, uint32_t nparts, uint32_t N, uint32_t r,
                 uint32_t p) noexcept
{
    // Adapts pbkdf2_parts, which wants a list of spans, to the single salt buffer scrypt_run
    // passes to its last step. The one-element list lives on the stack for the length of the call.
    auto final = [](uint8_t* o, uint32_t olen, const void* pw, uint32_t pwl, const void* salt,
                    uint32_t saltlen, uint64_t iterations) noexcept {
        byte_span mixed{salt, saltlen};
        pbkdf2_parts<H>(o, olen, pw, pwl, &mixed, 1, iterations);
    };
    return scrypt_run(pbkdf2_parts<H>, final, out, outlen, password, pwlen, parts, nparts, N, r,
                      p);
}

// The iterated scrypt+HKDF KDF over an HKDF passed in, whose digest size is
// hlen (the limit on both HKDF outputs is 255 hlen).
template <class Hkdf>
int iterated_run(Hkdf hkdf, uint32_t hlen, uint8_t* out, uint32_t outlen, const void* password,
                 uint32_t pwlen, const void* salt, uint32_t saltlen, uint32_t N, uint32_t r,
                 uint64_t iterations) noexcept
{
    // Saturates instead of overflowing: 255 * hlen fits in 32 bits up to hlen = 16843009. For a
    // 32-byte digest the limit is 8160. In this function the name hkdf means the callable passed
    // in and hides the template above.
    const uint32_t limit = hlen > 0xffffffffu / 255 ? 0xffffffffu : 255 * hlen;
    scrypt_layout lay;
    // The plan is given outlen and the HKDF limit because hkdf itself reports no error and
    // zero-fills what lies beyond it. A refusal returns 0 before out is touched.
    if (!iterated_scrypt_plan(&lay, N, r, outlen, limit))
        return 0;
    uint8_t* work = static_cast<uint8_t*>(malloc(lay.total));
    if (!work) {
        errno = ENOMEM;
        return 0;
    }
    uint8_t* V = work;
    uint8_t* X = V + lay.v_bytes;
    // The table precedes T so that it stays aligned whatever outlen is.
    void** table = reinterpret_cast<void**>(X + lay.b_bytes);
    // The table takes 2 * r pointers, 128 bytes for r = 8 with 8-byte pointers, and T follows with
    // outlen bytes. T is a byte buffer with no alignment need, so its arbitrary length can sit at
    // the end.
    uint8_t* T = X + lay.b_bytes + 2 * size_t(r) * sizeof(void*);
    const uint32_t chunk = 128 * r;
    const uint32_t vlen = uint32_t(lay.v_bytes);

    // The first T comes from the password and the caller's salt with empty info. Later rounds do
    // not use salt directly; it reaches them through T.
    hkdf(T, outlen, password, pwlen, salt, saltlen, nullptr, 0);
    // out starts as the complement of the first T, and each round XORs its new T into it. After n
    // rounds it holds ~T0 ^ T1 ^ ... ^ Tn; with 0 iterations it is simply ~T0.
    for (uint32_t i = 0; i < outlen; ++i)
        out[i] = uint8_t(~T[i]);
    // c counts down, so 3 iterations use the values 2, 1 and 0. The first round's info therefore
    // depends on the total count, and a run cannot be extended from the result of a shorter one.
    for (uint64_t c = iterations; c-- > 0;) {
        uint8_t le[8];
        store_le64(le, c);
        // One round chains T to X to T: X is derived with the old T as salt and the counter as
        // info, mixed by ROMix, and then used as the salt for the new T. The password is the input
        // key of both HKDF calls.
        hkdf(X, chunk, password, pwlen, T, outlen, le, 8);
        scrypt_romix(X, r, V, N, table);
        // The entire V buffer goes in as info, so the new T depends on all of the memory ROMix
        // left behind. This call must stay between this round's ROMix and the next, which reuses
        // V.
        hkdf(T, outlen, password, pwlen, X, chunk, V, vlen);
        mem_xor(out, out, T, outlen);
    }
    mem_wipe(work, lay.total);
    free(work);
    return 1;
}

// Binds the generic routine to one hash. The digest size passed along must belong to the same H as
// hkdf, since the output limit is computed from it.
template <class H>
int iterated_scrypt_hkdf(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                         const void* salt, uint32_t saltlen, uint32_t N, uint32_t r,
                         uint64_t iterations) noexcept
{
    return iterated_run(hkdf<H>, H::digest_size, out, outlen, password, pwlen, salt, saltlen, N,
                        r, iterations);
}

}  // namespace hash_construct

// Emits ordinary functions with the prefix P over the templates for H. The context pointer is
// passed straight through, so P##_hmac_context has to be the same type as H::hmac_context. The
// wiped object is declared first in each body so that it acts after the template has finished.
#define TARN_HASH_HMAC_DEFINE(P, H)                                                            \
    void P##_hmac_init(P##_hmac_context* ctx, const void* key, uint32_t keylen) noexcept       \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::hmac_init<H>(ctx, key, keylen);                                        \
    }                                                                                          \
    void P##_hmac_update(P##_hmac_context* ctx, const void* data, uint32_t len) noexcept       \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::hmac_update<H>(ctx, data, len);                                        \
    }                                                                                          \
    void P##_hmac_final(uint8_t* out, P##_hmac_context* ctx) noexcept                          \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::hmac_final<H>(out, ctx);                                               \
    }                                                                                          \
    void P##_hmac(uint8_t* out, const void* key, uint32_t keylen, const void* data,            \
                  uint32_t len) noexcept                                                       \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::hmac<H>(out, key, keylen, data, len);                                  \
    }

// Emits the MGF1, KDF, PBKDF2 and scrypt entries. The fixed KDFs are settings of the counter core:
// kdf1 and kdf2 put the counter after Z, starting at 0 and 1; concat_kdf puts it first, starting
// at 1; kdf3 puts it first from 0, padded to a block, and kdf3_nopad_parts does the same with four
// bytes. These wrappers hold no register guard of their own, because the kdf_counter entry they
// call has one.
#define TARN_HASH_KDF_DEFINE(P, H)                                                             \
    void P##_mgf1_impl(uint8_t* out, uint32_t outlen, const void* seed,                        \
                       uint32_t seedlen) noexcept                                              \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::mgf1<H>(out, outlen, seed, seedlen);                                   \
    }                                                                                          \
    void P##_mgf1(uint8_t* out, uint32_t outlen, const void* seed, uint32_t seedlen) noexcept  \
    {                                                                                          \
        P##_mgf1_impl(out, outlen, seed, seedlen);                                             \
    }                                                                                          \
    void P##_kdf_counter(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,          \
                         const byte_span* parts, uint32_t nparts, uint32_t counter,            \
                         bool counter_first, bool pad_counter) noexcept                        \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::kdf_counter<H>(out, outlen, Z, Zlen, parts, nparts, counter,           \
                                       counter_first, pad_counter);                            \
    }                                                                                          \
    void P##_kdf_counter_single(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,   \
                                const byte_span* info, uint32_t counter, bool counter_first,   \
                                bool pad_counter) noexcept                                     \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::kdf_counter<H>(out, outlen, Z, Zlen, info, 1, counter, counter_first,  \
                                       pad_counter);                                           \
    }                                                                                          \
    void P##_kdf1(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,                 \
                  const void* info, uint32_t infolen) noexcept                                 \
    {                                                                                          \
        byte_span info_part{info, infolen};                                                    \
        P##_kdf_counter_single(out, outlen, Z, Zlen, &info_part, 0, false, false);             \
    }                                                                                          \
    void P##_kdf2(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,                 \
                  const void* info, uint32_t infolen) noexcept                                 \
    {                                                                                          \
        byte_span info_part{info, infolen};                                                    \
        P##_kdf_counter_single(out, outlen, Z, Zlen, &info_part, 1, false, false);             \
    }                                                                                          \
    void P##_kdf3(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,                 \
                  const void* info, uint32_t infolen) noexcept                                 \
    {                                                                                          \
        byte_span info_part{info, infolen};                                                    \
        P##_kdf_counter_single(out, outlen, Z, Zlen, &info_part, 0, true, true);               \
    }                                                                                          \
    void P##_concat_kdf(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,           \
                        const void* info, uint32_t infolen) noexcept                           \
    {                                                                                          \
        byte_span info_part{info, infolen};                                                    \
        P##_kdf_counter_single(out, outlen, Z, Zlen, &info_part, 1, true, false);              \
    }                                                                                          \
    void P##_kdf1_parts(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,           \
                        const byte_span* parts, uint32_t nparts) noexcept                      \
    {                                                                                          \
        P##_kdf_counter(out, outlen, Z, Zlen, parts, nparts, 0, false, false);                 \
    }                                                                                          \
    void P##_kdf2_parts(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,           \
                        const byte_span* parts, uint32_t nparts) noexcept                      \
    {                                                                                          \
        P##_kdf_counter(out, outlen, Z, Zlen, parts, nparts, 1, false, false);                 \
    }                                                                                          \
    void P##_kdf3_nopad_parts(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,     \
                              const byte_span* parts, uint32_t nparts) noexcept                \
    {                                                                                          \
        P##_kdf_counter(out, outlen, Z, Zlen, parts, nparts, 0, true, false);                  \
    }                                                                                          \
    void P##_kdf3_parts(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,           \
                        const byte_span* parts, uint32_t nparts) noexcept                      \
    {                                                                                          \
        P##_kdf_counter(out, outlen, Z, Zlen, parts, nparts, 0, true, true);                   \
    }                                                                                          \
    void P##_hmac_kdf_parts(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,   \
                            const byte_span* parts, uint32_t nparts) noexcept                  \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::hmac_kdf_parts<H>(out, outlen, key, keylen, parts, nparts);            \
    }                                                                                          \
    void P##_hmac_kdf_single(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,  \
                             const byte_span* info) noexcept                                   \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::hmac_kdf_parts<H>(out, outlen, key, keylen, info, 1);                  \
    }                                                                                          \
    void P##_hmac_kdf(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,         \
                      const void* info, uint32_t infolen) noexcept                             \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        byte_span info_part{info, infolen};                                                    \
        hash_construct::hmac_kdf_parts<H>(out, outlen, key, keylen, &info_part, 1);            \
    }                                                                                          \
    void P##_hkdf(uint8_t* out, uint32_t outlen, const void* ikm, uint32_t ikmlen,             \
                  const void* salt, uint32_t saltlen, const void* info,                        \
                  uint32_t infolen) noexcept                                                   \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::hkdf<H>(out, outlen, ikm, ikmlen, salt, saltlen, info, infolen);       \
    }                                                                                          \
    void P##_pbkdf2_parts(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen, \
                          const byte_span* parts, uint32_t nparts,                             \
                          uint64_t iterations) noexcept                                        \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::pbkdf2_parts<H>(out, outlen, password, pwlen, parts, nparts,           \
                                        iterations);                                           \
    }                                                                                          \
    void P##_pbkdf2_single(uint8_t* out, uint32_t outlen, const void* password,                \
                           uint32_t pwlen, const byte_span* salt, uint64_t iterations) noexcept \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::pbkdf2_parts<H>(out, outlen, password, pwlen, salt, 1, iterations);    \
    }                                                                                          \
    void P##_pbkdf2(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,       \
                    const void* salt, uint32_t saltlen, uint64_t iterations) noexcept          \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        byte_span salt_part{salt, saltlen};                                                    \
        hash_construct::pbkdf2_parts<H>(out, outlen, password, pwlen, &salt_part, 1, iterations);\
    }                                                                                          \
    int P##_scrypt_parts(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,  \
                         const byte_span* parts, uint32_t nparts, uint32_t N, uint32_t r,      \
                         uint32_t p) noexcept                                                  \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        return hash_construct::scrypt_parts<H>(out, outlen, password, pwlen, parts, nparts,    \
                                               N, r, p);                                       \
    }                                                                                          \
    int P##_scrypt(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,        \
                   const void* salt, uint32_t saltlen, uint32_t N, uint32_t r,                 \
                   uint32_t p) noexcept                                                        \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        byte_span salt_part{salt, saltlen};                                                    \
        return hash_construct::scrypt_parts<H>(out, outlen, password, pwlen, &salt_part, 1, N, r, p);\
    }                                                                                          \
    int P##_iterated_scrypt_hkdf(uint8_t* out, uint32_t outlen, const void* password,          \
                                 uint32_t pwlen, const void* salt, uint32_t saltlen,           \
                                 uint32_t N, uint32_t r, uint64_t iterations) noexcept         \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        return hash_construct::iterated_scrypt_hkdf<H>(out, outlen, password, pwlen, salt,     \
                                                       saltlen, N, r, iterations);             \
    }

// Emits one more entry to the counter core with pad_counter fixed to false. Its output equals that
// of P##_kdf_counter given the same arguments and no padding.
#define TARN_HASH_KDF_NOPAD_DEFINE(P, H)                                                       \
    void P##_kdf_counter_nopad(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,    \
                               const byte_span* parts, uint32_t nparts, uint32_t counter,      \
                               bool counter_first) noexcept                                    \
    {                                                                                          \
        registers_wiped_on_return wiped;                                                       \
        hash_construct::kdf_counter<H>(out, outlen, Z, Zlen, parts, nparts, counter,           \
                                       counter_first, false);                                  \
    }
