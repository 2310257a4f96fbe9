// Ed25519 under valgrind on every row it can run: the comb base
// multiplication, key derivation, generation and signing with the seed (and
// the generator's output) secret. No branch or index may depend on them.
#include "crypto/ecx/internal.h"
#include "tests/ecx/ct_rng_secret.h"
#include "tests/support/ct.h"
#include "tests/support/cpu.h"
#include "tests/ecx/ct_rng_secret.h"

#include <string.h>

int main()
{
    const curve_backend_table* rows[] = {&curve25519_backend_generic, &curve25519_backend_sse2,
                                         &curve25519_backend_mulx};
    uint8_t seed[32], msg[100], pub[32], sig[64], secret[128], expanded[96];
    memset(msg, 0x3c, sizeof msg);
    for (const curve_backend_table* row : rows) {
        if (row == &curve25519_backend_mulx &&
            !(tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX)))
            continue;
        tarn_test::slot_override<const curve_backend_table> force(curve25519_backend_slot, row);

        uint32_t k[8];
        memset(k, 0xa5, sizeof k);
        tarn_test::ct_secret(k, sizeof k);
        ed25519_work w;
        int32_t index[43];
        uint32_t sign[43];
        row->base_mul(&w, k, index, sign);
        tarn_test::ct_public(&w.acc, sizeof w.acc);

        memset(seed, 0x5a, sizeof seed);
        tarn_test::ct_secret(seed, sizeof seed);
        ed25519_public_from_private(pub, seed);
        tarn_test::ct_public(pub, sizeof pub);
        ed25519_sign(sig, seed, pub, msg, sizeof msg);
        ed25519_blake2b_sign(sig, seed, pub, msg, sizeof msg);
        ed25519_sign_with_public(sig, seed, pub, msg, sizeof msg);
        ed25519_blake2b_sign_with_public(sig, seed, pub, msg, sizeof msg);
        tarn_test::ct_public(sig, sizeof sig);

        if (ed25519_generate(seed, pub, nullptr, 0, 0) != 1)
            return 1;
        tarn_test::ct_public(pub, sizeof pub);
        ed25519_sign_nopub(sig, seed, msg, sizeof msg);
        tarn_test::ct_public(sig, sizeof sig);

        memset(secret, 0x77, sizeof secret);
        tarn_test::ct_secret(secret, sizeof secret);
        ed25519_expanded_from_bytes(pub, expanded, secret);
        tarn_test::ct_public(pub, sizeof pub);
        ed25519_sign_expanded(sig, expanded, msg, sizeof msg);
        tarn_test::ct_public(sig, sizeof sig);
    }
    return 0;
}
