// B-233: the nine entries, the tier choice and the portable tier over the
// generic binary-curve code with its lazily built base-point table.
#include "crypto/ec/b233/b233_internal.h"
#include "crypto/ec/binary/lazy_table_internal.h"

namespace {
// 233 bits need eight 32-bit words; the top word holds only 9 of them (233 - 7 * 32).
alignas(16) const uint32_t b233_one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
}  // namespace

// The initialisers are positional, so their order must follow the fields of ec2m_curve. The 74 is
// the middle exponent of f, and b233_one serves as the curve's coefficient a.
const ec2m_curve b233_curve = {
    233,     8,       {74, 0, 0, 0, 0}, 2, b233_one, b233_b, b233_order, 8, 233, 0, nullptr, 0,
    nullptr, nullptr,
};

// ---------------------------------------------------------------------------
// Portable tier
// ---------------------------------------------------------------------------
namespace {
// The base-point table of the generic code, built once on first use of slot
// 6 or 7, under the lock its record holds.
uint32_t b233_base_table[39 * 32 * 16];
uint32_t b233_table_build_scratch[1600];
// Constant initialisation makes the record usable even from constructors that run before main. It
// only ties the storage to its inputs; the table stays zero until the first build.
constinit ec2m_lazy_table b233_table_lock{b233_base_table, b233_table_build_scratch,
                                          b233_base_point, &b233_curve};

// Readers must come through here rather than name b233_base_table, which holds only zeros before
// the build.
const uint32_t* b233_table() noexcept
{
    return ec2m_lazy_table_get(&b233_table_lock);
}
}  // namespace

// The relaxed load gives a count and no ordering, so a nonzero result doesn't entitle the caller
// to read the table directly.
uint32_t b233_table_build_count() noexcept
{
    return b233_table_lock.builds.load(std::memory_order_relaxed);
}

bool b233_point_on_curve_generic(const uint32_t* p) noexcept
{
    return ec2m_point_on_curve(p, &b233_curve);
}
bool b233_point_decompress_generic(uint32_t* out, const uint32_t* x, uint8_t bit) noexcept
{
    return ec2m_point_decompress(out, x, bit, &b233_curve);
}
bool b233_point_check_subgroup_generic(const uint32_t* p) noexcept
{
    return ec2m_point_check_subgroup(p, &b233_curve);
}
bool b233_point_to_affine_generic(uint32_t* out, const uint32_t* in, uint32_t* scratch) noexcept
{
    return ec2m_point_to_affine(out, in, &b233_curve, scratch);
}
bool b233_point_check_x_generic(const uint32_t* r_point, const uint32_t* r) noexcept
{
    return ec2m_point_check_x(r_point, r, &b233_curve);
}
void b233_mul_var_generic(uint32_t* out, const uint32_t* k, const uint32_t* p, const uint32_t* z,
                          uint32_t* scratch) noexcept
{
    ec2m_mul_var(out, k, p, z, &b233_curve, scratch);
}
// The first call here or in b233_muladd_generic also pays for building the table, which depends on
// the base point and curve but not on k.
void b233_mul_fixed_generic(uint32_t* out, const uint32_t* k, uint32_t* scratch) noexcept
{
    ec2m_mul_fixed(out, k, b233_table(), &b233_curve, scratch);
}
void b233_muladd_generic(uint32_t* out, const uint32_t* u1, const uint32_t* u2,
                         const uint32_t* q) noexcept
{
    ec2m_muladd(out, u1, b233_table(), u2, q, &b233_curve);
}
uint32_t b233_scratch_words_generic() noexcept { return ec2m_scratch_words(&b233_curve); }
// Zero tells the caller that the vector tiers need no scratch; their tables name this one function
// in the last slot.
uint32_t b233_scratch_words_pclmul() noexcept { return 0; }

// Order matters: the on-curve and subgroup checks share a signature, so swapping them would still
// compile.
const binary_curve_ops b233_ops_generic = {
    b233_point_on_curve_generic,  b233_point_decompress_generic, b233_point_check_subgroup_generic,
    b233_point_to_affine_generic, b233_point_check_x_generic,    b233_mul_var_generic,
    b233_mul_fixed_generic,       b233_muladd_generic,           b233_scratch_words_generic,
};

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

const binary_curve_ops* b233_ops_choose(const cpu_info& ci) noexcept
{
    // The generic tier leaves the switch for the final return, as would a value with no case, so
    // the result is never null.
    switch (gf233_tier_choose(ci)) {
    case GF233_TIER_AVX512: return &b233_ops_avx512;
    case GF233_TIER_AVX2: return &b233_ops_avx2;
    case GF233_TIER_AVX: return &b233_ops_avx;
    case GF233_TIER_SSE41: return &b233_ops_sse41;
    case GF233_TIER_GENERIC: break;
    }
    return &b233_ops_generic;
}

// Null marks the choice as not yet made, and constant initialisation puts it there before any
// constructor can call an entry.
constinit dispatch_slot<const binary_curve_ops> b233_ops_slot{nullptr};

namespace {
// Every public entry fetches its table here, so whichever is called first triggers the choice.
const binary_curve_ops* ops() noexcept { return b233_ops_slot.get_or_choose(b233_ops_choose); }
}  // namespace

bool b233_point_on_curve(const uint32_t* p) noexcept { return ops()->point_on_curve(p); }
bool b233_point_decompress(uint32_t* out, const uint32_t* x, uint32_t bit) noexcept
{
    // The cast keeps the low eight bits: 1 stays 1, but 256 becomes 0.
    return ops()->point_decompress(out, x, static_cast<uint8_t>(bit));
}
bool b233_point_check_subgroup(const uint32_t* p) noexcept
{
    return ops()->point_check_subgroup(p);
}
bool b233_point_to_affine(uint32_t* out, const uint32_t* in, uint32_t* scratch) noexcept
{
    return ops()->point_to_affine(out, in, scratch);
}
bool b233_point_check_x(const uint32_t* r_point, const uint32_t* r) noexcept
{
    return ops()->point_check_x(r_point, r);
}
void b233_mul_var(uint32_t* out, const uint32_t* k, const uint32_t* p, const uint32_t* z,
                  uint32_t* scratch) noexcept
{
    ops()->mul_var(out, k, p, z, scratch);
}
void b233_mul_fixed(uint32_t* out, const uint32_t* k, uint32_t* scratch) noexcept
{
    ops()->mul_fixed(out, k, scratch);
}
void b233_muladd(uint32_t* out, const uint32_t* u1, const uint32_t* u2, const uint32_t* q) noexcept
{
    ops()->muladd(out, u1, u2, q);
}
// The size depends on the processor, so callers must ask at run time.
uint32_t b233_scratch_words() noexcept { return ops()->scratch_words(); }
