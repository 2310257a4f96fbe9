// The probable-prime tests on a secret candidate under valgrind: the
// candidate and the bases are marked undefined, so a branch or an address
// that depends on them is reported. Only the verdict is public.
#include "crypto/mp/prime.h"
#include "tests/support/ct.h"

#include <stdio.h>
#include <string.h>

using tarn_test::ct_public;
using tarn_test::ct_secret;

// The bit length is public; the value, R^2, -m^-1 and the bases are not.
void mark_secret(mp_limb* m, mp_limb* r2, mp_mont_ctx* ctx, mp_limb* base, size_t bytes)
{
    ct_secret(m, bytes);
    ct_secret(r2, bytes);
    ct_secret(&ctx->m0inv, sizeof ctx->m0inv);
    ct_secret(base, bytes);
}

int main()
{

    // 2^255 - 19 and a composite of the same length, as secret candidates.
    for (int composite = 0; composite < 2; composite++) {
        mp_limb m[8], r2[8], base[8];
        memset(m, 0xFF, sizeof m);
        m[7] = 0x7FFFFFFF;
        m[0] = composite ? 0xFFFFFFEBu : 0xFFFFFFEDu;
        memset(base, 0, sizeof base);
        base[0] = 3;
        base[3] = 0x12345;
        mp_mont_ctx ctx;
        if (!mp_mont_init(&ctx, m, r2, 8))
            return 1;
        mark_secret(m, r2, &ctx, base, sizeof m);
        static mp_limb scratch[4096];
        bool mr = mp_prime_mr(&ctx, base, 1, scratch);
        uint32_t flag;
        uint32_t P = mp_prime_lucas_choose_p(&ctx, &flag, 0);
        mp_limb lucas = mp_prime_lucas_strong(P, &ctx, scratch);
        mp_limb e[8], one[8], minus_one[8], out[8];
        mp_limb mod4 = mp_prime_prepare_3mod4(e, one, minus_one, m, 8);
        mp_limb b2 = mp_prime_check_base2_3mod4(out, e, one, minus_one, &ctx, scratch);
        ct_public(&mr, sizeof mr);
        ct_public(&lucas, sizeof lucas);
        ct_public(&P, sizeof P);
        ct_public(&mod4, sizeof mod4);
        ct_public(&b2, sizeof b2);
        printf("%d %d %u %u\n", (int)mr, lucas != 0, P, mod4 != 0);
        if (mr == (composite != 0) || (lucas != 0) == (composite != 0))
            return 1;
    }
    // Miller-Rabin with s = 96 (the P-224 prime, window 4) and with a
    // 17-word candidate (2^521 - 1, window 5), secret as above.
    for (int big = 0; big < 2; big++) {
        mp_limb m[17], r2[17], base[17];
        uint32_t n = big ? 17 : 7;
        memset(m, 0, sizeof m);
        if (big) {
            memset(m, 0xFF, 16 * sizeof(mp_limb));
            m[16] = 0x1FF;
        } else {
            m[0] = 1;
            for (int i = 3; i < 7; i++)
                m[i] = 0xFFFFFFFF;
        }
        memset(base, 0, sizeof base);
        base[0] = 5;
        base[1] = 0x9E3779B9;
        mp_mont_ctx ctx;
        if (!mp_mont_init(&ctx, m, r2, n))
            return 1;
        mark_secret(m, r2, &ctx, base, sizeof m);
        static mp_limb scratch[8192];
        bool mr = mp_prime_mr(&ctx, base, 1, scratch);
        ct_public(&mr, sizeof mr);
        printf("%u words: %d\n", n, (int)mr);
        if (!mr)
            return 1;
    }
    return 0;
}
