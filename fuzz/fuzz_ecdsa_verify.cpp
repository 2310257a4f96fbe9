// ECDSA verification on every curve family of an arbitrary public point,
// digest and signature. Input: curve selector; flags (bit 0: the signature
// is r || s, else DER; bit 1: check the key; bits 2-3: the hash); the point
// with a length byte; the digest at the hash's size; the signature. A
// signature that verifies also verifies in the other form and as (r, n - s),
// and stops verifying when a bit of the digest's first byte changes.
#include "crypto/hash/hash.h"
#include "fuzz/ec_fuzz_util.h"

#include <cstring>
#include <initializer_list>

using fuzz_input::check;

namespace {

constexpr int32_t hashes[] = {HASH_SHA1, HASH_SHA256, HASH_SHA384, HASH_SHA512};

bool verify(pkey* key, int32_t hash, const uint8_t* digest, size_t digest_length,
            const uint8_t* sig, size_t sig_length, bool raw)
{
    return pkey_verify_digest(key, hash, digest, uint32_t(digest_length), sig,
                              uint32_t(sig_length), raw ? PKEY_SIGN_RAW_RS : 0);
}

void skip_zeros(const uint8_t** v, uint32_t* n)
{
    while (*n > 0 && **v == 0) {
        ++*v;
        --*n;
    }
}

// An INTEGER's contents as o big-endian bytes; false when it does not fit.
bool to_fixed(uint8_t* out, der_field f, uint32_t o)
{
    skip_zeros(&f.data, &f.length);
    if (f.length > o)
        return false;
    memset(out, 0, o - f.length);
    memcpy(out + o - f.length, f.data, f.length);
    return true;
}

// DER of SEQUENCE { r INTEGER, s INTEGER } from fixed-length r and s, written
// here rather than by the library's encoder so the two forms stay independent.
uint32_t to_der(uint8_t* out, const uint8_t* r, const uint8_t* s, uint32_t o)
{
    uint8_t body[2 * (3 + EC_MAX_BYTES)];
    uint32_t n = 0;
    for (const uint8_t* v : {r, s}) {
        uint32_t len = o;
        skip_zeros(&v, &len);
        const bool pad = len == 0 || v[0] & 0x80;
        body[n++] = 0x02;
        body[n++] = uint8_t(len + pad);
        if (pad)
            body[n++] = 0;
        memcpy(body + n, v, len);
        n += len;
    }
    uint32_t h = 0;
    out[h++] = 0x30;
    if (n >= 0x80)
        out[h++] = 0x81;
    out[h++] = uint8_t(n);
    memcpy(out + h, body, n);
    return h + n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 512)
        return 0;
    fuzz_input::reader in{data, size};
    const ec_fuzz::curve& c = ec_fuzz::pick(in.byte());
    const uint8_t flags = in.byte();
    const bool raw = flags & 1;
    const int32_t hash = hashes[(flags >> 2) & 3];
    size_t point_length = 0, digest_length = 0, sig_length = 0;
    const uint8_t* point = in.field(&point_length);
    const uint8_t* digest = in.take(size_t(hash_digest_size(hash)), &digest_length);
    const uint8_t* sig = in.take(in.size, &sig_length);

    const ec_public_components pub{c.oid, point, c.oid_length, uint32_t(point_length)};
    pkey* key = pkey_ec_public_from_components(&pub, flags & 2);
    if (!key)
        return 0;
    if (verify(key, hash, digest, digest_length, sig, sig_length, raw)) {
        const uint32_t o = ec_order_bytes(c.library);
        uint8_t rs[2 * EC_MAX_BYTES];
        if (raw) {
            check(sig_length == 2 * o);
            memcpy(rs, sig, 2 * o);
        } else {
            asn1_sig_rs fields;
            check(asn1_sig_rs_decode(&fields, sig, sig_length));
            check(to_fixed(rs, fields.r, o) && to_fixed(rs + o, fields.s, o));
        }
        uint8_t der[8 + 2 * (3 + EC_MAX_BYTES)];
        const uint32_t der_length = to_der(der, rs, rs + o, o);
        check(verify(key, hash, digest, digest_length, rs, 2 * o, true));
        check(verify(key, hash, digest, digest_length, der, der_length, false));

        // (r, n - s): the same R with the other sign of k.
        const uint32_t words = (o + 3) / 4;
        mp_limb n[EC_MAX_ORDER_WORDS], s[EC_MAX_ORDER_WORDS];
        const uint8_t* n_bytes = ec_curve_param(c.record, EC_N) + (c.record->length - o);
        check(mp_from_bytes_be(n, words, n_bytes, o) && mp_from_bytes_be(s, words, rs + o, o));
        check(mp_sub(s, n, s, words) == 0);
        uint8_t other[2 * EC_MAX_BYTES];
        memcpy(other, rs, o);
        check(mp_to_bytes_be(other + o, o, s, words));
        check(verify(key, hash, digest, digest_length, other, 2 * o, true));

        // The first byte always enters the truncated digest.
        uint8_t changed[64];
        memcpy(changed, digest, digest_length);
        changed[0] ^= uint8_t(1u << (flags >> 5));
        check(!verify(key, hash, changed, digest_length, rs, 2 * o, true));
    }
    pkey_public_release(key);
    return 0;
}
