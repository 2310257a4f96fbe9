// Ed25519 under valgrind on the tier the command line names: the comb base
// multiplication (of one scalar, and of two with their encodings), then key
// derivation, signing and generation through the type's descriptor, and the
// other signing entries (BLAKE2b set, no public key, expanded keys), with the
// seed (and the generator's output) secret.
// No branch or index may depend on them. The encodings, public keys and
// signatures must be the portable tier's, a generated key's signature must
// verify.
#include "tests/ecx/ct_raw_key.h"
#include "tests/ecx/ct_rng_secret.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"

#include <string.h>

namespace {

using row = ecx_ct::backend_row<curve_backend_table>;

int run(const row& r, tarn_test::ct_outputs& rec)
{
    tarn_test::slot_override<const curve_backend_table> force(curve25519_backend_slot, r.table);
    uint32_t k[8];
    memset(k, 0xa5, sizeof k);
    tarn_test::ct_secret(k, sizeof k);
    ed25519_work w;
    int32_t index[ed25519_comb_digits];
    uint32_t sign[ed25519_comb_digits];
    r.table->base_mul(&w, k, index, sign);
    tarn_test::ct_public(&w.acc, sizeof w.acc);
    uint32_t k1[8];
    memset(k1, 0x3c, sizeof k1);
    tarn_test::ct_secret(k1, sizeof k1);
    ed25519_work pair[2];
    int32_t pair_index[2 * ed25519_comb_digits];
    uint32_t pair_sign[2 * ed25519_comb_digits];
    r.table->base_mul_pair(pair, k, k1, pair_index, pair_sign);
    uint8_t enc[2][32];
    ed25519_point_encode_pair(enc[0], enc[1], &pair[0].acc, &pair[1].acc, r.table, &w);
    tarn_test::ct_public(enc, sizeof enc);
    rec.add("base multiplication pair", enc, sizeof enc);
    int bad = ecx_ct::run_raw_key(ed25519_raw_key_descriptor, rec);

    uint8_t seed[32], msg[100], pub[32], sig[64], secret[128], expanded[96];
    memset(msg, 0x3c, sizeof msg);
    memset(seed, 0x5a, sizeof seed);
    tarn_test::ct_secret(seed, sizeof seed);
    ed25519_public_from_private(pub, seed);
    tarn_test::ct_public(pub, sizeof pub);
    rec.add("ed25519_public_from_private", pub, sizeof pub);
    ed25519_sign(sig, seed, pub, msg, sizeof msg);
    rec.add("ed25519_sign", sig, sizeof sig);
    ed25519_blake2b_sign(sig, seed, pub, msg, sizeof msg);
    rec.add("ed25519_blake2b_sign", sig, sizeof sig);
    ed25519_blake2b_sign_with_public(sig, seed, pub, msg, sizeof msg);
    rec.add("ed25519_blake2b_sign_with_public", sig, sizeof sig);
    ed25519_sign_nopub(sig, seed, msg, sizeof msg);
    rec.add("ed25519_sign_nopub", sig, sizeof sig);
    tarn_test::ct_public(sig, sizeof sig);

    memset(secret, 0x77, sizeof secret);
    tarn_test::ct_secret(secret, sizeof secret);
    ed25519_expanded_from_bytes(pub, expanded, secret);
    tarn_test::ct_public(pub, sizeof pub);
    rec.add("ed25519_expanded_from_bytes", pub, sizeof pub);
    ed25519_sign_expanded(sig, expanded, msg, sizeof msg);
    rec.add("ed25519_sign_expanded", sig, sizeof sig);
    tarn_test::ct_public(sig, sizeof sig);
    return bad;
}

}  // namespace

int main(int argc, char** argv)
{
    return tarn_test::ct_run_tier(argc, argv, ecx_ct::curve25519_rows(), [](const row& r) {
        return ecx_ct::run_against_portable(ecx_ct::curve25519_rows(), r, run);
    });
}
