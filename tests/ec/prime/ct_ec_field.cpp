// The field layer under valgrind: operands marked secret, so a branch or an
// address that depends on them is reported. The modulus is public. Every
// table's results must be the portable routines'.
#include "crypto/ec/prime/internal.h"
#include "tests/support/ct.h"

namespace {

// The words follow from the seed alone, so each run for a given size computes on the same
// operands. Without that, results recorded under different tables could not be compared.
void fill(mp_limb* a, uint32_t n, uint32_t seed)
{
    for (uint32_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed ^ (seed << 13);
    }
}

void run(const fp_size_row& row, const prime_curve_descriptor& curve, uint32_t n,
         tarn_test::ct_outputs& rec)
{
    mp_limb a[ECP_MAX_WORDS], b[ECP_MAX_WORDS], r[ECP_MAX_WORDS], t[ECP_MAX_WORDS];
    mp_limb scratch[ECP_FIELD_SCRATCH_MAX];
    fill(a, n, 1);
    fill(b, n, 2);
    tarn_test::ct_secret(a, sizeof a);
    tarn_test::ct_secret(b, sizeof b);
    // An empty row selects the generic multiplication and squaring, which is how the all-zero row
    // in main yields the portable reference. The test on row.mul decides both pointers, so a row
    // has to supply both functions or neither.
    ecp_field_ctx ctx{&curve, row.mul ? row.mul : fp_mul_generic,
                      row.mul ? row.sqr : fp_sqr_generic, scratch};
    const size_t bytes = n * sizeof(mp_limb);
    ctx.mul(r, a, b, &ctx);
    rec.add("a b", r, bytes);
    ctx.sqr(r, a, &ctx);
    rec.add("a^2", r, bytes);
    // Output and both inputs share one buffer here. From this line on a holds its own Montgomery
    // square, so the sum below adds that product to b, not the original operand.
    ctx.mul(a, a, a, &ctx);
    rec.add("a a in place", a, bytes);
    fp_add(r, a, b, curve.mont.modulus, n, t);
    rec.add("a + b", r, bytes);
    fp_sub(r, r, b, curve.mont.modulus, n);
    rec.add("a + b - b", r, bytes);
    tarn_test::ct_public(r, sizeof r);
    tarn_test::ct_public(a, sizeof a);
}

}  // namespace

int main()
{
    int bad = 0;
    for (uint32_t n : {1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 12u, 16u, 17u, 21u}) {
        mp_limb p[ECP_MAX_WORDS] = {}, r2[ECP_MAX_WORDS];
        fill(p, n, 7 + n);
        // Montgomery reduction needs an odd modulus, since it inverts p modulo a power of two.
        // Setting the top bit as well makes p fill all n words.
        p[0] |= 1;
        p[n - 1] |= 0x80000000u;
        prime_curve_descriptor curve{};
        if (!mp_mont_init_vartime(&curve.mont, p, r2, n))
            return 2;
        const std::string size = std::to_string(n) + " words, ";
        tarn_test::ct_outputs portable, plain, sse2, kernels;
        run(fp_size_row{}, curve, n, portable);
        run(fp_size_table_plain[n], curve, n, plain);
        run(fp_size_table_sse2[n], curve, n, sse2);
        run(fp_size_table_sse2_kernels[n], curve, n, kernels);
        bad += plain.differences(portable, (size + "plain table").c_str());
        bad += sse2.differences(portable, (size + "SSE2 table").c_str());
        bad += kernels.differences(portable, (size + "SSE2 kernels table").c_str());
    }
    return bad == 0 ? 0 : 1;
}
