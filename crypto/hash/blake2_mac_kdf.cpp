// PBKDF2, the counter KDF and scrypt keyed with BLAKE2's own MAC, written once
// over the family: keyed BLAKE2b-512 or keyed BLAKE2s-256 takes HMAC's place.
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/construction_internal.h"
#include "crypto/hash/blake2_internal.h"

namespace {

// The full-width hash of a family plus a keyed init for a KDF output of any
// length: the KDF's definition puts the length's low byte in the parameter
// block.
struct blake2b_prf : blake2b_desc<64> {
    // The cast keeps only the low byte of outlen, so 300 is written as 44 and 256 as 0. It goes
    // through blake2b_init_keyed_param because blake2b_init_keyed would clamp the length to 64,
    // and a 100-byte request would then be recorded as 64.
    static void init_len(context* c, uint32_t outlen, const void* key, uint32_t keylen,
                         const uint8_t* salt, const uint8_t* personal) noexcept
    {
        blake2b_init_keyed_param(c, uint8_t(outlen), key, keylen, salt, personal);
    }
};

// The BLAKE2s counterpart, with a 32-byte digest. Both templates take their block size from
// digest_size, so this choice also halves the salt and personalisation fields in mac_kdf to 8
// bytes each.
struct blake2s_prf : blake2s_desc<32> {
    static void init_len(context* c, uint32_t outlen, const void* key, uint32_t keylen,
                         const uint8_t* salt, const uint8_t* personal) noexcept
    {
        blake2s_init_keyed_param(c, uint8_t(outlen), key, keylen, salt, personal);
    }
};

// Output block number index is the XOR of a chain of MACs: the first covers salt and index, each
// later one covers the MAC before it. With n = 64, an outlen of 100 takes two blocks, the second
// cut to 36 bytes. An outlen of 0 writes nothing.
template <class F>
void mac_pbkdf2(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                const byte_span* parts, uint32_t nparts, uint64_t iterations) noexcept
{
    // Declared first so that it is destroyed last, after the explicit wipes at the end have run.
    registers_wiped_on_return wiped;
    constexpr uint32_t n = F::digest_size;
    // 0 would run 2^64 - 1 further rounds; it counts as one iteration.
    if (iterations == 0)
        iterations = 1;
    typename F::context keyed;
    // The password is absorbed once here; every MAC below starts from a copy of this state or of
    // salted, so the key setup is not repeated per iteration.
    F::init_keyed(&keyed, password, pwlen, nullptr, nullptr);
    typename F::context salted = keyed;
    for (uint32_t i = 0; i < nparts; ++i)
        F::update(&salted, parts[i].data, parts[i].length);
    uint8_t u[n];
    uint8_t t[n];
    for (uint32_t index = 1; outlen; ++index) {
        // final consumes the context, so each block needs a fresh copy; salted itself must stay
        // unfinished for the next index.
        typename F::context c = salted;
        uint8_t be[4];
        // The index is big-endian and starts at 1. It cannot wrap, since a 32-bit outlen needs at
        // most 2^27 blocks of 32 bytes.
        store_be32(be, index);
        F::update(&c, be, 4);
        F::final(u, &c);
        memcpy(t, u, n);
        // j starts at 1 because t already holds the first MAC. With iterations = 3 the body runs
        // twice and t ends as U1 ^ U2 ^ U3.
        for (uint64_t j = 1; j < iterations; ++j) {
            // Later links restart from keyed, not salted: the salt enters the first MAC only.
            c = keyed;
            F::update(&c, u, n);
            F::final(u, &c);
            mem_xor(t, t, u, n);
        }
        // emit moves out and outlen forward, which is what ends the loop.
        hash_construct::emit(out, outlen, t, n);
        hash_construct::wipe(c);
    }
    hash_construct::wipe(keyed, salted, u, t);
}

// Counter-mode KDF: block i is the MAC of L followed by i, under a state that also carries the
// salt, personalisation and output length. Only the counter differs between blocks, so they share
// one base state.
template <class F>
void mac_kdf(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
             const byte_span* parts, uint32_t nparts) noexcept
{
    registers_wiped_on_return wiped;
    constexpr uint32_t n = F::digest_size;
    // The first n / 2 bytes of the information become salt and
    // personalisation (n / 4 bytes each); the rest is hashed into L.
    constexpr uint32_t split = n / 2;
    // Zero-filled because information shorter than split leaves the tail unwritten; in that case
    // rest hashes no bytes at all.
    uint8_t s[split] = {};
    uint32_t have = 0;
    typename F::context rest;
    F::init(&rest);
    for (uint32_t i = 0; i < nparts; ++i) {
        const uint8_t* d = static_cast<const uint8_t*>(parts[i].data);
        uint32_t len = parts[i].length;
        // Fills s across part boundaries. With split = 32 and parts of 20 and 30 bytes, the first
        // gives 20, the second gives 12 and its other 18 go to rest. have never passes split, so
        // the subtraction cannot wrap.
        uint32_t take = split - have < len ? split - have : len;
        // An empty part may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (take)
            memcpy(s + have, d, take);
        have += take;
        if (len > take)
            F::update(&rest, d + take, len - take);
    }
    uint8_t label[n];
    F::final(label, &rest);

    typename F::context base;
    // The length byte is part of the initial state, so a 32-byte output is not the start of a
    // 64-byte one. For n = 64, bytes 0 to 15 of s are the salt and 16 to 31 the personalisation.
    F::init_len(&base, outlen, key, keylen, s, s + split / 2);
    F::update(&base, label, n);
    uint8_t block[n];
    for (uint64_t i = 0; outlen; ++i) {
        typename F::context c = base;
        uint8_t le[8];
        // This counter is 64-bit little-endian and starts at 0, unlike the PBKDF2 index above.
        store_le64(le, i);
        F::update(&c, le, 8);
        // Every block is the whole chaining value, whatever the length byte.
        F::final(block, &c);
        hash_construct::emit(out, outlen, block, n);
        hash_construct::wipe(c);
    }
    hash_construct::wipe(base, block);
}

}  // namespace

