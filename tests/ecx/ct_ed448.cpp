// Ed448 under valgrind on the tier the command line names: the comb base
// multiplication, then key derivation, signing and generation through the
// type's descriptor, and the other signing entries (no public key, expanded
// keys), with the seed (and the generator's output) secret. No branch or
// index may depend on them. The public keys and signatures must be the
// portable tier's, a generated key's signature must verify.
#include "tests/ecx/ct_raw_key.h"
#include "tests/ecx/ct_rng_secret.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"

#include <string.h>

namespace {

using row = ecx_ct::backend_row<curve448_backend_table>;

int run(const row& r, tarn_test::ct_outputs& rec)
{
    tarn_test::slot_override<const curve448_backend_table> force(curve448_backend_slot, r.table);
    uint32_t k[14];
    memset(k, 0xa5, sizeof k);
    tarn_test::ct_secret(k, sizeof k);
    ed448_work w;
    int32_t index[75];
    uint32_t sign[75];
    r.table->base_mul(&w, k, index, sign);
    tarn_test::ct_public(&w.w[0], 4 * sizeof(fe448));
    int bad = ecx_ct::run_raw_key(ed448_raw_key_descriptor, rec);

    uint8_t seed[57], msg[100], pub[57], sig[114], secret[136], expanded[170];
    memset(msg, 0x3c, sizeof msg);
    memset(seed, 0x5a, sizeof seed);
    tarn_test::ct_secret(seed, sizeof seed);
    ed448_public_from_private(pub, seed);
    tarn_test::ct_public(pub, sizeof pub);
    rec.add("ed448_public_from_private", pub, sizeof pub);
    ed448_sign(sig, seed, pub, msg, sizeof msg);
    rec.add("ed448_sign", sig, sizeof sig);
    ed448_sign_nopub(sig, seed, msg, sizeof msg);
    rec.add("ed448_sign_nopub", sig, sizeof sig);
    tarn_test::ct_public(sig, sizeof sig);

    memset(secret, 0x77, sizeof secret);
    tarn_test::ct_secret(secret, sizeof secret);
    ed448_expanded_from_bytes(expanded, pub, secret);
    tarn_test::ct_public(pub, sizeof pub);
    rec.add("ed448_expanded_from_bytes", pub, sizeof pub);
    ed448_sign_expanded(sig, expanded, msg, sizeof msg);
    rec.add("ed448_sign_expanded", sig, sizeof sig);
    tarn_test::ct_public(sig, sizeof sig);
    return bad;
}

}  // namespace

int main(int argc, char** argv)
{
    return tarn_test::ct_run_tier(argc, argv, ecx_ct::curve448_rows(), [](const row& r) {
        return ecx_ct::run_against_portable(ecx_ct::curve448_rows(), r, run);
    });
}
