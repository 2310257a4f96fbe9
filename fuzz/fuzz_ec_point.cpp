// The prime-curve point decoder on arbitrary bytes, on P-256 and P-521: it
// accepts only points on the curve, and an accepted point encodes back to
// the same bytes in the form it came in.
#include "crypto/ec/registry/registry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Contexts of the prime constructor without a fixed-base table: decoding
// needs only the curve description.
const ec_context* context(uint32_t id)
{
    static ec_method_table methods = [] {
        ec_method_table m = ec_methods_prime;
        m.build_table = 0;
        return m;
    }();
    static const ec_context* p256 = ec_prime_context_new(ec_curve_by_id(227), &methods);
    static const ec_context* p521 = ec_prime_context_new(ec_curve_by_id(99), &methods);
    return id == 227 ? p256 : p521;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 + 2 * EC_MAX_BYTES)
        return 0;
    for (uint32_t id : {227u, 99u}) {
        const ec_context* ctx = context(id);
        if (!ctx)
            abort();
        mp_limb point[2 * EC_MAX_WORDS];
        if (!ec_prime_point_decode(point, data, uint32_t(size), ctx))
            continue;
        const uint32_t form = data[0] == 0x04 ? 1 : (data[0] & ~1u) == 0x02 ? 0 : 2;
        uint8_t again[1 + 2 * EC_MAX_BYTES];
        ec_prime_point_encode(again, point, ctx, form);
        if (memcmp(again, data, size) != 0)
            abort();
    }
    return 0;
}
