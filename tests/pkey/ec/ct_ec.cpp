// EC keys, ECDSA and ECDH under valgrind with the private scalar and the
// nonce secret: the range tests and [d]G of the private-key import, signing
// with RFC 6979 and with a supplied random nonce (inversion, s), and ECDH.
// Only the values a branch makes public (validity masks, the infinity
// result) are declassified, through the layer's hook. Signatures must verify
// and ECDH give the secret a second key computes from the first's public key.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/runtime/ct.h"
#include "tests/support/ct.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

void declassify(const void* p, size_t n) noexcept { tarn_test::ct_public(p, n); }

mp_limb secret_k[EC_MAX_ORDER_WORDS];
void secret_nonce(mp_limb* k, uint32_t words) noexcept
{
    memcpy(k, secret_k, words * sizeof(mp_limb));
}

int check(uint32_t id)
{
    const ec_curve_record* curve = ec_curve_by_id(id);
    const oid_entry* oid = oid_entry_by_id(id);
    uint8_t d[EC_MAX_BYTES];
    memset(d, 0x35, sizeof d);
    const uint32_t nb = (ec_curve_order_bits(curve) + 7) / 8;
    d[0] = 0x00;  // below every n: B-233's is 2^232 plus a 117-bit value
    ec_private_components c{oid->contents, nullptr, oid->length, 0, d, nb};
    tarn_test::ct_secret(d, nb);
    ec_private_key* key = ec_private_from_bytes(&c, false, 0);
    if (!key) {
        std::printf("%s: no key\n", oid_name(id));
        return 1;
    }
    const ec_context* ctx = ec_context_of(curve);
    const uint32_t w = ctx->field_words, nw = ec_order_words(ctx);
    tarn_test::ct_public(key->point, 2 * w * sizeof(mp_limb));
    int failures = 0;
    uint8_t digest[32], r[EC_MAX_BYTES], s[EC_MAX_BYTES];
    memset(digest, 0xA7, sizeof digest);
    for (uint32_t mode : {DSS_NONCE_RFC6979, DSS_NONCE_RANDOM}) {
        if (mode == DSS_NONCE_RANDOM) {
            memset(secret_k, 0, sizeof secret_k);
            secret_k[0] = 0x12345679;
            secret_k[(ec_curve_order_bits(curve) - 1) / 32] = 0x5;  // P-521's 18th word stays 0
            tarn_test::ct_secret(secret_k, sizeof secret_k);
            ecdsa_nonce_hook = secret_nonce;
        }
        bool ok = ecdsa_sign_digest(r, s, 11, digest, 32, mode, key);
        ecdsa_nonce_hook = nullptr;
        tarn_test::ct_public(&ok, sizeof ok);
        tarn_test::ct_public(r, nb);
        tarn_test::ct_public(s, nb);
        failures += !ok;
        failures += !ecdsa_verify_digest(r, s, 11, digest, 32,
                                         reinterpret_cast<const ec_public_key*>(key));
    }
    // A second key (public scalar) with the first's public key, against the
    // first with the second's.
    uint8_t d2[EC_MAX_BYTES];
    memset(d2, 0x53, sizeof d2);
    d2[0] = 0x00;
    ec_private_components c2{oid->contents, nullptr, oid->length, 0, d2, nb};
    ec_private_key* other = ec_private_from_bytes(&c2, false, 0);
    if (!other) {
        std::printf("%s: no second key\n", oid_name(id));
        ec_key_free(key, 0, true);
        return failures + 1;
    }
    uint8_t shared[EC_MAX_BYTES], expected[EC_MAX_BYTES];
    bool ok =
        ecdh_shared_secret(expected, other, reinterpret_cast<const ec_public_key*>(key), false);
    failures += !ok;
    ok = ecdh_shared_secret(shared, key, reinterpret_cast<const ec_public_key*>(other), false);
    tarn_test::ct_public(&ok, sizeof ok);
    failures += !ok;
    failures += !tarn_test::ct_expect_same(std::string(oid_name(id)) + " ECDH", shared, expected,
                                           (ec_curve_field_bits(curve) + 7) / 8);
    ec_key_free(other, 0, true);
    tarn_test::ct_public(key->scalar, nw * sizeof(mp_limb));
    ec_key_free(key, 0, true);
    std::printf("%s: checked\n", oid_name(id));
    return failures;
}

}  // namespace

int main()
{
    ct_declassify_hook = declassify;
    int failures = 0;
    for (uint32_t id : {uint32_t(OID_PRIME192V1), uint32_t(OID_PRIME256V1),
                        uint32_t(OID_SECP384R1), uint32_t(OID_SECP521R1), uint32_t(OID_SECP256K1),
                        uint32_t(OID_SECT233K1), uint32_t(OID_SECT233R1), uint32_t(OID_SM2),
                        uint32_t(OID_BRAINPOOL_P384R1), uint32_t(OID_BRAINPOOL_P512R1)})
        failures += check(id);
    std::printf("%d failures\n", failures);
    return failures != 0;
}
