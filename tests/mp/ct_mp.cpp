// The constant-time multi-precision operations under valgrind: operands that
// can be secret are marked undefined, so a branch or an address that depends
// on them is reported. Only lengths and exponent bit counts are public. The
// results on the products and exponentiation the slots hold must be the
// portable forms'.
#include "crypto/mp/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"

#include <string.h>

namespace {

void fill(mp_limb* a, uint32_t n, uint32_t seed)
{
    for (uint32_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed ^ (seed << 13);
    }
}

// Publishes n values at p and records them under `what`.
template <class T>
void reveal(tarn_test::ct_outputs& rec, const char* what, const T* p, size_t n)
{
    tarn_test::ct_public(p, n * sizeof(T));
    rec.add(what, p, n * sizeof(T));
}

int run_all(tarn_test::ct_outputs& rec)
{
    using tarn_test::ct_secret;

    // Predicates and selection.
    mp_limb a[16], b[16], r[64], table[8 * 16];
    fill(a, 16, 1);
    fill(b, 16, 2);
    fill(table, 8 * 16, 3);
    ct_secret(a, sizeof a);
    ct_secret(b, sizeof b);
    mp_limb lt = mp_ct_lt(a, b, 16), eq = mp_ct_eq(a, b, 16), z = mp_ct_is_zero(a, 16);
    mp_ct_select(r, a, 16, lt);
    mp_ct_swap(a, b, 16, eq | z);
    uint32_t index = 5;
    ct_secret(&index, sizeof index);
    mp_ct_table_get(r, table, 8, 16, index);
    reveal(rec, "table entry", r, 16);

    // Products of secret operands, Karatsuba included.
    mp_limb x[64], y[64], prod[128], scratch[4096];
    fill(x, 64, 4);
    fill(y, 64, 5);
    ct_secret(x, sizeof x);
    ct_secret(y, sizeof y);
    mp_mul(prod, x, 64, y, 64, scratch);
    reveal(rec, "x y", prod, 128);
    mp_sqr(prod, x, 64, scratch);
    reveal(rec, "x^2", prod, 128);

    // Remainder with a secret dividend and a secret modulus, including one
    // whose top word needs the full shift.
    mp_limb m[32], rem[32];
    fill(m, 32, 6);
    ct_secret(m, sizeof m);
    mp_mod(rem, x, 64, m, 32);
    m[31] = 1;
    ct_secret(m, sizeof m);
    mp_mod(rem, x, 64, m, 32);
    // The same with the shift from the public bit length (an RSA prime's).
    mp_mod_bits(rem, x, 64, m, 32, 32 * 31 + 1);
    mp_limb w = 0x12345;
    ct_secret(&w, sizeof w);
    mp_limb small = mp_mod_word(x, 64, w);
    reveal(rec, "x mod w", &small, 1);
    reveal(rec, "x mod m by its bit length", rem, 32);

    // Modular add/sub/neg with secret residues.
    mp_limb p[8] = {0xFFFFFFC5, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF};
    mp_limb u[8], v[8], s[8];
    fill(u, 8, 7);
    fill(v, 8, 8);
    u[7] &= 0x3FFFFFFF;
    v[7] &= 0x3FFFFFFF;
    ct_secret(u, sizeof u);
    ct_secret(v, sizeof v);
    mp_mod_add(s, u, v, p, 8);
    mp_mod_sub(s, s, v, p, 8);
    mp_mod_neg(s, s, p, 8);
    reveal(rec, "u + v - v, negated", s, 8);

    // Inverses with a secret value and a secret odd modulus.
    for (uint32_t n : {1u, 8u, 17u}) {
        mp_limb ia[17], im[17], ir[17];
        fill(ia, n, 9 + n);
        fill(im, n, 10 + n);
        im[0] |= 1;
        ct_secret(ia, n * sizeof(mp_limb));
        ct_secret(im, n * sizeof(mp_limb));
        bool ok = mp_mod_inverse(ir, ia, im, n);
        reveal(rec, "inverse exists", &ok, 1);
        reveal(rec, "inverse", ir, n);
        mp_limb g[17];
        mp_gcd(g, ia, im, n);
        reveal(rec, "gcd", g, n);
        int j = mp_jacobi(ia, im, n);
        reveal(rec, "Jacobi symbol", &j, 1);
    }

    // Montgomery arithmetic and exponentiation: the modulus is public, the
    // operands, bases and exponents secret.
    mp_limb mod[32], r2[32];
    fill(mod, 32, 11);
    mod[0] |= 1;
    mod[31] |= 0x80000000;
    mp_mont_ctx ctx;
    if (!mp_mont_init(&ctx, mod, r2, 32))
        return 1;
    mp_limb ma[32], mb[32], mr[32];
    fill(ma, 32, 12);
    fill(mb, 32, 13);
    ma[31] &= 0x7FFFFFFF;
    mb[31] &= 0x7FFFFFFF;
    ct_secret(ma, sizeof ma);
    ct_secret(mb, sizeof mb);
    mp_mont_mul(mr, ma, mb, &ctx, scratch);
    mp_mont_sqr(mr, mr, &ctx, scratch);
    mp_mont_encode(mr, mr, &ctx, scratch);
    mp_mont_decode(mr, mr, &ctx, scratch);
    mp_mont_mod_wide(mr, x, 64, &ctx);
    reveal(rec, "Montgomery product, square, encoding, decoding and reduction", mr, 32);

    mp_limb e[32];
    fill(e, 32, 14);
    ct_secret(e, sizeof e);
    mp_mont_exp(mr, ma, e, 1024, &ctx, scratch);
    reveal(rec, "exponentiation", mr, 32);
    mp_mont_exp_base2(mr, e, 1000, &ctx, scratch);
    reveal(rec, "power of 2", mr, 32);

    // An odd word count runs the 32-bit Montgomery loops.
    mp_limb odd[9], odd_r2[9], ob[9], oe[9], orr[9];
    fill(odd, 9, 17);
    odd[0] |= 1;
    odd[8] = 0x1234;
    mp_mont_ctx octx;
    if (!mp_mont_init(&octx, odd, odd_r2, 9))
        return 1;
    fill(ob, 9, 18);
    fill(oe, 9, 19);
    ct_secret(ob, sizeof ob);
    ct_secret(oe, sizeof oe);
    mp_mont_mul(orr, ob, ob, &octx, scratch);
    mp_mont_exp(orr, ob, oe, 288, &octx, scratch);
    reveal(rec, "exponentiation, odd word count", orr, 9);

    // The CRT pair with secret moduli. Whether a modulus is valid and its bit
    // length are public facts (the key size), so the contexts are set up
    // first; then the moduli turn secret, and R^2 is recomputed from them.
    mp_limb p1[8], p2[8], p1r2[8], p2r2[8], r1[8], rr2[8];
    fill(p1, 8, 15);
    fill(p2, 8, 16);
    p1[0] |= 1;
    p2[0] |= 1;
    p1[7] |= 0x80000000;
    p2[7] |= 0x80000000;
    mp_mont_ctx c1, c2;
    if (!mp_mont_init(&c1, p1, p1r2, 8) || !mp_mont_init(&c2, p2, p2r2, 8))
        return 1;
    ct_secret(p1, sizeof p1);
    ct_secret(p2, sizeof p2);
    ct_secret(&c1.m0inv, sizeof c1.m0inv);
    ct_secret(&c2.m0inv, sizeof c2.m0inv);
    mp_mont_compute_r2(p1r2, p1, 8, 256, false);
    mp_mont_compute_r2(p2r2, p2, 8, 256, false);
    mp_mont_exp_pair(r1, ma, e, 256, &c1, rr2, mb, e + 8, 255, &c2, scratch);
    reveal(rec, "CRT pair, first", r1, 8);
    reveal(rec, "CRT pair, second", rr2, 8);
    return 0;
}

}  // namespace

int main()
{
    // Once on the portable products and exponentiation, once on the forms
    // this processor's slots take: the results must agree.
    mp_mont_exp_resolve_now();
    tarn_test::ct_outputs portable, got;
    int bad = 0;
    {
        tarn_test::slot_override mul(mp_mont_mul64_slot, mp_mont_mul64);
        tarn_test::slot_override sqr(mp_mont_sqr64_slot, mp_mont_sqr64);
        tarn_test::slot_override exp(mp_mont_exp_slot, mp_mont_exp_generic);
        tarn_test::slot_override vartime(mp_mont_exp_vartime_slot, mp_mont_exp_vartime_generic);
        bad += run_all(portable);
    }
    bad += run_all(got);
    bad += got.differences(portable, "the slots' forms");
    return bad == 0 ? 0 : 1;
}
