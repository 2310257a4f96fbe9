// secp256k1 front: the curve record, the two operation tables and their
// once-per-process choice, the scalar entries, the affine conversion, the
// x-coordinate test and the engine wrappers.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/secp256k1/internal.h"

#include <string.h>

// Puts one front before three interchangeable builds of the curve arithmetic. Each multiplication,
// the affine conversion and the x test fetch the chosen table once, pair its field functions with
// scratch in a small context, and run through that. A single fetch keeps the context and the
// multiplication on the same table. The on-curve and decompression checks bypass the tables and
// hand the curve record to the prime-curve engine.
const mp_limb secp256k1_n[8] = {0xd0364141, 0xbfd25e8c, 0xaf48a03b, 0xbaaedce6,
                                0xfffffffe, 0xffffffff, 0xffffffff, 0xffffffff};
const mp_limb secp256k1_beta[8] = {0x719501ee, 0xc1396c28, 0x12f58995, 0x9cf04975,
                                   0xac3434e9, 0x6e64479e, 0x657c0710, 0x7ae96a2b};

namespace {

// R = 2^256 = 2^32 + 977 mod p: R^2 mod p, a R = 0 and b R = 7 R mod p.
mp_limb curve_r2[8] = {0x000e90a1, 0x000007a2, 0x00000001};
const mp_limb curve_a[8] = {};
// 7 * 977 = 6839 = 0x1ab7 fills word 0 and 7 * 2^32 puts 7 in word 1; the product is far below p,
// so nothing is reduced.
const mp_limb curve_b[8] = {0x00001ab7, 0x00000007};

// The context only points at field_scratch, so that buffer must outlive its use and stay clear of
// the work words.
ecp_field_ctx field_ctx(const fixed_curve_ops* ops, mp_limb* field_scratch) noexcept
{
    return {&secp256k1_curve, ops->field_mul, ops->field_sqr, field_scratch};
}

}  // namespace

// 0xd2253531 is -p^-1 mod 2^32: p ends in 2^32 - 977, and 977 * 0xd2253531 = 1 mod 2^32.
// ECP_A_ZERO has to agree with curve_a.
const prime_curve_descriptor secp256k1_curve = {
    {secp256k1_p, curve_r2, 0xd2253531, SECP256K1_WORDS, 256},
    curve_a,
    curve_b,
    secp256k1_n,
    SECP256K1_WORDS,
    256,
    ECP_A_ZERO,
};

const fixed_curve_ops secp256k1_ops_generic = {
    secp256k1_field_mul_generic, secp256k1_field_sqr_generic,
    secp256k1_mul_var_generic,   secp256k1_mul_fixed_generic,
    secp256k1_muladd_generic,    SECP256K1_VAR_WORK + SECP256K1_FIELD_SCRATCH_GENERIC,
};
const fixed_curve_ops secp256k1_ops_sse2 = {
    secp256k1_field_mul_sse2, secp256k1_field_sqr_sse2,
    secp256k1_mul_var_sse2,   secp256k1_mul_fixed_sse2,
    secp256k1_muladd_sse2,    SECP256K1_VAR_WORK + SECP256K1_FIELD_SCRATCH_SSE2,
};

const fixed_curve_ops secp256k1_ops_x64 = {
    secp256k1_field_mul_x64, secp256k1_field_sqr_x64,
    secp256k1_mul_var_x64,   secp256k1_mul_fixed_x64,
    secp256k1_muladd_x64,    SECP256K1_VAR_WORK + SECP256K1_FIELD_SCRATCH_X64,
};

constinit dispatch_slot<const fixed_curve_ops> secp256k1_ops_slot{nullptr};

const fixed_curve_ops* secp256k1_ops_choose(const cpu_info& ci) noexcept
{
#if defined(__x86_64__)
    // 64-bit products beat PMULUDQ and the 32-bit columns here.
    (void)ci;
    return &secp256k1_ops_x64;
#else
    return cpu_has(ci, CPU_SSE2) ? &secp256k1_ops_sse2 : &secp256k1_ops_generic;
#endif
}

