// The HMAC-DRBG nonces of RFC 6979 shared by DSA and ECDSA.
#include "crypto/pkey/dss_internal.h"
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace {

// V = HMAC_K(V). V is absorbed before final overwrites it, so one buffer serves as input and
// output.
void refresh_v(rfc6979_drbg* g) noexcept
{
    g->ops.init(g->ctx, g->k, g->hlen);
    g->ops.update(g->ctx, g->v, g->hlen);
    g->ops.final(g->v, g->ctx);
}

// A zero length never touches data, so rekey can be given null for the parts it does not use.
void feed(rfc6979_drbg* g, const uint8_t* data, uint32_t length) noexcept
{
    while (length) {  // in pieces of at most 64 octets
        uint32_t n = length < 64 ? length : 64;
        g->ops.update(g->ctx, data, n);
        data += n;
        length -= n;
    }
}

// K = HMAC_K(V || sep || a || b || extra); V = HMAC_K(V).
void rekey(rfc6979_drbg* g, uint8_t sep, const uint8_t* a, uint32_t alen, const uint8_t* b,
           uint32_t blen, const uint8_t* extra, uint32_t elen) noexcept
{
    g->ops.init(g->ctx, g->k, g->hlen);
    g->ops.update(g->ctx, g->v, g->hlen);
    g->ops.update(g->ctx, &sep, 1);
    feed(g, a, alen);
    feed(g, b, blen);
    feed(g, extra, elen);
    // The new K must be in place before refresh_v, which keys its HMAC with it.
    g->ops.final(g->k, g->ctx);
    refresh_v(g);
}

}  // namespace

void rfc6979_bits2int(mp_limb* z, mp_limb* t, const uint8_t* digest, uint32_t length,
                      const mp_limb* q, uint32_t words, uint32_t bits) noexcept
{
    const uint32_t qlen = (bits + 7) / 8;
    const uint32_t take = length < qlen ? length : qlen;
    (void)mp_from_bytes_be(z, words, digest, take);
    // Keeps the leftmost bits of the digest. With bits 253 and a 32-byte digest, 256 - 253 = 3 low
    // bits are dropped; a digest shorter than q is not shifted.
    if (bits < 8 * take)
        (void)mp_shr_bits(z, words, 8 * take - bits);
    // After the shift z has at most bits bits, so it is below 2q and one subtraction reduces it.
    // Borrow 0 gives an all-ones mask, borrow 1 gives 0, with no branch on the value.
    const mp_limb borrow = mp_sub(t, z, q, words);
    mp_ct_select(z, t, words, borrow - 1);  // z >= q: keep z - q
}

// octets needs room for 2 * qlen bytes: x goes first, then h1, which should already be reduced
// modulo q as rfc6979_bits2int leaves it.
void rfc6979_seed(rfc6979_drbg* g, int32_t hash, uint8_t* octets, const mp_limb* x,
                  const mp_limb* h1, uint32_t words, uint32_t qlen, const uint8_t* extra,
                  uint32_t elen) noexcept
{
    const mac_id mac = mac_id_of_hmac(hash);
    (void)mac_get_ops(&g->ops, mac);
    g->hlen = static_cast<uint32_t>(mac_size(mac));
    memset(g->v, 0x01, g->hlen);
    memset(g->k, 0x00, g->hlen);
    uint8_t* x_octets = octets;
    uint8_t* h1_octets = octets + qlen;
    (void)mp_to_bytes_be(x_octets, qlen, x, words);
    (void)mp_to_bytes_be(h1_octets, qlen, h1, words);
    rekey(g, 0x00, x_octets, qlen, h1_octets, qlen, extra, elen);
    rekey(g, 0x01, x_octets, qlen, h1_octets, qlen, extra, elen);
    // The scratch held the private key x.
    mem_wipe(octets, 2 * static_cast<size_t>(qlen));
}

void rfc6979_next(mp_limb* k, rfc6979_drbg* g, bool first, const mp_limb* q, uint32_t words,
                  uint32_t bits, uint8_t* t) noexcept
{
    const uint32_t qlen = (bits + 7) / 8;
    for (;; first = false) {
        // The first candidate uses the state as seeded. The loop clears first, so each retry
        // rekeys and cannot repeat the rejected value.
        if (!first)
            rekey(g, 0x00, nullptr, 0, nullptr, 0, nullptr, 0);
        uint32_t have = 0;
        while (have < qlen) {
            refresh_v(g);
            // Whole blocks are copied, so t needs qlen rounded up to a multiple of hlen: for qlen
            // 66 and hlen 32 that is 96 bytes, of which 66 are used.
            memcpy(t + have, g->v, g->hlen);
            have += g->hlen;
        }
        (void)mp_from_bytes_be(k, words, t, qlen);
        if (8 * qlen > bits)
            (void)mp_shr_bits(k, words, 8 * qlen - bits);
        // Candidates outside [1, q - 1] are drawn again; only that fact shows.
        mp_limb valid = ~mp_ct_is_zero(k, words) & mp_ct_lt(k, q, words);
        ct_declassify(&valid, sizeof valid);
        if (valid)
            return;
    }
}