void blake2b_mac_pbkdf2_parts(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                              const byte_span* parts, uint32_t nparts, uint64_t iterations) noexcept
{
    mac_pbkdf2<blake2b_prf>(out, outlen, password, pwlen, parts, nparts, iterations);
}

void blake2b_mac_pbkdf2(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                        const void* salt, uint32_t saltlen, uint64_t iterations) noexcept
{
    // Wraps the salt without copying it; the span only has to live until the call returns.
    byte_span s{salt, saltlen};
    mac_pbkdf2<blake2b_prf>(out, outlen, password, pwlen, &s, 1, iterations);
}

void blake2s_mac_pbkdf2_parts(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                              const byte_span* parts, uint32_t nparts, uint64_t iterations) noexcept
{
    mac_pbkdf2<blake2s_prf>(out, outlen, password, pwlen, parts, nparts, iterations);
}

// Takes one caller-owned span and treats it as an array of length 1, so salt must point to a real
// span even when the salt is empty.
void blake2s_mac_pbkdf2_single(uint8_t* out, uint32_t outlen, const void* password,
                               uint32_t pwlen, const byte_span* salt, uint64_t iterations) noexcept
{
    mac_pbkdf2<blake2s_prf>(out, outlen, password, pwlen, salt, 1, iterations);
}

void blake2s_mac_pbkdf2(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                        const void* salt, uint32_t saltlen, uint64_t iterations) noexcept
{
    byte_span s{salt, saltlen};
    blake2s_mac_pbkdf2_single(out, outlen, password, pwlen, &s, iterations);
}

void blake2b_mac_kdf_parts(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
                           const byte_span* parts, uint32_t nparts) noexcept
{
    mac_kdf<blake2b_prf>(out, outlen, key, keylen, parts, nparts);
}

void blake2b_mac_kdf(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
                     const void* info, uint32_t infolen) noexcept
{
    byte_span s{info, infolen};
    mac_kdf<blake2b_prf>(out, outlen, key, keylen, &s, 1);
}

void blake2s_mac_kdf_parts(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
                           const byte_span* parts, uint32_t nparts) noexcept
{
    mac_kdf<blake2s_prf>(out, outlen, key, keylen, parts, nparts);
}

void blake2s_mac_kdf_single(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
                            const byte_span* info) noexcept
{
    mac_kdf<blake2s_prf>(out, outlen, key, keylen, info, 1);
}

void blake2s_mac_kdf(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
                     const void* info, uint32_t infolen) noexcept
{
    byte_span s{info, infolen};
    blake2s_mac_kdf_single(out, outlen, key, keylen, &s);
}

int blake2b_mac_scrypt_parts(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                             const byte_span* parts, uint32_t nparts, uint32_t N, uint32_t r,
                             uint32_t p) noexcept
{
    // The contiguous PBKDF2 goes in as the engine's final step and the parts form as its first,
    // since the caller's salt may come in pieces. The engine's int result is returned unchanged.
    return blake2b_scrypt_engine(blake2b_mac_pbkdf2, blake2b_mac_pbkdf2_parts, out, outlen,
                                 password, pwlen, parts, nparts, N, r, p);
}

int blake2b_mac_scrypt(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                       const void* salt, uint32_t saltlen, uint32_t N, uint32_t r,
                       uint32_t p) noexcept
{
    byte_span s{salt, saltlen};
    return blake2b_mac_scrypt_parts(out, outlen, password, pwlen, &s, 1, N, r, p);
}

int blake2s_mac_scrypt_parts(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                             const byte_span* parts, uint32_t nparts, uint32_t N, uint32_t r,
                             uint32_t p) noexcept
{
    // The engine with the BLAKE2b name serves here too: the hash enters only through the two
    // function pointers, both BLAKE2s.
    return blake2b_scrypt_engine(blake2s_mac_pbkdf2, blake2s_mac_pbkdf2_parts, out, outlen,
                                 password, pwlen, parts, nparts, N, r, p);
}

int blake2s_mac_scrypt(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                       const void* salt, uint32_t saltlen, uint32_t N, uint32_t r,
                       uint32_t p) noexcept
{
    byte_span s{salt, saltlen};
    return blake2s_mac_scrypt_parts(out, outlen, password, pwlen, &s, 1, N, r, p);
}
