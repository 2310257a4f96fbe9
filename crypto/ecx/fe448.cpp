// GF(2^448 - 2^224 - 1) on fourteen 32-bit words kept below 2^448: the
// portable multiply and square, the partly reduced add and subtract,
// canonical form, inversion and octet conversion.
#include "crypto/ecx/curve448_internal.h"
#include "crypto/ecx/word_columns_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"

#include "crypto/mp/mp.h"

#include <string.h>

// Computes modulo p = 2^448 - 2^224 - 1 on little-endian word arrays, resting on one identity:
// 2^448 is congruent to 2^224 + 1. Add, subtract and multiply form a full-width result, then fold
// what passed 2^448 back in at words 0 and 7, so results fit fourteen words but may still be p or
// more. A small value thus has two possible forms: the comparisons go through fe448_to_canonical
// first, while the byte conversions do not reduce. Multiply and square differ in the column step
// and share reduce_product and the layout of the caller's scratch.
#define FE448_ONES 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff
const fe448 fe448_prime = {{FE448_ONES, 0xfffffffe, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                            0xffffffff, 0xffffffff}};
const fe448 fe448_zero = {{0}};
const fe448 fe448_one = {{1}};
// p - 78164 and p - 39081.
const fe448 ed448_twisted_2d = {{0xfffeceab, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                                 0xffffffff, 0xffffffff, 0xfffffffe, 0xffffffff, 0xffffffff,
                                 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}};
const fe448 ed448_edwards_d = {{0xffff6756, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                                0xffffffff, 0xffffffff, 0xfffffffe, 0xffffffff, 0xffffffff,
                                0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}};
#undef FE448_ONES

void fe448_fold_carry(uint32_t r[14], uint32_t c) noexcept
{
    // The first round adds c (2^224 + 1). If that carries, what is left is smaller than c (2^224 +
    // 1), so the second round adds 2^224 + 1 without a carry; otherwise it adds zero.
    for (int round = 0; round < 2; round++) {
        uint64_t acc = c;
        for (int i = 0; i < 14; i++) {
            acc += (uint64_t)r[i] + (i == 7 ? c : 0);
            r[i] = (uint32_t)acc;
            acc >>= 32;
        }
        c = (uint32_t)acc;
    }
}

namespace {

// r - b * (2^224 + 1) for a borrow b of 0 or 1, twice at most.
void fold_sub(uint32_t r[14], uint32_t b) noexcept
{
    // A borrow in the first round leaves at least 2^448 - 2^224 - 1, so the second cannot borrow
    // again.
    for (int round = 0; round < 2; round++) {
        uint64_t borrow = 0;
        for (int i = 0; i < 14; i++) {
            uint64_t d = (uint64_t)r[i] - ((i == 0 || i == 7) ? b : 0) - borrow;
            r[i] = (uint32_t)d;
            // A negative d wraps around and sets bit 63, which is the borrow for the next word.
            borrow = d >> 63;
        }
        b = (uint32_t)borrow;
    }
}

// t = L + 2^448 (H1 + 2^224 H2) is congruent to
// L + (H1 + H2) + 2^224 (H1 + 2 H2).
void reduce_product(fe448* out, const uint32_t t[28], uint32_t* r) noexcept
{
    const uint32_t* h1 = t + 14;
    const uint32_t* h2 = t + 21;
    uint32_t s[7];
    uint64_t c = 0;
    for (int i = 0; i < 7; i++) {
        c += (uint64_t)h1[i] + h2[i];
        s[i] = (uint32_t)c;
        c >>= 32;
    }
    // This carry leaves H1 + H2 at 2^224, and s is added from word 7 up, so it weighs 2^448 and
    // counts with the carries of the two passes below: at most 3 in all.
    uint32_t carry = (uint32_t)c;
    c = 0;
    // This pass adds H1 + 2^224 H2 and the next adds H2 + 2^224 s.
    for (int i = 0; i < 14; i++) {
        c += (uint64_t)t[i] + (i < 7 ? h1[i] : h2[i - 7]);
        r[i] = (uint32_t)c;
        c >>= 32;
    }
    carry += (uint32_t)c;
    c = 0;
    for (int i = 0; i < 14; i++) {
        c += (uint64_t)r[i] + (i < 7 ? h2[i] : s[i - 7]);
        r[i] = (uint32_t)c;
        c >>= 32;
    }
    carry += (uint32_t)c;
    fe448_fold_carry(r, carry);
    memcpy(out->v, r, 56);
}

}  // namespace

// Scratch words 0 to 13 hold a, 14 to 27 b, 28 to 55 the product and 56 to 69 the reduction. out
// is written last, so it may be a or b.
void fe448_mul_generic(fe448* out, const fe448* a, const fe448* b, fe448_scratch* s) noexcept
{
    uint32_t* x = s->w;
    uint32_t* y = s->w + 14;
    uint32_t* t = s->w + 28;
    memcpy(x, a->v, 56);
    memcpy(y, b->v, 56);
    word_columns::mul<14>(t, x, y);
    reduce_product(out, t, s->w + 56);
}

