// Modular inverses by divsteps, and the gcd, lcm and Jacobi entry points.
#include "crypto/mp/divsteps62_internal.h"
#include "crypto/mp/internal.h"
#include "crypto/mp/safegcd_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace {

// The five working arrays of L limbs each, in one block the caller sizes to
// the modulus: a small inverse then keeps a small stack frame.
template <typename Limb>
struct state_of {
    Limb *m, *d, *e, *f, *g;
    explicit state_of(Limb* block, uint32_t L) noexcept
        : m(block), d(block + L), e(block + 2 * L), f(block + 3 * L), g(block + 4 * L)
    {
    }
};
#define TARN_INVERSE_BLOCK(Limb, L) static_cast<Limb*>(__builtin_alloca(5 * (L) * sizeof(Limb)))

// All ones when m (n words) is 1.
mp_limb modulus_is_one(const mp_limb* m, uint32_t n) noexcept
{
    mp_limb rest = m[0] ^ 1;
    for (uint32_t i = 1; i < n; i++)
        rest |= m[i];
    return ct_mask_zero_u32(rest);
}

// Both inverses run on signed 62-bit limbs: half the batches of the 30-bit
// form of the gcd and Jacobi bodies, and each batch's updates take a third
// of the products.
constexpr int64_t M62 = 0x3FFFFFFFFFFFFFFF;

constexpr uint32_t limbs62_count(uint32_t n) noexcept { return 32 * n / 62 + 1; }

using inverse62_state = state_of<int64_t>;

void to_limbs62(int64_t* limbs, const mp_limb* a, uint32_t n) noexcept
{
    const uint32_t L = limbs62_count(n);
    for (uint32_t i = 0; i < L; i++) {
        uint64_t x = 0;
        for (uint32_t b = 0; b < 62;) {
            const uint32_t bit = 62 * i + b, w = bit / 32, off = bit % 32;
            if (w >= n)
                break;
            x |= (uint64_t)(a[w] >> off) << b;
            b += 32 - off;
        }
        limbs[i] = (int64_t)(x & (uint64_t)M62);
    }
}

// r (n words) from limbs reduced to 0 .. 2^62 - 1 below m.
void from_limbs62(mp_limb* r, uint32_t n, const int64_t* limbs, uint32_t L) noexcept
{
    memset(r, 0, n * sizeof(mp_limb));
    for (uint32_t i = 0; i < L; i++) {
        const uint64_t x = (uint64_t)limbs[i];
        for (uint32_t b = 0; b < 62;) {
            const uint32_t bit = 62 * i + b, w = bit / 32, off = bit % 32;
            if (w >= n)
                break;
            r[w] |= (mp_limb)((x >> b) << off);
            b += 32 - off;
        }
    }
}

// Sixty-two divsteps with branches: whole runs of zero bits of g at once and
// up to six bits cancelled per step. eta is -delta.
int64_t divsteps_62_vartime(int64_t eta, uint64_t f, uint64_t g, matrix62* t) noexcept
{
    uint64_t u = 1, v = 0, q = 0, r = 1;
    int i = 62;
    for (;;) {
        int zeros = __builtin_ctzll(g | (~(uint64_t)0 << i));
        g >>= zeros;
        u <<= zeros;
        v <<= zeros;
        eta -= zeros;
        i -= zeros;
        if (i == 0)
            break;
        uint64_t w;
        if (eta < 0) {
            uint64_t tmp;
            eta = -eta;
            tmp = f, f = g, g = 0 - tmp;
            tmp = u, u = q, q = 0 - tmp;
            tmp = v, v = r, r = 0 - tmp;
            int limit = eta + 1 > i ? i : (int)eta + 1;
            w = (f * g * (f * f - 2)) & (~(uint64_t)0 >> (64 - limit)) & 63;
        } else {
            int limit = eta + 1 > i ? i : (int)eta + 1;
            w = f + (((f + 1) & 4) << 1);
            w = (0 - w * g) & (~(uint64_t)0 >> (64 - limit)) & 15;
        }
        g += f * w;
        q += u * w;
        r += v * w;
    }
    t->u = (int64_t)u;
    t->v = (int64_t)v;
    t->q = (int64_t)q;
    t->r = (int64_t)r;
    return eta;
}

using limbs62 = divsteps_limbs<int64_t, __int128, 62>;

// Nonzero when f (len limbs) is 1 or -1.
bool is_unit62(const int64_t* f, uint32_t len) noexcept
{
    bool one = f[0] == 1, minus = f[len - 1] == -1;
    for (uint32_t i = 1; i < len; i++)
        one = one && f[i] == 0;
    for (uint32_t i = 0; i + 1 < len; i++)
        minus = minus && f[i] == M62;
    if (len == 1)
        minus = f[0] == -1;
    return one || minus;
}

// Both inverses' start: f = m, g = a, d = 0, e = 1; returns m^-1 mod 2^62.
int64_t start62(const inverse62_state& s, const mp_limb* a, const mp_limb* m, uint32_t n,
                uint32_t L) noexcept
{
    to_limbs62(s.m, m, n);
    to_limbs62(s.g, a, n);
    memcpy(s.f, s.m, L * sizeof(int64_t));
    memset(s.d, 0, L * sizeof(int64_t));
    memset(s.e, 0, L * sizeof(int64_t));
    s.e[0] = 1;
    return inverse62((uint64_t)m[0] | (n > 1 ? (uint64_t)m[1] << 32 : 0));
}

