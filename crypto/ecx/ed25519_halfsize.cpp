// Ed25519 verification with half-size scalars: a short vector (c0, c1) of
// the lattice {(a, b) : a = b k mod 8L} with c1 odd turns [S]B = R + [k]A into
// [c1 S mod L]B - [c1]R - [c0]A = 0, which needs half the doublings.
// Everything here is public data, in variable time.
#include "crypto/ecx/internal.h"
#include "crypto/ecx/lattice_words_internal.h"

#include <string.h>

namespace {

using namespace lattice_words;

constexpr int W = 8;

// 8L = 2^255 + 8 * 27742317777372353535851937790883648493.
const uint32_t order8[W] = {0xe7ae9f68, 0xc09318d2, 0x17bce6b2, 0xa6f7cef5,
                            0x00000000, 0x00000000, 0x00000000, 0x80000000};

}  // namespace

bool ed25519_halfsize_choose(ed25519_lattice_vec* out, const uint32_t k[8]) noexcept
{
    ed25519_lattice_vec u = {}, v = {};
    memcpy(u.first, order8, sizeof order8);
    memcpy(v.first, k, 32);
    v.second[0] = 1;
    while (v.first[4] | v.first[5] | v.first[6] | v.first[7])
        reduce_step(&u, &v);
    return pick_short(out, u, v, 132, true);
}

int ed25519_verify_halfsize(const ed25519_point* a, const ed25519_point* r, const uint32_t s[8],
                            const uint32_t k[8], const curve_backend_table* row,
                            ed25519_work* work) noexcept
{
    ed25519_lattice_vec c;
    if (!ed25519_halfsize_choose(&c, k))
        return -1;
    // A enters with a minus sign unless c1 is negative (then c1 = -c1).
    bool a_plus = negative(c.second);
    if (a_plus) {
        uint32_t zero[W] = {};
        sub(c.second, zero, c.second);
    }
    uint32_t t[8], zero8[8] = {};
    ed25519_scalar_muladd(t, s, c.second, zero8);
    uint32_t t_lo[8] = {t[0], t[1], t[2], t[3], t[4] & 3, 0, 0, 0};
    uint32_t t_hi[8] = {};
    for (int i = 0; i < 4; i++)
        t_hi[i] = (t[4 + i] >> 2) | (i + 5 < 8 ? t[5 + i] << 30 : 0);
    ed25519_cached table_r[8], table_a[8];
    row->odd_multiples(table_r, r, true, work);
    row->odd_multiples(table_a, a, !a_plus, work);
    int8_t d_lo[132], d_hi[132], d_c1[132], d_c0[132];
    mp_wnaf_recode(d_lo, t_lo, 8, 8, 132);
    mp_wnaf_recode(d_hi, t_hi, 8, 8, 132);
    mp_wnaf_recode(d_c1, c.second, 8, 5, 132);
    mp_wnaf_recode(d_c0, c.first, 8, 5, 132);
    row->multi_scalar_mul(work, 131, d_lo, d_hi, d_c1, table_r, d_c0, table_a, nullptr);
    return ed25519_point_is_neutral(&work->acc, work) ? 1 : 0;
}
