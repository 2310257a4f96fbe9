// Ed448 group helpers shared by every back-end row: the maps in and out of the
// work record, encoding through the dual isogeny, the fixed-base encoding,
// the full-order check, signed table entries, the scalar multiply-add
// modulo L and the choice of row.
#include "crypto/ecx/curve448_internal.h"
#include "crypto/ecx/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"

#include "crypto/mp/mp.h"

#include <string.h>

const uint32_t ed448_order[14] = {0xab5844f3, 0x2378c292, 0x8dc58f55, 0x216cc272, 0xaed63690,
                                  0xc44edb49, 0x7cca23e9, 0xffffffff, 0xffffffff, 0xffffffff,
                                  0xffffffff, 0xffffffff, 0xffffffff, 0x3fffffff};
const uint8_t ed448_order_bytes[57] = {
    0xf3, 0x44, 0x58, 0xab, 0x92, 0xc2, 0x78, 0x23, 0x55, 0x8f, 0xc5, 0x8d, 0x72, 0xc2, 0x6c,
    0x21, 0x90, 0x36, 0xd6, 0xae, 0x49, 0xdb, 0x4e, 0xc4, 0xe9, 0x23, 0xca, 0x7c, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x00};

void ed448_work_load(ed448_work* w, const ed448_point* p) noexcept { memmove(&w->w[0], p, sizeof *p); }

void ed448_work_store(ed448_point* p, const ed448_work* w) noexcept { memmove(p, &w->w[0], sizeof *p); }

void ed448_point_neutral(ed448_point* p) noexcept
{
    p->X = fe448_zero;
    p->Y = fe448_one;
    p->Z = fe448_one;
    p->T = fe448_zero;
}

bool ed448_point_is_neutral(const ed448_point* p) noexcept
{
    return fe448_is_zero(&p->X) && fe448_equal(&p->Y, &p->Z);
}

void ed448_point_encode(uint8_t out[57], const ed448_point* p, const curve448_backend_table* row,
                        ed448_work* w) noexcept
{
    // psi(x, y) = (2xy / (x^2 + y^2), (y^2 - x^2) / (2 - y^2 + x^2)).
    fe448* t = &w->w[4];
    row->field_mul(&t[0], &p->X, &p->X, w);
    row->field_mul(&t[1], &p->Y, &p->Y, w);
    row->field_mul(&t[2], &p->Z, &p->Z, w);
    row->field_mul(&t[3], &p->X, &p->Y, w);
    fe448_add(&t[4], &t[0], &t[1]);         // s = X^2 + Y^2
    fe448_dbl(&t[3], &t[3]);                // a = 2XY
    fe448_sub(&t[5], &t[1], &t[0]);         // b = Y^2 - X^2
    fe448_dbl(&t[2], &t[2]);
    fe448_sub(&t[2], &t[2], &t[5]);         // t = 2Z^2 - b
    row->field_mul(&t[6], &t[3], &t[2], w);  // Xe
    row->field_mul(&t[7], &t[5], &t[4], w);  // Ye
    row->field_mul(&t[8], &t[4], &t[2], w);  // Ze
    fe448_to_canonical(&t[8], &t[8], &t[9]);
    fe448_invert(&t[9], &t[8]);
    row->field_mul(&t[6], &t[6], &t[9], w);
    row->field_mul(&t[7], &t[7], &t[9], w);
    fe448_to_canonical(&t[6], &t[6], &t[10]);
    fe448_to_canonical(&t[7], &t[7], &t[10]);
    fe448_to_bytes(out, &t[7]);
    out[56] = (uint8_t)((t[6].v[0] & 1) << 7);
}

void ed448_base_mul_encode(uint8_t out[57], const uint8_t scalar[56], ed448_work* w,
                           int32_t index[75], uint32_t sign[75]) noexcept
{
    const curve448_backend_table* row = curve448_backend();
    uint32_t k[14];
    for (int i = 0; i < 14; i++)
        k[i] = load_le32(scalar + 4 * i);
    // s is a multiple of 4: k = s / 4 exactly, and psi([k]B') = [4k]B.
    for (int i = 0; i < 14; i++)
        k[i] = (k[i] >> 2) | (i < 13 ? k[i + 1] << 30 : 0);
    row->base_mul(w, k, index, sign);
    ed448_point p;
    ed448_work_store(&p, w);
    ed448_point_encode(out, &p, row, w);
    mem_wipe(k, sizeof k);
    mem_wipe(&p, sizeof p);
}