const fixed_curve_ops* secp256k1_ops() noexcept { return secp256k1_ops_slot.get_or_choose(secp256k1_ops_choose); }

// Makes the choice if none was made. A buffer sized here fits the table in force: 648 words are
// too few if the SSE2 table, at 771, is stored afterwards.
uint32_t secp256k1_scratch_words() noexcept { return secp256k1_ops()->scratch_words; }

void secp256k1_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                       mp_limb* scratch) noexcept
{
    const fixed_curve_ops* ops = secp256k1_ops();
    const ecp_field_ctx ctx = field_ctx(ops, scratch + SECP256K1_VAR_WORK);
    ops->mul_var(out, k, point, z, &ctx, scratch);
}

void secp256k1_mul_fixed(mp_limb* out, const mp_limb* k, mp_limb* scratch) noexcept
{
    const fixed_curve_ops* ops = secp256k1_ops();
    const ecp_field_ctx ctx = field_ctx(ops, scratch + SECP256K1_FIXED_WORK);
    ops->mul_fixed(out, k, secp256k1_base_table, &ctx, scratch);
}

void secp256k1_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2,
                      const mp_limb* q) noexcept
{
    const fixed_curve_ops* ops = secp256k1_ops();
    // SSE2 needs the most field scratch of the three, so this fits whichever table is in force.
    mp_limb field_scratch[SECP256K1_FIELD_SCRATCH_SSE2 + 2];
    const ecp_field_ctx ctx = field_ctx(ops, field_scratch);
    ops->muladd(out, u1, secp256k1_base_table, u2, q, &ctx);
}

uint8_t secp256k1_point_to_affine(mp_limb* out, const mp_limb* point, mp_limb* scratch) noexcept
{
    const fixed_curve_ops* ops = secp256k1_ops();
    const ecp_field_ctx ctx = field_ctx(ops, scratch + SECP256K1_AFFINE_WORK);
    mp_limb *zi = scratch, *zi2 = scratch + 8, *zi3 = scratch + 16;
    // Constant time; Z = 0 gives zero words and so x = y = 0.
    const bool ok = mp_mod_inverse(zi, point + 16, secp256k1_p, SECP256K1_WORDS);
    // x = X / Z^2 and y = Y / Z^3, computed at infinity too, so there is no branch on Z. When out
    // is the point, Y is still intact for the last product, as x fills only words 0 to 7.
    ops->field_sqr(zi2, zi, &ctx);
    ops->field_mul(zi3, zi2, zi, &ctx);
    ops->field_mul(out, point, zi2, &ctx);
    ops->field_mul(out + 8, point + 8, zi3, &ctx);
    return ok ? 1 : 0;
}

uint8_t secp256k1_point_check_x(const mp_limb* point, const mp_limb* r) noexcept
{
    const fixed_curve_ops* ops = secp256k1_ops();
    mp_limb field_scratch[SECP256K1_FIELD_SCRATCH_SSE2];
    const ecp_field_ctx ctx = field_ctx(ops, field_scratch);
    mp_limb z = 0;
    for (uint32_t i = 0; i < 8; i++)
        z |= point[16 + i];
    // Without this exit, a point with X = Z = 0 would match every r.
    if (z == 0)
        return 0;
    mp_limb t[8], u[8];
    ops->field_sqr(t, point + 16, &ctx);
    // Testing r Z^2 = X spares an inversion; memcmp needs both sides fully reduced.
    ops->field_mul(u, r, t, &ctx);
    return memcmp(u, point, sizeof u) == 0 ? 1 : 0;
}

bool secp256k1_point_on_curve(const mp_limb* point) noexcept
{
    return ecp_point_on_curve(point, &secp256k1_curve);
}

bool secp256k1_point_decompress(mp_limb* out, const mp_limb* x, uint32_t parity) noexcept
{
    return ecp_point_decompress(out, x, (uint8_t)(parity & 0xff), &secp256k1_curve);
}
