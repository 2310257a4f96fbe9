// The binary-curve point decoder on arbitrary bytes, on sect163r2 (half-trace
// table), sect233k1 (squaring half-trace) and c2pnb176w1 (even degree): it
// accepts only points on the curve, and an accepted point encodes back to the
// same bytes in the form it came in.
#include "crypto/ec/registry/registry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Contexts of the binary constructor without a fixed-base table: decoding
// needs only the curve record.
const ec_context* context(uint32_t id)
{
    static ec_method_table methods = [] {
        ec_method_table m = ec_methods_binary;
        m.build_table = 0;
        return m;
    }();
    static const ec_context* b163 = ec_binary_context_new(ec_curve_by_id(109), &methods);
    static const ec_context* k233 = ec_binary_context_new(ec_curve_by_id(118), &methods);
    static const ec_context* p176 = ec_binary_context_new(ec_curve_by_id(188), &methods);
    return id == 109 ? b163 : id == 118 ? k233 : p176;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 + 2 * EC_MAX_BYTES)
        return 0;
    for (uint32_t id : {109u, 118u, 188u}) {
        const ec_context* ctx = context(id);
        if (!ctx)
            abort();
        mp_limb point[2 * EC_MAX_WORDS];
        if (!ec_binary_point_decode(point, data, uint32_t(size), ctx))
            continue;
        if (!ec2m_point_on_curve(point, ec_binary_curve(ctx)))
            abort();
        const uint32_t form = data[0] == 0x04 ? 1 : (data[0] & ~1u) == 0x02 ? 0 : 2;
        uint8_t again[1 + 2 * EC_MAX_BYTES];
        ec_binary_point_encode(again, point, ctx, form);
        if (memcmp(again, data, size) != 0)
            abort();
    }
    return 0;
}
