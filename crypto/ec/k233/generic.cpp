// The curve's constants and the generic tier: thin forwarders to the binary-
// curve code on the constant record k233_curve, and the one-time build of
// that code's base-point table for slots 6 and 7.
#include "crypto/ec/binary/lazy_table_internal.h"
#include "crypto/ec/k233/internal.h"

namespace {
const uint32_t k233_zero[8] = {};
const uint32_t k233_one[8] = {1};
}  // namespace

const uint32_t k233_order[8] = {0xf173abdf, 0x6efb1ad5, 0xb915bcd4, 0x00069d5b,
                                0x00000000, 0x00000000, 0x00000000, 0x00000080};

const uint32_t k233_base_point[16] = {
    0xefad6126, 0x0a4c9d6e, 0x19c26bf5, 0x149563a4, 0x29f22ff4, 0x7e731af1, 0x32ba853a, 0x00000172,
    0x56fae6a3, 0x56e0c110, 0xf18aeb9b, 0x27a8cd9b, 0x555a67c4, 0x19b7f70f, 0x537dece8, 0x000001db,
};

const uint32_t k233_tau_constants[24] = {
    // e0 = -2 U(232) - 1
    0xaf1cc6f9, 0xf8791691, 0x773f2a51, 0xffebd511, 0xffffffff, 0xffffffff,
    // e1 = U(233)
    0x24083d6f, 0xacde987b, 0xd2d547f5, 0xfff21f91, 0xffffffff, 0xffffffff,
    // g0 = round(2^247 (e0 - e1) / n)
    0x898a533a, 0x7e168b14, 0xe25c4b9a, 0xb57fa469, 0xfffffff9, 0xffffffff,
    // g1 = round(-2^247 e1 / n)
    0xc290486c, 0x6784dbf7, 0xb80a5321, 0xe06e2d2a, 0x0000000d, 0x00000000,
};

const ec2m_curve k233_curve = {
    233,           8,       {74, 0, 0, 0, 0}, 2, k233_zero, k233_one, k233_order, 8, 232, -1,
    k233_tau_constants, 0, nullptr, nullptr,
};

bool k233_point_on_curve_generic(const uint32_t* p) noexcept
{
    return ec2m_point_on_curve(p, &k233_curve);
}

bool k233_point_decompress_generic(uint32_t* out, const uint32_t* x, uint8_t bit) noexcept
{
    return ec2m_point_decompress(out, x, bit, &k233_curve);
}

bool k233_point_check_subgroup_generic(const uint32_t* p) noexcept
{
    return ec2m_point_check_subgroup(p, &k233_curve);
}

bool k233_point_to_affine_generic(uint32_t* out, const uint32_t* p, uint32_t* scratch) noexcept
{
    return ec2m_point_to_affine(out, p, &k233_curve, scratch);
}

bool k233_point_check_x_generic(const uint32_t* p, const uint32_t* r) noexcept
{
    return ec2m_point_check_x(p, r, &k233_curve);
}

void k233_mul_var_generic(uint32_t* out, const uint32_t* k, const uint32_t* p,
                          const uint32_t* blind, uint32_t* scratch) noexcept
{
    ec2m_mul_var(out, k, p, blind, &k233_curve, scratch);
}

uint32_t k233_scratch_words_generic() noexcept
{
    return ec2m_scratch_words(&k233_curve);
}

// The base-point table of the generic code (39 windows of 32 affine points)
// and its build scratch, built once under the lock its record holds.
namespace {
uint32_t k233_base_table[19968];
uint32_t k233_base_table_scratch[1600];
constinit ec2m_lazy_table k233_table_lock{k233_base_table, k233_base_table_scratch,
                                          k233_base_point, &k233_curve};

const uint32_t* k233_base_table_get() noexcept
{
    return ec2m_lazy_table_get(&k233_table_lock);
}
}  // namespace

void k233_mul_fixed_generic(uint32_t* out, const uint32_t* k, uint32_t* scratch) noexcept
{
    ec2m_mul_fixed(out, k, k233_base_table_get(), &k233_curve, scratch);
}

void k233_muladd_generic(uint32_t* out, const uint32_t* u1, const uint32_t* u2,
                         const uint32_t* q) noexcept
{
    ec2m_muladd(out, u1, k233_base_table_get(), u2, q, &k233_curve);
}

uint32_t k233_base_table_builds() noexcept
{
    return k233_table_lock.builds.load(std::memory_order_relaxed);
}

void k233_base_table_reset() noexcept
{
    ec2m_lazy_table_reset(&k233_table_lock);
}