int ed448_point_order_check(const uint8_t in[57]) noexcept
{
    const curve448_backend_table* row = curve448_backend();
    ed448_decode_work dw;
    ed448_point image;
    if (!row->point_decode(&image, in, &dw))
        return 0;
    // [L]P on edwards448 itself, projective (X : Y : Z), with the complete
    // formulas of an untwisted Edwards curve whose d is not a square.
    ed448_work w;
    fe448* W = w.w;
    fe448 X = fe448_zero, Y = fe448_one, Z = fe448_one;
    const fe448* x = &dw.x;
    const fe448* y = &dw.y;
    fe448_add(&W[15], x, y);
    for (int i = 445; i >= 0; i--) {
        // Doubling: E = X^2 + Y^2, J = E - 2Z^2; (B - E) J, E (X^2 - Y^2), E J.
        fe448_add(&W[0], &X, &Y);
        row->field_mul(&W[0], &W[0], &W[0], &w);  // B
        row->field_mul(&W[1], &X, &X, &w);        // C
        row->field_mul(&W[2], &Y, &Y, &w);        // D
        fe448_add(&W[3], &W[1], &W[2]);           // E
        row->field_mul(&W[4], &Z, &Z, &w);
        fe448_dbl(&W[4], &W[4]);
        fe448_sub(&W[4], &W[3], &W[4]);           // J
        fe448_sub(&W[0], &W[0], &W[3]);
        row->field_mul(&X, &W[0], &W[4], &w);
        fe448_sub(&W[1], &W[1], &W[2]);
        row->field_mul(&Y, &W[3], &W[1], &w);
        row->field_mul(&Z, &W[3], &W[4], &w);
        if (!((ed448_order[i / 32] >> (i % 32)) & 1))
            continue;
        // Mixed addition of (x, y): C = Xx, D = Yy, E = dCD, F = Z^2 - E,
        // G = Z^2 + E; Z F ((X + Y)(x + y) - C - D), Z G (D - C), F G.
        row->field_mul(&W[1], &X, x, &w);         // C
        row->field_mul(&W[2], &Y, y, &w);         // D
        row->field_mul(&W[3], &W[1], &W[2], &w);
        row->field_mul(&W[3], &W[3], &ed448_edwards_d, &w);  // E
        row->field_mul(&W[4], &Z, &Z, &w);
        fe448_sub(&W[5], &W[4], &W[3]);           // F
        fe448_add(&W[6], &W[4], &W[3]);           // G
        fe448_add(&W[7], &X, &Y);
        row->field_mul(&W[7], &W[7], &W[15], &w);
        fe448_sub(&W[7], &W[7], &W[1]);
        fe448_sub(&W[7], &W[7], &W[2]);
        row->field_mul(&W[7], &W[7], &W[5], &w);
        row->field_mul(&X, &W[7], &Z, &w);
        fe448_sub(&W[8], &W[2], &W[1]);
        row->field_mul(&W[8], &W[8], &W[6], &w);
        fe448 z = Z;
        row->field_mul(&Y, &W[8], &z, &w);
        row->field_mul(&Z, &W[5], &W[6], &w);
    }
    return fe448_is_zero(&X) && fe448_equal(&Y, &Z);
}

void ed448_niels_apply_sign(ed448_niels* e, int32_t index, uint32_t sign) noexcept
{
    // A zero digit selected nothing: make it the neutral entry (1, 1, 0).
    uint32_t zero = ct_mask_u32((uint32_t)index >> 31);
    e->ypx.v[0] |= zero & 1;
    e->ymx.v[0] |= zero & 1;
    mp_ct_swap(e->ypx.v, e->ymx.v, 14, sign);
    fe448 neg;
    (void)mp_sub(neg.v, fe448_prime.v, e->xy2d.v, 14);
    mp_ct_select(e->xy2d.v, neg.v, 14, sign);
    mem_wipe(&neg, sizeof neg);
}

void ed448_niels_copy_signed(ed448_niels* out, const ed448_niels* e, bool negate) noexcept
{
    if (!negate) {
        *out = *e;
        return;
    }
    out->ypx = e->ymx;
    out->ymx = e->ypx;
    fe448_sub(&out->xy2d, &fe448_prime, &e->xy2d);
}

void ed448_cached_copy_signed(ed448_cached* out, const ed448_cached* e, bool negate) noexcept
{
    if (!negate) {
        *out = *e;
        return;
    }
    fe448 t, s;
    out->ypx = e->ymx;
    out->ymx = e->ypx;
    out->z2 = e->z2;
    fe448_to_canonical(&t, &e->t2d, &s);
    fe448_sub(&out->t2d, &fe448_prime, &t);
}

void ed448_scalar_muladd(uint32_t r[14], const uint32_t a[14], const uint32_t b[14],
                         const uint32_t c[14], uint32_t t[28]) noexcept
{
    // a b + c < 2^896, so 28 words hold it before the remainder.
    memset(t, 0, 28 * sizeof(uint32_t));
    for (int i = 0; i < 14; i++) {
        uint64_t carry = 0;
        for (int j = 0; j < 14; j++) {
            carry += (uint64_t)a[i] * b[j] + t[i + j];
            t[i + j] = (uint32_t)carry;
            carry >>= 32;
        }
        t[i + 14] = (uint32_t)carry;
    }
    uint64_t carry = 0;
    for (int i = 0; i < 28; i++) {
        carry += (uint64_t)t[i] + (i < 14 ? c[i] : 0);
        t[i] = (uint32_t)carry;
        carry >>= 32;
    }
    // mp_mod selects into r; r may be one of the inputs, all read by now.
    memset(r, 0, 14 * sizeof(uint32_t));
    mp_mod(r, t, 28, ed448_order, 14);
}

constinit dispatch_slot<const curve448_backend_table> curve448_backend_slot{nullptr};

const curve448_backend_table* curve448_backend_choose(const cpu_info& ci) noexcept
{
    // The 64-bit row needs nothing beyond x86-64 (its table scan uses SSE2,
    // which x86-64 includes); a record without SSE2 takes the portable row.
    if (cpu_has(ci, CPU_SSE2) && cpu_has(ci, CPU_BMI2) && cpu_has(ci, CPU_ADX))
        return &curve448_backend_mulx;
    if (cpu_has(ci, CPU_SSE2))
        return &curve448_backend_x64;
    return &curve448_backend_generic;
}

const curve448_backend_table* curve448_backend() noexcept
{
    return curve448_backend_slot.get_or_choose(curve448_backend_choose);
}
