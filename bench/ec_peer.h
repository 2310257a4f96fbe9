// OpenSSL's EC_POINT_mul as the peer of the specialised prime curves:
// [k]G, [k]P or [u1]G + [u2]Q on a named group, each followed by the
// conversion to affine coordinates, as our side does. Group, context and
// numbers are set up once, outside the timed loop; every call is checked.
#pragma once

#include "bench/bench_support.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>

#include <cstdint>
#include <vector>

namespace tarn_bench {

enum ec_op { EC_KG, EC_KP, EC_MULADD };

// A BIGNUM of `words` little-endian 32-bit words.
inline BIGNUM* ec_peer_bn(const uint32_t* w, uint32_t words)
{
    std::vector<uint8_t> be(4 * words);
    for (uint32_t i = 0; i < 4 * words; i++)
        be[i] = (uint8_t)(w[(4 * words - 1 - i) / 4] >> (8 * ((4 * words - 1 - i) % 4)));
    return BN_bin2bn(be.data(), (int)be.size(), nullptr);
}

// Scalars k, u1, u2 and the affine point q (x then y) of `words` words each;
// cold: each call after evicting the caches (see timed_loop).
inline void ec_peer_run(benchmark::State& state, int nid, ec_op which, const uint32_t* k,
                        const uint32_t* u1, const uint32_t* u2, const uint32_t* q, uint32_t words,
                        bool cold = false)
{
    EC_GROUP* g = EC_GROUP_new_by_curve_name(nid);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *kb = ec_peer_bn(k, words), *u1b = ec_peer_bn(u1, words), *u2b = ec_peer_bn(u2, words);
    BIGNUM *x = BN_new(), *y = BN_new();
    BIGNUM *qx = ec_peer_bn(q, words), *qy = ec_peer_bn(q + words, words);
    EC_POINT *r = g ? EC_POINT_new(g) : nullptr, *qp = g ? EC_POINT_new(g) : nullptr;
    if (peer_ok(state, g != nullptr, "EC_GROUP_new_by_curve_name") &&
        peer_ok(state, ctx != nullptr, "BN_CTX_new") &&
        peer_ok(state, kb && u1b && u2b && qx && qy, "BN_bin2bn") && peer_ok(state, x && y, "BN_new") &&
        peer_ok(state, r && qp, "EC_POINT_new") &&
        peer_ok(state, EC_POINT_set_affine_coordinates(g, qp, qx, qy, ctx) == 1,
                "EC_POINT_set_affine_coordinates"))
        timed_loop(state, cold, [&] {
            int ok;
            if (which == EC_KG)
                ok = EC_POINT_mul(g, r, kb, nullptr, nullptr, ctx);
            else if (which == EC_KP)
                ok = EC_POINT_mul(g, r, nullptr, qp, kb, ctx);
            else
                ok = EC_POINT_mul(g, r, u1b, qp, u2b, ctx);
            return peer_ok(state, ok == 1, "EC_POINT_mul") &&
                   peer_ok(state, EC_POINT_get_affine_coordinates(g, r, x, y, ctx) == 1,
                           "EC_POINT_get_affine_coordinates");
        });
    for (BIGNUM* b : {kb, u1b, u2b, x, y, qx, qy})
        BN_free(b);
    EC_POINT_free(r);
    EC_POINT_free(qp);
    BN_CTX_free(ctx);
    EC_GROUP_free(g);
}

}  // namespace tarn_bench
