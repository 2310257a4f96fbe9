// GF(2^255 - 19) on eight 32-bit words kept below 2^256: the portable
// multiply and square, the shared reduction, the partly reduced add/sub,
// canonical form, inversion and the choice of back-end row.
#include "crypto/ecx/internal.h"
#include "crypto/ecx/word_columns_internal.h"
#include "crypto/mp/divsteps62_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"

#include <string.h>

const fe25519 fe25519_p = {{0xffffffed, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                            0xffffffff, 0xffffffff, 0x7fffffff}};
const fe25519 fe25519_d = {{0x135978a3, 0x75eb4dca, 0x4141d8ab, 0x00700a4d, 0x7779e898,
                            0x8cc74079, 0x2b6ffe73, 0x52036cee}};
const fe25519 fe25519_d2 = {{0x26b2f159, 0xebd69b94, 0x8283b156, 0x00e0149a, 0xeef3d130,
                             0x198e80f2, 0x56dffce7, 0x2406d9dc}};
const fe25519 fe25519_sqrtm1 = {{0x4a0ea0b0, 0xc4ee1b27, 0xad2fe478, 0x2f431806, 0x3dfbd7a7,
                                 0x2b4d0099, 0x4fc1df0b, 0x2b832480}};
const fe25519 fe25519_one = {{1, 0, 0, 0, 0, 0, 0, 0}};
const fe25519 fe25519_zero = {{0, 0, 0, 0, 0, 0, 0, 0}};

void fe25519_reduce_product(fe25519* out, const uint32_t t[16]) noexcept
{
    // low + 38 * high, then 38 * (carry word), then one more 38 when that
    // carries out of 2^256 (the value is then below 38^2, so word 0 absorbs it).
    uint32_t r[8];
    uint64_t c = 0;
    for (int i = 0; i < 8; i++) {
        c += (uint64_t)t[i] + (uint64_t)t[8 + i] * 38;
        r[i] = (uint32_t)c;
        c >>= 32;
    }
    c *= 38;
    for (int i = 0; i < 8; i++) {
        c += r[i];
        r[i] = (uint32_t)c;
        c >>= 32;
    }
    r[0] += (uint32_t)c * 38;
    memcpy(out->v, r, sizeof r);
}

void fe25519_mul_generic(fe25519* out, const fe25519* a, const fe25519* b,
                         fe25519_scratch* s) noexcept
{
    uint32_t* x = s->w;
    uint32_t* y = s->w + 8;
    uint32_t* t = s->w + 16;
    memcpy(x, a->v, 32);
    memcpy(y, b->v, 32);
    word_columns::mul<8>(t, x, y);
    fe25519_reduce_product(out, t);
}

void fe25519_sqr_generic(fe25519* out, const fe25519* a, fe25519_scratch* s) noexcept
{
    uint32_t* x = s->w;
    uint32_t* t = s->w + 16;
    memcpy(x, a->v, 32);
    word_columns::sqr<8>(t, x);
    fe25519_reduce_product(out, t);
}

namespace {

// out + c * 2^256 folded below 2^256: 38c added with propagation; a last
// carry leaves a small value whose low word takes another 38.
void fold_top(fe25519* out, uint64_t c) noexcept
{
    c *= 38;
    for (int i = 0; i < 8; i++) {
        c += out->v[i];
        out->v[i] = (uint32_t)c;
        c >>= 32;
    }
    out->v[0] += (uint32_t)c * 38;
}

}  // namespace

void fe25519_add(fe25519* out, const fe25519* a, const fe25519* b) noexcept
{
    uint64_t c = 0;
    for (int i = 0; i < 8; i++) {
        c += (uint64_t)a->v[i] + b->v[i];
        out->v[i] = (uint32_t)c;
        c >>= 32;
    }
    fold_top(out, c);
}

void fe25519_sub(fe25519* out, const fe25519* a, const fe25519* b) noexcept
{
    uint64_t borrow = 0;
    for (int i = 0; i < 8; i++) {
        uint64_t d = (uint64_t)a->v[i] - b->v[i] - borrow;
        out->v[i] = (uint32_t)d;
        borrow = d >> 63;
    }
    // A borrow means 2^256 was added: take 38 away; a second borrow leaves a
    // value of at least 2^256 - 38, whose low word absorbs another 38.
    uint64_t sub = borrow * 38;
    borrow = 0;
    for (int i = 0; i < 8; i++) {
        uint64_t d = (uint64_t)out->v[i] - (i == 0 ? sub : 0) - borrow;
        out->v[i] = (uint32_t)d;
        borrow = d >> 63;
    }
    out->v[0] -= (uint32_t)borrow * 38;
}

void fe25519_mul121666_add(fe25519* out, const fe25519* a, const fe25519* b) noexcept
{
    uint64_t c = 0;
    for (int i = 0; i < 8; i++) {
        c += (uint64_t)a->v[i] * 121666 + b->v[i];
        out->v[i] = (uint32_t)c;
        c >>= 32;
    }
    fold_top(out, c);  // the top word is below 2^18
}

