// Ed448 under valgrind on every row: the comb base multiplication, key
// derivation, generation and signing with the seed (and the generator's
// output) secret. No branch or index may depend on them.
#include "crypto/ecx/curve448.h"
#include "tests/ecx/ct_rng_secret.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"

#include <string.h>

int main()
{
    const curve448_backend_table* rows[] = {&curve448_backend_generic, &curve448_backend_sse2,
                                            &curve448_backend_x64, &curve448_backend_mulx};
    uint8_t seed[57], msg[100], pub[57], sig[114], secret[136], expanded[170];
    memset(msg, 0x3c, sizeof msg);
    for (const curve448_backend_table* row : rows) {
        if (row == &curve448_backend_mulx &&
            !(tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX)))
            continue;
        curve448_backend_slot.set(row);

        uint32_t k[14];
        memset(k, 0xa5, sizeof k);
        tarn_test::ct_secret(k, sizeof k);
        ed448_work w;
        int32_t index[75];
        uint32_t sign[75];
        row->base_mul(&w, k, index, sign);
        tarn_test::ct_public(&w.w[0], 4 * sizeof(fe448));

        memset(seed, 0x5a, sizeof seed);
        tarn_test::ct_secret(seed, sizeof seed);
        ed448_public_from_private(pub, seed);
        tarn_test::ct_public(pub, sizeof pub);
        ed448_sign(sig, seed, pub, msg, sizeof msg);
        ed448_sign_with_public(sig, seed, pub, msg, sizeof msg);
        tarn_test::ct_public(sig, sizeof sig);

        if (ed448_generate(seed, pub, nullptr, 0, 0) != 1)
            return 1;
        tarn_test::ct_public(pub, sizeof pub);
        ed448_sign_nopub(sig, seed, msg, sizeof msg);
        tarn_test::ct_public(sig, sizeof sig);

        memset(secret, 0x77, sizeof secret);
        tarn_test::ct_secret(secret, sizeof secret);
        ed448_expanded_from_bytes(expanded, pub, secret);
        tarn_test::ct_public(pub, sizeof pub);
        ed448_sign_expanded(sig, expanded, msg, sizeof msg);
        tarn_test::ct_public(sig, sizeof sig);
    }
    return 0;
}
