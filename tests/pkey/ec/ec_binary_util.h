// Shared by the tests of the specialised binary curves through the key
// layer: what verification makes of the double-scalar slot's result.
#pragma once

#include "crypto/mp/mp.h"
#include "crypto/ec/registry/registry.h"
#include "tests/support/cpu.h"

#include <gtest/gtest.h>
#include <string.h>
#include <vector>

namespace pkey_test {

// With the table of row t forced: [5]G + [5]G verifies with r = x([10]G)
// mod n, while a zero result of the slot ([5]G + [5](-G), at infinity)
// fails for r = 1 and r = 0.
template <class Row>
void expect_zero_sum_fails(uint32_t curve_id, const uint32_t* base_point, const Row& t,
                           dispatch_slot<const binary_curve_ops>& slot)
{
    const ec_curve_record* rec = ec_curve_by_id(curve_id);
    ASSERT_TRUE(rec);
    const ec_context* ctx = ec_context_for_key(rec);
    ASSERT_TRUE(ctx);
    mp_limb r[8] = {1}, u[8] = {5}, zero[8] = {};
    mp_limb g[16], neg_g[16];
    memcpy(g, base_point, sizeof g);
    memcpy(neg_g, base_point, sizeof neg_g);
    for (int i = 0; i < 8; i++)
        neg_g[8 + i] ^= neg_g[i];
    tarn_test::slot_override<const binary_curve_ops> f(slot, t.ops);
    std::vector<mp_limb> scratch(ctx->methods->scratch_words(ctx) + 4);
    mp_limb ten[8] = {10}, p[16], x[8];
    ASSERT_TRUE(ctx->methods->mul_g(p, ten, ctx, scratch.data()));
    mp_mod(x, p, 8, ctx->order.modulus, 8);
    EXPECT_TRUE(ctx->methods->verify_rs(x, u, u, g, ctx));
    EXPECT_FALSE(ctx->methods->verify_rs(r, u, u, neg_g, ctx));
    EXPECT_FALSE(ctx->methods->verify_rs(zero, u, u, neg_g, ctx));
}

}  // namespace pkey_test
