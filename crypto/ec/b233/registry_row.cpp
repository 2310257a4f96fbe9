// B-233's method table over its entry points.
#include "crypto/ec/b233/b233.h"
#include "crypto/ec/registry/adapters_internal.h"

namespace {
// Names B-233's entry points as static constexpr members, which ec_binary_entry_adapters takes as
// its template argument to produce the curve's method table.
struct b233_entries {
    static constexpr auto point_decode = ec_b233_point_decode;
    static constexpr auto point_encode = ec_b233_point_encode;
    static constexpr auto mul_fixed = b233_mul_fixed;
    static constexpr auto mul_var = b233_mul_var;
    static constexpr auto muladd = b233_muladd;
    static constexpr auto point_to_affine = b233_point_to_affine;
    static constexpr auto point_check_x = b233_point_check_x;
    static constexpr auto point_check_subgroup = b233_point_check_subgroup;
    static constexpr auto scratch_words = b233_scratch_words;
};

}  // namespace
// The extern keyword gives this const object external linkage; a namespace-scope const is
// otherwise local to its translation unit.
extern const ec_method_table ec_methods_b233 = ec_binary_entry_adapters<b233_entries>::table();
