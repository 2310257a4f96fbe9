// Ed25519 group helpers shared by every back-end row: point encoding, the
// neutral-point test, signed table entries, and the scalar recodings that
// serve the Ed448 rows too.
#include "crypto/ecx/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <string.h>

// Turns points into their 32-byte encodings, tests for the neutral point and negates precomputed
// table entries, with field products going through the row the caller passes. Temporaries live in
// the caller's work area.
void ed25519_point_neutral(ed25519_point* p) noexcept
{
    p->X = fe25519_zero;
    p->Y = fe25519_one;
    p->Z = fe25519_one;
    p->T = fe25519_zero;
}

ED25519_SIGN_CODE
void ed25519_point_encode(uint8_t out[32], const ed25519_point* p, const curve_backend_table* row,
                          ed25519_work* w) noexcept
{
    fe25519* t = w->t;
    fe25519_to_canonical(&t[0], &p->Z, &t[1]);
    fe25519_invert(&t[0], &t[0]);
    row->field_mul(&t[1], &p->X, &t[0], w);
    row->field_mul(&t[2], &p->Y, &t[0], w);
    fe25519_to_canonical(&t[1], &t[1], &t[3]);
    fe25519_to_canonical(&t[2], &t[2], &t[3]);
    fe25519_to_bytes(out, &t[2]);
    // y is below 2^255, so the top bit is free for the parity of x. x must be canonical here: x
    // and x + p have opposite parity, as p is odd.
    out[31] ^= (uint8_t)((t[1].v[0] & 1) << 7);
}

ED25519_SIGN_CODE
void ed25519_point_encode_pair(uint8_t out0[32], uint8_t out1[32], const ed25519_point* p0,
                               const ed25519_point* p1, const curve_backend_table* row,
                               ed25519_work* w) noexcept
{
    // 1/Z0 = Z1 / (Z0 Z1) and 1/Z1 = Z0 / (Z0 Z1).
    fe25519* t = w->t;
    row->field_mul(&t[0], &p0->Z, &p1->Z, w);
    fe25519_to_canonical(&t[0], &t[0], &t[1]);
    fe25519_invert(&t[0], &t[0]);
    // The two inverses sit in t[4] and t[5] because the loop overwrites t[1] to t[3]; t[4 + i]
    // belongs to p[i].
    row->field_mul(&t[4], &t[0], &p1->Z, w);
    row->field_mul(&t[5], &t[0], &p0->Z, w);
    const ed25519_point* p[2] = {p0, p1};
    uint8_t* out[2] = {out0, out1};
    for (int i = 0; i < 2; i++) {
        row->field_mul(&t[1], &p[i]->X, &t[4 + i], w);
        row->field_mul(&t[2], &p[i]->Y, &t[4 + i], w);
        fe25519_to_canonical(&t[1], &t[1], &t[3]);
        fe25519_to_canonical(&t[2], &t[2], &t[3]);
        fe25519_to_bytes(out[i], &t[2]);
        out[i][31] ^= (uint8_t)((t[1].v[0] & 1) << 7);
    }
}

bool ed25519_point_is_neutral(const ed25519_point* p, ed25519_work*) noexcept
{
    // Comparing Y with Z avoids an inversion. X = 0 alone is not enough, since the point (0, -1)
    // of order 2 has it too.
    return fe25519_is_zero(&p->X) && fe25519_equal(&p->Y, &p->Z);
}

ED25519_SIGN_CODE
void ed25519_niels_apply_sign(ed25519_niels* e, int32_t index, uint32_t sign) noexcept
{
    // A zero digit selected nothing: make it the neutral entry (1, 1, 0).
    uint32_t zero = ct_mask_u32((uint32_t)index >> 31);
    e->ypx.v[0] |= zero & 1;
    e->ymx.v[0] |= zero & 1;
    // Negating a point swaps the first two fields and negates the third; both are computed
    // whatever the sign, without a branch.
    for (int i = 0; i < 8; i++)
        ct_cswap_u32(sign, &e->ypx.v[i], &e->ymx.v[i]);
    fe25519 neg;
    uint64_t borrow = 0;
    for (int i = 0; i < 8; i++) {
        uint64_t d = (uint64_t)fe25519_p.v[i] - e->xy2d.v[i] - borrow;
        neg.v[i] = (uint32_t)d;
        // A negative difference wraps in 64 bits and sets bit 63: 5 - 7 stores 0xfffffffe and
        // borrows 1.
        borrow = d >> 63;
    }
    for (int i = 0; i < 8; i++)
        e->xy2d.v[i] = ct_select_u32(sign, neg.v[i], e->xy2d.v[i]);
    mem_wipe(&neg, sizeof neg);
}

void ed25519_niels_copy_signed(ed25519_niels* out, const ed25519_niels* e, bool negate) noexcept
{
    // This branch makes timing depend on negate, so it must not be secret.
    if (!negate) {
        *out = *e;
        return;
    }
    // out must not be e: this write would destroy e->ypx before the next line reads it.
    out->ypx = e->ymx;
    out->ymx = e->ypx;
    fe25519_sub(&out->xy2d, &fe25519_p, &e->xy2d);
}

void ed25519_cached_copy_signed(ed25519_cached* out, const ed25519_cached* e, bool negate) noexcept
{
    if (!negate) {
        *out = *e;
        return;
    }
    fe25519 t, s;
    out->ypx = e->ymx;
    out->ymx = e->ypx;
    out->z2 = e->z2;
    // Reducing t2d below p first keeps p - t from going negative; z2 is unchanged by negation.
    fe25519_to_canonical(&t, &e->t2d, &s);
    fe25519_sub(&out->t2d, &fe25519_p, &t);
}

// Returns at the first differing octet, so timing depends on s, which suits a public signature
// half. Refusing s >= L matters because S + L gives the same [S]B as S, a second valid signature.
bool ecx_scalar_below(const uint8_t* s, const uint8_t* order, uint32_t n) noexcept
{
    // Octet by octet from the top; equal to the order is refused.
    for (uint32_t i = n; i-- > 0;)
        if (s[i] != order[i])
            return s[i] < order[i];
    return false;
}
