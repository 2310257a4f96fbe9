// X448 under valgrind on the Curve448 tier the command line names: the
// ladder, then shared secrets, public keys through the comb and generation
// through the type's descriptor, with the private key (and the generator's
// output) secret. The public key and shared secrets of a fixed key must be
// the portable tier's (the derivations run the ladder); a generated key must
// agree with the fixed one.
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
    uint8_t priv[56], peer[56];
    for (int i = 0; i < 56; i++)
        peer[i] = uint8_t(i * 31 + 7);
    x448_ladder_state st;
    memset(&st, 0, sizeof st);
    fe448_from_bytes(&st.x1, peer);
    st.x2 = fe448_one;
    st.x3 = st.x1;
    st.z3 = fe448_one;
    memset(priv, 0xa7, sizeof priv);
    tarn_test::ct_secret(priv, sizeof priv);
    r.table->x_ladder(&st, priv);
    tarn_test::ct_public(&st, sizeof st);
    return ecx_ct::run_raw_key(x448_raw_key_descriptor, rec);
}

}  // namespace

int main(int argc, char** argv)
{
    return tarn_test::ct_run_tier(argc, argv, ecx_ct::curve448_rows(), [](const row& r) {
        return ecx_ct::run_against_portable(ecx_ct::curve448_rows(), r, run);
    });
}
