// X25519 under valgrind on every row it can run: the ladder, shared secrets,
// public keys through the comb and generation, with the private key (and
// the generator's output) secret. No branch or index may depend on them.
#include "crypto/ecx/internal.h"
#include "tests/support/ct.h"
#include "tests/support/cpu.h"
#include "tests/ecx/ct_rng_secret.h"

#include <string.h>

int main()
{
    const curve_backend_table* rows[] = {&curve25519_backend_generic, &curve25519_backend_sse2,
                                         &curve25519_backend_mulx};
    uint8_t priv[32], peer[32], pub[32], shared[32];
    for (int i = 0; i < 32; i++)
        peer[i] = uint8_t(i * 29 + 3);
    peer[31] &= 0x7f;
    for (const curve_backend_table* row : rows) {
        if (row == &curve25519_backend_mulx &&
            !(tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX)))
            continue;
        tarn_test::slot_override<const curve_backend_table> force(curve25519_backend_slot, row);

        x25519_ladder_state st;
        memset(&st, 0, sizeof st);
        fe25519_from_bytes(&st.x1, peer, true);
        st.x2 = fe25519_one;
        st.x3 = st.x1;
        st.z3 = fe25519_one;
        memset(priv, 0xa7, sizeof priv);
        tarn_test::ct_secret(priv, sizeof priv);
        row->x_ladder(&st, priv);
        tarn_test::ct_public(&st, sizeof st);

        x25519_shared_secret(shared, priv, peer);
        tarn_test::ct_public(shared, sizeof shared);
        x25519_public_from_private(pub, priv);
        tarn_test::ct_public(pub, sizeof pub);
        // The secret as the peer's point too (a key checked against itself).
        tarn_test::ct_secret(pub, sizeof pub);
        x25519_shared_secret(shared, priv, pub);
        tarn_test::ct_public(shared, sizeof shared);

        if (x25519_generate(priv, pub, nullptr, 0, 0) != 1)
            return 1;
        tarn_test::ct_public(pub, sizeof pub);
        x25519_shared_secret(shared, priv, peer);
        tarn_test::ct_public(shared, sizeof shared);
    }
    return 0;
}