// All ones when f (len limbs) is 1 or -1, in constant time.
uint32_t unit_mask62(const int64_t* f, uint32_t len) noexcept
{
    uint64_t one = (uint64_t)f[0] ^ 1, minus = ~(uint64_t)f[len - 1];
    if (len == 1)
        return (uint32_t)(ct_mask_zero_u64(one) | ct_mask_zero_u64(minus));
    for (uint32_t i = 1; i < len; i++)
        one |= (uint64_t)f[i];
    for (uint32_t i = 0; i + 1 < len; i++)
        minus |= (uint64_t)f[i] ^ (uint64_t)M62;
    return (uint32_t)(ct_mask_zero_u64(one) | ct_mask_zero_u64(minus));
}

}  // namespace

bool mp_mod_inverse(mp_limb* r, const mp_limb* a, const mp_limb* m, uint32_t n) noexcept
{
    if (n == 0 || n > MP_MAX_MOD_WORDS)
        return false;
    // Signed 62-bit limbs, as the variable-time form: half the batches of
    // 30-bit limbs and a third of the products per batch; every batch runs,
    // sixty divsteps each.
    const uint32_t L = limbs62_count(n);
    int64_t* block = TARN_INVERSE_BLOCK(int64_t, L);
    inverse62_state s(block, L);
    const int64_t minv = start62(s, a, m, n, L);
    int64_t zeta = -1;
    for (uint32_t b = (mp_divsteps_count(n) + 59) / 60; b-- > 0;) {
        matrix62 t;
        zeta = divsteps_60(zeta, (uint64_t)s.f[0], (uint64_t)s.g[0], &t);
        limbs62::update_de(s.d, s.e, t.u, t.v, t.q, t.r, s.m, minv, L);
        (void)limbs62::update_fg(s.f, s.g, t.u, t.v, t.q, t.r, L);
    }
    mp_limb mask = unit_mask62(s.f, L) & ct_mask_u32(m[0] & 1);
    limbs62::normalize(s.d, s.f[L - 1], s.m, L);
    from_limbs62(r, n, s.d, L);
    // Modulo 1 the divsteps leave d = 1, not reduced: the inverse is 0.
    const mp_limb keep = mask & ~modulus_is_one(m, n);
    for (uint32_t i = 0; i < n; i++)
        r[i] &= keep;
    mem_wipe(block, 5 * L * sizeof(int64_t));
    return ct_barrier_u32(mask) != 0;
}

bool mp_mod_inverse_vartime(mp_limb* r, const mp_limb* a, const mp_limb* m, uint32_t n) noexcept
{
    if (n == 0 || n > MP_MAX_MOD_WORDS || (m[0] & 1) == 0)
        return false;
    const uint32_t L = limbs62_count(n);
    inverse62_state s(TARN_INVERSE_BLOCK(int64_t, L), L);
    uint32_t len = L;
    const int64_t minv = start62(s, a, m, n, L);
    int64_t eta = -1;
    for (;;) {
        matrix62 t;
        eta = divsteps_62_vartime(eta, (uint64_t)s.f[0], (uint64_t)s.g[0], &t);
        limbs62::update_de(s.d, s.e, t.u, t.v, t.q, t.r, s.m, minv, L);
        if (limbs62::update_fg(s.f, s.g, t.u, t.v, t.q, t.r, len) == 0)
            break;
        // Drop a top limb that both f and g have only as sign extension.
        const int64_t fn = s.f[len - 1], gn = s.g[len - 1];
        if (len > 1 && (fn ^ (fn >> 63)) == 0 && (gn ^ (gn >> 63)) == 0) {
            s.f[len - 2] = (int64_t)((uint64_t)s.f[len - 2] | ((uint64_t)fn << 62));
            s.g[len - 2] = (int64_t)((uint64_t)s.g[len - 2] | ((uint64_t)gn << 62));
            len--;
        }
    }
    if (!is_unit62(s.f, len)) {
        memset(r, 0, n * sizeof(mp_limb));
        return false;
    }
    limbs62::normalize(s.d, s.f[len - 1], s.m, L);
    from_limbs62(r, n, s.d, L);
    if (modulus_is_one(m, n))
        memset(r, 0, n * sizeof(mp_limb));
    return true;
}

void mp_gcd(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept
{
    if (n == 0 || n > MP_MAX_MOD_WORDS)
        return;
    mp_gcd_impl(r, a, b, n);
}

void mp_lcm(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept
{
    if (n == 0 || n > MP_MAX_MOD_WORDS)
        return;
    mp_limb g[2 * MP_MAX_MOD_WORDS];
    mp_limb* t = g + n;
    mp_gcd_impl(g, a, b, n);
    mp_div_exact_impl(t, a, n, g, n);
    mp_mul_schoolbook(r, t, n, b, n);
    mem_wipe(g, 2 * n * sizeof(mp_limb));
}

int mp_jacobi(const mp_limb* a, const mp_limb* m, uint32_t n) noexcept
{
    if (n == 0 || n > MP_MAX_MOD_WORDS)
        return 0;
    return mp_jacobi_impl(a, m, n, 0);
}

int mp_jacobi_vartime(const mp_limb* a, const mp_limb* m, uint32_t n) noexcept
{
    if (n == 0 || n > MP_MAX_MOD_WORDS)
        return 0;
    return mp_jacobi_impl(a, m, n, 1);
}