void fe448_sqr_generic(fe448* out, const fe448* a, fe448_scratch* s) noexcept
{
    uint32_t* x = s->w;
    uint32_t* t = s->w + 28;
    memcpy(x, a->v, 56);
    word_columns::sqr<14>(t, x);
    reduce_product(out, t, s->w + 56);
}

void fe448_add(fe448* out, const fe448* a, const fe448* b) noexcept
{
    uint32_t r[14];
    uint64_t c = 0;
    for (int i = 0; i < 14; i++) {
        c += (uint64_t)a->v[i] + b->v[i];
        r[i] = (uint32_t)c;
        c >>= 32;
    }
    fe448_fold_carry(r, (uint32_t)c);
    memcpy(out->v, r, 56);
}

// For 0 - 1 the words become all ones with a borrow; taking 1 from words 0 and 7 then leaves p -
// 1.
void fe448_sub(fe448* out, const fe448* a, const fe448* b) noexcept
{
    uint32_t r[14];
    uint64_t borrow = 0;
    for (int i = 0; i < 14; i++) {
        uint64_t d = (uint64_t)a->v[i] - b->v[i] - borrow;
        r[i] = (uint32_t)d;
        borrow = d >> 63;
    }
    fold_sub(r, (uint32_t)borrow);
    memcpy(out->v, r, 56);
}

void fe448_neg(fe448* out, const fe448* a) noexcept { fe448_sub(out, &fe448_zero, a); }

void fe448_dbl(fe448* out, const fe448* a) noexcept { fe448_add(out, a, a); }

void fe448_mul39082_add(fe448* out, const fe448* a, const fe448* b) noexcept
{
    uint32_t r[14];
    uint64_t acc = 0;
    for (int i = 0; i < 14; i++) {
        // acc is at most 39083 * 2^32 - 1, so the carry never exceeds 39082.
        acc += (uint64_t)a->v[i] * 39082 + b->v[i];
        r[i] = (uint32_t)acc;
        acc >>= 32;
    }
    fe448_fold_carry(r, (uint32_t)acc);  // the top word is below 2^16
    memcpy(out->v, r, sizeof r);
}

// One subtraction is enough because src is below 2^448, which is less than 2p. dst may be src, but
// scratch must be separate from both: it is filled before src is copied and read after dst is
// written.
void fe448_to_canonical(fe448* dst, const fe448* src, fe448* scratch) noexcept
{
    // src + 2^224 + 1 carries out of 2^448 exactly when src >= p, and then
    // holds src - p.
    uint64_t c = 0;
    for (int i = 0; i < 14; i++) {
        c += (uint64_t)src->v[i] + ((i == 0 || i == 7) ? 1 : 0);
        scratch->v[i] = (uint32_t)c;
        c >>= 32;
    }
    uint32_t mask = ct_mask_u32((uint32_t)c);
    memmove(dst->v, src->v, 56);
    for (int i = 0; i < 14; i++)
        dst->v[i] = ct_select_u32(mask, scratch->v[i], dst->v[i]);
}

// p itself reduces to 0, so its words differ from the copy and the result is false.
bool fe448_is_canonical(const fe448* a) noexcept
{
    fe448 c, s;
    fe448_to_canonical(&c, a, &s);
    return memcmp(&c, a, sizeof c) == 0;
}

bool fe448_equal(const fe448* a, const fe448* b) noexcept
{
    fe448 x, y, s;
    fe448_to_canonical(&x, a, &s);
    fe448_to_canonical(&y, b, &s);
    return memcmp(&x, &y, sizeof x) == 0;
}

// The words of p count as zero too.
bool fe448_is_zero(const fe448* a) noexcept { return fe448_equal(a, &fe448_zero); }

void fe448_invert(fe448* out, const fe448* a) noexcept
{
    // mp_mod_inverse reports false only for a = 0, whose result 0 is wanted.
    (void)mp_mod_inverse(out->v, a->v, fe448_prime.v, 14);
}

// Values from p up are accepted and kept unreduced; fe448_is_canonical tells them apart.
void fe448_from_bytes(fe448* out, const uint8_t in[56]) noexcept
{
    for (int i = 0; i < 14; i++)
        out->v[i] = load_le32(in + 4 * i);
}

// Writes the words as they stand, so a needs fe448_to_canonical first where the encoding must be
// unique.
void fe448_to_bytes(uint8_t out[56], const fe448* a) noexcept
{
    for (int i = 0; i < 14; i++)
        store_le32(out + 4 * i, a->v[i]);
}

uint32_t fe448_value_barrier(uint32_t v) noexcept { return ct_barrier_u32(v); }
