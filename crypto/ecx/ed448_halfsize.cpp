// Ed448 verification with half-size scalars: a short vector (c0, c1) of the
// lattice {(a, b) : a = b k mod L} turns [S]B' = R' + [k]A' into
// [c1 S mod L]B' - [c1]R' - [c0]A' = 0, which needs half the doublings.
// Every point here lies in the subgroup of order L, so any c1 != 0 below L
// keeps the test exact. Everything is public data, in variable time.
#include "crypto/ecx/curve448_internal.h"
#include "crypto/ecx/internal.h"
#include "crypto/ecx/lattice_words_internal.h"

#include <string.h>

namespace {

using namespace lattice_words;

constexpr int W = 14;

}  // namespace

void ed448_halfsize_choose(ed448_lattice_vec* out, const uint32_t k[14]) noexcept
{
    ed448_lattice_vec u = {}, v = {};
    memcpy(u.first, ed448_order, sizeof u.first);
    memcpy(v.first, k, sizeof v.first);
    v.second[0] = 1;
    // Until v.first < 2^223.
    while (bit_length(v.first) > 223)
        reduce_step(&u, &v);
    // v always qualifies (size at most 223), so something is taken.
    (void)pick_short(out, u, v, 228, false);
}

bool ed448_verify_halfsize(const ed448_point* a, const ed448_point* r, const uint32_t s[14],
                           const uint32_t k[14], const curve448_backend_table* row,
                           ed448_work* work) noexcept
{
    ed448_lattice_vec c;
    ed448_halfsize_choose(&c, k);
    // A' enters with a minus sign unless c1 is negative (then c1 = -c1).
    bool a_plus = negative(c.second);
    if (a_plus) {
        uint32_t zero[W] = {};
        sub(c.second, zero, c.second);
    }
    uint32_t t[14], zero14[14] = {}, scratch[28];
    ed448_scalar_muladd(t, s, c.second, zero14, scratch);
    // t = t_lo + 2^225 t_hi.
    uint32_t t_lo[14] = {}, t_hi[14] = {};
    memcpy(t_lo, t, 7 * sizeof(uint32_t));
    t_lo[7] = t[7] & 1;
    for (int i = 0; i < 7; i++)
        t_hi[i] = (t[7 + i] >> 1) | (i + 8 < 14 ? t[8 + i] << 31 : 0);
    ed448_cached table_r[8], table_a[8];
    row->odd_multiples(table_r, r, true, work);
    row->odd_multiples(table_a, a, !a_plus, work);
    int8_t d_lo[228], d_hi[228], d_c1[228], d_c0[228];
    mp_wnaf_recode(d_lo, t_lo, 14, 8, 228);
    mp_wnaf_recode(d_hi, t_hi, 14, 8, 228);
    mp_wnaf_recode(d_c1, c.second, 14, 5, 228);
    mp_wnaf_recode(d_c0, c.first, 14, 5, 228);
    row->multi_scalar_mul(work, 227, d_lo, d_hi, d_c1, table_r, d_c0, table_a, nullptr);
    ed448_point q;
    ed448_work_store(&q, work);
    return ed448_point_is_neutral(&q);
}
