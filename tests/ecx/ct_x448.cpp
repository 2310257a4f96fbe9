// X448 under valgrind on every Curve448 row it can run: the ladder, shared
// secrets, public keys through the comb and generation, with the private key
// (and the generator's output) secret.
#include "crypto/ecx/curve448.h"
#include "tests/support/ct.h"
#include "tests/support/cpu.h"
#include "tests/ecx/ct_rng_secret.h"

#include <string.h>

int main()
{
    const curve448_backend_table* rows[] = {&curve448_backend_generic, &curve448_backend_sse2,
                                            &curve448_backend_x64, &curve448_backend_mulx};
    uint8_t priv[56], peer[56], pub[56], shared[56];
    for (int i = 0; i < 56; i++)
        peer[i] = uint8_t(i * 31 + 7);
    for (const curve448_backend_table* row : rows) {
        if (row == &curve448_backend_mulx &&
            !(tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX)))
            continue;
        tarn_test::slot_override<const curve448_backend_table> force(curve448_backend_slot, row);

        x448_ladder_state st;
        memset(&st, 0, sizeof st);
        fe448_from_bytes(&st.x1, peer);
        st.x2 = fe448_one;
        st.x3 = st.x1;
        st.z3 = fe448_one;
        memset(priv, 0xa7, sizeof priv);
        tarn_test::ct_secret(priv, sizeof priv);
        row->x_ladder(&st, priv);
        tarn_test::ct_public(&st, sizeof st);

        x448_shared_secret(shared, priv, peer);
        tarn_test::ct_public(shared, sizeof shared);
        x448_public_from_private(pub, priv);
        tarn_test::ct_public(pub, sizeof pub);

        if (x448_generate(priv, pub, nullptr, 0, 0) != 1)
            return 1;
        tarn_test::ct_public(pub, sizeof pub);
        x448_shared_secret(shared, priv, peer);
        tarn_test::ct_public(shared, sizeof shared);
    }
    return 0;
}