[[gnu::noinline]] uint32_t fe25519_value_barrier(uint32_t v) noexcept
{
    __asm__("" : "+r"(v));
    return v;
}

void fe25519_neg(fe25519* out, const fe25519* a) noexcept { fe25519_sub(out, &fe25519_zero, a); }

void fe25519_dbl(fe25519* out, const fe25519* a) noexcept { fe25519_add(out, a, a); }

ED25519_SIGN_CODE
uint32_t fe25519_to_canonical(fe25519* dst, const fe25519* src, fe25519* scratch) noexcept
{
    fe25519 t = *src;
    for (int round = 0; round < 2; round++) {
        uint64_t c = (t.v[7] >> 31) * 19;
        t.v[7] &= 0x7fffffff;
        for (int i = 0; i < 8; i++) {
            c += t.v[i];
            t.v[i] = (uint32_t)c;
            c >>= 32;
        }
    }
    uint64_t c = 19;
    for (int i = 0; i < 8; i++) {
        c += t.v[i];
        scratch->v[i] = (uint32_t)c;
        c >>= 32;
    }
    uint32_t ge = scratch->v[7] >> 31;
    scratch->v[7] &= 0x7fffffff;
    uint32_t mask = ct_mask_u32(ge);
    for (int i = 0; i < 8; i++)
        dst->v[i] = ct_select_u32(mask, scratch->v[i], t.v[i]);
    mem_wipe(&t, sizeof t);
    return ge;
}

bool fe25519_is_canonical(const uint8_t in[32]) noexcept
{
    fe25519 a, c, s;
    fe25519_from_bytes(&a, in, false);
    fe25519_to_canonical(&c, &a, &s);
    return memcmp(&a, &c, sizeof a) == 0;
}

bool fe25519_equal(const fe25519* a, const fe25519* b) noexcept
{
    fe25519 x, y, s;
    fe25519_to_canonical(&x, a, &s);
    fe25519_to_canonical(&y, b, &s);
    return memcmp(&x, &y, sizeof x) == 0;
}

bool fe25519_is_zero(const fe25519* a) noexcept { return fe25519_equal(a, &fe25519_zero); }

namespace {

// The inverse by Bernstein and Yang's divsteps, the mp module's batches of
// 60 on signed 62-bit limbs (four of 62 bits below a signed top one), with
// limb updates of this modulus's five limbs: the generic inverse's, for any
// length, would bring on a lone signature the fetch of its code from far
// away. Every step is masks and arithmetic: constant time.
// The limb loops of the updates stay rolled: they take little time next to
// the divsteps, and unrolled they would be a third more code to fetch cold.
using i128 = __int128;
constexpr int64_t M62 = (int64_t)(((uint64_t)1 << 62) - 1);
constexpr int64_t p62[5] = {M62 - 18, M62, M62, M62, 127};

constexpr uint64_t p62_inverse = (uint64_t)inverse62((uint64_t)p62[0]);
static_assert(((p62_inverse * (uint64_t)p62[0]) & (uint64_t)M62) == 1);

// (f, g) = t (f, g) / 2^62, exact.
void update_fg(int64_t f[5], int64_t g[5], const matrix62* t) noexcept
{
    i128 cf = (i128)t->u * f[0] + (i128)t->v * g[0];
    i128 cg = (i128)t->q * f[0] + (i128)t->r * g[0];
    cf >>= 62;
    cg >>= 62;
#pragma GCC unroll 1
    for (int i = 1; i < 5; i++) {
        cf += (i128)t->u * f[i] + (i128)t->v * g[i];
        cg += (i128)t->q * f[i] + (i128)t->r * g[i];
        f[i - 1] = (int64_t)cf & M62;
        g[i - 1] = (int64_t)cg & M62;
        cf >>= 62;
        cg >>= 62;
    }
    f[4] = (int64_t)cf;
    g[4] = (int64_t)cg;
}

// (d, e) = (t (d, e) + p (md, me)) / 2^62 with md, me making the division
// exact, and chosen so that d and e stay in (-2p, p).
void update_de(int64_t d[5], int64_t e[5], const matrix62* t) noexcept
{
    const int64_t sd = d[4] >> 63, se = e[4] >> 63;
    int64_t md = (t->u & sd) + (t->v & se), me = (t->q & sd) + (t->r & se);
    i128 cd = (i128)t->u * d[0] + (i128)t->v * e[0];
    i128 ce = (i128)t->q * d[0] + (i128)t->r * e[0];
    md -= (int64_t)((p62_inverse * (uint64_t)cd + (uint64_t)md) & (uint64_t)M62);
    me -= (int64_t)((p62_inverse * (uint64_t)ce + (uint64_t)me) & (uint64_t)M62);
    cd += (i128)p62[0] * md;
    ce += (i128)p62[0] * me;
    cd >>= 62;
    ce >>= 62;
#pragma GCC unroll 1
    for (int i = 1; i < 5; i++) {
        cd += (i128)t->u * d[i] + (i128)t->v * e[i] + (i128)p62[i] * md;
        ce += (i128)t->q * d[i] + (i128)t->r * e[i] + (i128)p62[i] * me;
        d[i - 1] = (int64_t)cd & M62;
        e[i - 1] = (int64_t)ce & M62;
        cd >>= 62;
        ce >>= 62;
    }
    d[4] = (int64_t)cd;
    e[4] = (int64_t)ce;
}

// Limbs 0..3 back into 0 .. 2^62 - 1, the carry into the top one.
void carry62(int64_t r[5]) noexcept
{
    for (int i = 0; i < 4; i++) {
        r[i + 1] += r[i] >> 62;
        r[i] &= M62;
    }
}

struct inverse_state {
    int64_t f[5], g[5], d[5], e[5];
    matrix62 t;
    uint64_t w[4];
};

}  // namespace

