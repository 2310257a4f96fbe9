// Ed448 under valgrind on every row: the comb base multiplication, key
// derivation, generation and signing with the seed (and the generator's
// output) secret. No branch or index may depend on them.
#include "crypto/ecx/curve448.h"
#include "tests/support/ct.h"

#include <string.h>

// The generator's output is a secret seed: mark it so.
extern "C" int __real__Z20rng_bytes_with_inputPhjPK9byte_spanj(uint8_t* out, uint32_t len,
                                                               const byte_span* parts,
                                                               uint32_t count);
extern "C" int __wrap__Z20rng_bytes_with_inputPhjPK9byte_spanj(uint8_t* out, uint32_t len,
                                                               const byte_span* parts,
                                                               uint32_t count)
{
    int r = __real__Z20rng_bytes_with_inputPhjPK9byte_spanj(out, len, parts, count);
    tarn_test::ct_secret(out, len);
    return r;
}

int main()
{
    const curve448_backend_table* rows[] = {&curve448_backend_generic, &curve448_backend_sse2,
                                            &curve448_backend_x64};
    uint8_t seed[57], msg[100], pub[57], sig[114], secret[136], expanded[170];
    memset(msg, 0x3c, sizeof msg);
    for (const curve448_backend_table* row : rows) {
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
