// K-233's method table over its entry points.
#include "crypto/ec/k233/k233.h"
#include "crypto/ec/registry/adapters_internal.h"

namespace {
// The two point codecs are adapter functions; the others are the dispatching entry points of
// k233.h, so this table stays independent of the processor's tier.
struct k233_entries {
    static constexpr auto point_decode = ec_k233_point_decode;
    static constexpr auto point_encode = ec_k233_point_encode;
    static constexpr auto mul_fixed = k233_mul_fixed;
    static constexpr auto mul_var = k233_mul_var;
    static constexpr auto muladd = k233_muladd;
    static constexpr auto point_to_affine = k233_point_to_affine;
    static constexpr auto point_check_x = k233_point_check_x;
    static constexpr auto point_check_subgroup = k233_point_check_subgroup;
    static constexpr auto scratch_words = k233_scratch_words;
};
}  // namespace
// The explicit extern gives the table external linkage, which a const at namespace scope would
// otherwise lack.
extern const ec_method_table ec_methods_k233 = ec_binary_entry_adapters<k233_entries>::table();