ED25519_SIGN_CODE
void fe25519_invert(fe25519* out, const fe25519* a) noexcept
{
    inverse_state s;
    for (int i = 0; i < 4; i++)
        s.w[i] = a->v[2 * i] | (uint64_t)a->v[2 * i + 1] << 32;
    memcpy(s.f, p62, sizeof s.f);
    s.g[0] = (int64_t)(s.w[0] & (uint64_t)M62);
    s.g[1] = (int64_t)((s.w[0] >> 62 | s.w[1] << 2) & (uint64_t)M62);
    s.g[2] = (int64_t)((s.w[1] >> 60 | s.w[2] << 4) & (uint64_t)M62);
    s.g[3] = (int64_t)((s.w[2] >> 58 | s.w[3] << 6) & (uint64_t)M62);
    s.g[4] = (int64_t)(s.w[3] >> 56);
    memset(s.d, 0, sizeof s.d);
    memset(s.e, 0, sizeof s.e);
    s.e[0] = 1;
    // 600 divsteps, above the 591 that bring any 256-bit g to 0 from
    // delta = 1/2 (mp_divsteps_count); then f = +-1 and d = +-1/a, or d = 0
    // for a = 0.
    int64_t zeta = -1;
    for (int b = 0; b < 10; b++) {
        zeta = divsteps_60(zeta, (uint64_t)s.f[0], (uint64_t)s.g[0], &s.t);
        update_de(s.d, s.e, &s.t);
        update_fg(s.f, s.g, &s.t);
    }
    // d from (-2p, p) to (-p, p), times the sign of f, then to 0 .. p - 1.
    int64_t add = s.d[4] >> 63;
    for (int i = 0; i < 5; i++)
        s.d[i] += p62[i] & add;
    const int64_t neg = s.f[4] >> 63;
    for (int i = 0; i < 5; i++)
        s.d[i] = (s.d[i] ^ neg) - neg;
    carry62(s.d);
    add = s.d[4] >> 63;
    for (int i = 0; i < 5; i++)
        s.d[i] += p62[i] & add;
    carry62(s.d);
    s.w[0] = (uint64_t)s.d[0] | (uint64_t)s.d[1] << 62;
    s.w[1] = (uint64_t)s.d[1] >> 2 | (uint64_t)s.d[2] << 60;
    s.w[2] = (uint64_t)s.d[2] >> 4 | (uint64_t)s.d[3] << 58;
    s.w[3] = (uint64_t)s.d[3] >> 6 | (uint64_t)s.d[4] << 56;
    for (int i = 0; i < 4; i++) {
        out->v[2 * i] = (uint32_t)s.w[i];
        out->v[2 * i + 1] = (uint32_t)(s.w[i] >> 32);
    }
    mem_wipe(&s, sizeof s);
}

void fe25519_from_bytes(fe25519* out, const uint8_t in[32], bool clear_top) noexcept
{
    for (int i = 0; i < 8; i++)
        out->v[i] = load_le32(in + 4 * i);
    if (clear_top)
        out->v[7] &= 0x7fffffff;
}

ED25519_SIGN_CODE
void fe25519_to_bytes(uint8_t out[32], const fe25519* a) noexcept
{
    for (int i = 0; i < 8; i++)
        store_le32(out + 4 * i, a->v[i]);
}

constinit dispatch_slot<const curve_backend_table> curve25519_backend_slot{nullptr};

const curve_backend_table* curve25519_backend_choose(const cpu_info& ci) noexcept
{
    // The MULX row scans the comb with AVX2; processors with ADX have it,
    // unless the system keeps the 256-bit state off.
    if (cpu_has(ci, CPU_BMI2) && cpu_has(ci, CPU_ADX) && cpu_has(ci, CPU_AVX2))
        return &curve25519_backend_mulx;
    if (cpu_has(ci, CPU_SSE2))
        return &curve25519_backend_sse2;
    return &curve25519_backend_generic;
}

ED25519_SIGN_CODE
const curve_backend_table* curve25519_backend() noexcept
{
    return curve25519_backend_slot.get_or_choose(curve25519_backend_choose);
}
