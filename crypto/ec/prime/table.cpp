// The fixed-base table: window i holds the affine multiples
// [(j + 1) 2^(w i)]G, j < 2^(w-1), in Montgomery form. Each window's
// multiples are built in Jacobian form and made affine together with one
// inversion (prefix products of the Z coordinates). G is public: variable time.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/prime/internal.h"

namespace {

template <uint32_t N>
void table_build_t(mp_limb* table, const mp_limb* g, const ecp_field_ctx* ctx,
                   mp_limb* scratch) noexcept
{
    using pt = ecp_point_fns<N>;
    const prime_curve_descriptor* c = ctx->curve;
    const ecp_words<N> W(c);
    const uint32_t n = W.n;
    const mp_limb* r2 = c->mont.r2;
    const uint32_t w = ecp_fixed_width(c->order_bits), h = 1u << (w - 1);
    const uint32_t t = (c->order_bits + w) / w;
    constexpr uint32_t M = N ? N : ECP_MAX_WORDS;
    mp_limb one[M], base[3 * M], ps[6 * M];
    mp_limb* inv = ps;
    mp_limb* tt = ps + n;
    mp_limb* u = ps + 2 * n;
    mp_limb* jac = scratch;
    mp_limb* prod = scratch + 3 * n * h;
    auto entry = [&](uint32_t j) { return jac + 3 * n * j; };

    ctx->mul(one, r2, ecp_plain_one, ctx);
    ctx->mul(base, g, r2, ctx);
    ctx->mul(base + n, g + n, r2, ctx);
    W.copy(base + 2 * n, one, 1);
    for (uint32_t i = 0; i < t; i++) {
        W.copy(entry(0), base, 3);
        for (uint32_t j = 1; j < h; j++) {
            if (j & 1)
                pt::dbl(entry(j), entry((j - 1) / 2), ctx, ps);
            else
                pt::add(entry(j), entry(j - 1), entry(0), ctx, ps);
        }
        pt::dbl(base, entry(h - 1), ctx, ps);
        W.copy(prod, entry(0) + 2 * n, 1);
        for (uint32_t j = 1; j < h; j++)
            ctx->mul(prod + n * j, prod + n * (j - 1), entry(j) + 2 * n, ctx);
        // The product is a Montgomery form read as a plain integer; two
        // products with R^2 turn its plain inverse into the Montgomery one.
        (void)mp_mod_inverse_vartime(inv, prod + n * (h - 1), c->mont.modulus, n);
        ctx->mul(inv, inv, r2, ctx);
        ctx->mul(inv, inv, r2, ctx);
        mp_limb* out = table + 2 * n * h * i;
        for (uint32_t j = h; j-- > 0;) {
            const mp_limb* e = entry(j);
            if (j > 0) {
                ctx->mul(tt, inv, prod + n * (j - 1), ctx);
                ctx->mul(inv, inv, e + 2 * n, ctx);
            } else {
                W.copy(tt, inv, 1);
            }
            ctx->sqr(u, tt, ctx);
            ctx->mul(out + 2 * n * j, e, u, ctx);
            ctx->mul(u, u, tt, ctx);
            ctx->mul(out + 2 * n * j + n, e + n, u, ctx);
        }
    }
}

}  // namespace

#define ECP_TABLE_MEMBER(suffix, n)                                                              \
    void ecp_fixed_table_build_##suffix(mp_limb* table, const mp_limb* g,                        \
                                        const ecp_field_ctx* ctx, mp_limb* scratch) noexcept     \
    {                                                                                            \
        table_build_t<n>(table, g, ctx, scratch);                                                \
    }
ECP_TABLE_MEMBER(generic, 0)
ECP_TABLE_MEMBER(4w, 4)
ECP_TABLE_MEMBER(5w, 5)
ECP_TABLE_MEMBER(6w, 6)
ECP_TABLE_MEMBER(7w, 7)
ECP_TABLE_MEMBER(8w, 8)
ECP_TABLE_MEMBER(10w, 10)
ECP_TABLE_MEMBER(12w, 12)
ECP_TABLE_MEMBER(16w, 16)
ECP_TABLE_MEMBER(17w, 17)
