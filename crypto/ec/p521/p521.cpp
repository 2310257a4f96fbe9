// P-521 front: the curve record, the two operation tables and their
// once-per-process choice, the scalar entries, the affine conversion, the
// x-coordinate test, the scalar recoding and the engine wrappers.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/p521/internal.h"
#include "crypto/runtime/cpu.h"

#include <string.h>

namespace {

// R = 2^576: R^2 mod p = 2^110, a R and b R mod p.
mp_limb curve_r2[P521_WORDS] = {0, 0, 0, 0x00004000};
// a = -3 and R = 2^55 mod p, so this is p - 3 * 2^55: p with bits 55 and 56 cleared, which turns
// word 1 into 0xfe7fffff.
const mp_limb curve_a[P521_WORDS] = {
    0xffffffff, 0xfe7fffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
    0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
    0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x000001ff, 0x00000000};
const mp_limb curve_b[P521_WORDS] = {
    0xae586387, 0x8014654f, 0xea35a81f, 0x78f7a28f, 0xc41e961a, 0x839ab9ef,
    0x5e9dd8df, 0xbd8b2960, 0xa8f63f49, 0xf0ab0c9c, 0xc8c77884, 0xf9dc5a44,
    0x2dccd98a, 0x77516d39, 0xd05b42a0, 0x0fc94d10, 0x0000004d, 0x00000000};
// The group order as a plain integer, unlike a and b, which carry the factor R.
const mp_limb curve_n[P521_WORDS] = {
    0x91386409, 0xbb6fb71e, 0x899c47ae, 0x3bb5c9b8, 0xf709a5d0, 0x7fcc0148,
    0xbf2f966b, 0x51868783, 0xfffffffa, 0xffffffff, 0xffffffff, 0xffffffff,
    0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x000001ff, 0x00000000};

// The field record of one entry over the selected table.
ecp_field_ctx field_ctx(const fixed_curve_ops* ops, mp_limb* field_scratch) noexcept
{
    return {&p521_curve, ops->field_mul, ops->field_sqr, field_scratch};
}

}  // namespace

const prime_curve_descriptor p521_curve = {
    {p521_p_words, curve_r2, 1, P521_WORDS, 521},
    curve_a,
    curve_b,
    curve_n,
    P521_WORDS,
    521,
    ECP_A_MINUS3,
};

const fixed_curve_ops p521_ops_generic = {
    p521_field_mul_generic, p521_field_sqr_generic, p521_mul_var_generic,
    p521_mul_fixed_generic, p521_muladd_generic,    P521_VAR_WORK + P521_FIELD_SCRATCH_GENERIC,
};
// The larger SSE2 user is the squaring: up to 3 words of alignment slack, 72 of broadcasts and 110
// for 55 64-bit entries, 185 of the 227 reserved.
const fixed_curve_ops p521_ops_sse2 = {
    p521_field_mul_sse2, p521_field_sqr_sse2, p521_mul_var_sse2,
    p521_mul_fixed_sse2, p521_muladd_sse2,    P521_VAR_WORK + P521_FIELD_SCRATCH_SSE2,
};

// With no field scratch, the context's scratch pointer lands at the end of a 1260-word buffer;
// this pair never reads it.
const fixed_curve_ops p521_ops_x64 = {
    p521_field_mul_x64, p521_field_sqr_x64, p521_mul_var_x64,
    p521_mul_fixed_x64, p521_muladd_x64,    P521_VAR_WORK + P521_FIELD_SCRATCH_X64,
};

// Its field slots are the x86-64 pair: the entries below work in 29-bit limbs.
const fixed_curve_ops p521_ops_limb58 = {
    p521_field_mul_x64,    p521_field_sqr_x64, p521_mul_var_limb58,
    p521_mul_fixed_limb58, p521_muladd_limb58, P521_VAR_WORK + P521_FIELD_SCRATCH_X64,
};

// Constant initialisation makes the null state hold before any dynamic initialiser runs, so an
// early caller still finds a usable slot.
constinit dispatch_slot<const fixed_curve_ops> p521_ops_slot{nullptr};

const fixed_curve_ops* p521_ops_choose(const cpu_info& ci) noexcept
{
#if defined(__x86_64__)
    (void)ci;
    return &p521_ops_limb58;
#else
    return cpu_has(ci, CPU_SSE2) ? &p521_ops_sse2 : &p521_ops_generic;
#endif
}

const fixed_curve_ops* p521_ops() noexcept { return p521_ops_slot.get_or_choose(p521_ops_choose); }

// The size belongs to the table now in the slot. Storing another table between this call and the
// use of the buffer can leave it short, as 1260 words are too few for SSE2's 1487.
uint32_t p521_scratch_words() noexcept { return p521_ops()->scratch_words; }

void p521_mul_var(mp_limb* result, const mp_limb* k, const mp_limb* point, const mp_limb* blind,
                  mp_limb* scratch) noexcept
{
    // Its kernels are legacy-SSE code: start them on a clean upper state.
    vector_state_clear();
    const fixed_curve_ops* ops = p521_ops();
    // Field temporaries start behind the 1260 words of point work, so a field call inside mul_var
    // cannot overwrite live points or tables.
    const ecp_field_ctx ctx = field_ctx(ops, scratch + P521_VAR_WORK);
    ops->mul_var(result, k, point, blind, &ctx, scratch);
    // The scalar multiplication is finished, so the start of scratch can be reused for the 18
    // words needed here.
    p521_point_normalize(result, scratch);
}

void p521_mul_fixed(mp_limb* result, const mp_limb* k, mp_limb* scratch) noexcept
{
    vector_state_clear();
    const fixed_curve_ops* ops = p521_ops();
    // The fixed-base work area is smaller, so with SSE2 the field scratch ends at 324 + 227 = 551,
    // well inside the common buffer size.
    const ecp_field_ctx ctx = field_ctx(ops, scratch + P521_FIXED_WORK);
    ops->mul_fixed(result, k, p521_base_table, &ctx, scratch);
    p521_point_normalize(result, scratch);
}

void p521_muladd(mp_limb* result, const mp_limb* u1, const mp_limb* u2, const mp_limb* q) noexcept
{
    vector_state_clear();
    const fixed_curve_ops* ops = p521_ops();
    // Sized for SSE2, the largest field scratch of the variants, so whichever table is selected
    // fits.
    mp_limb field_scratch[P521_FIELD_SCRATCH_SSE2 + 1], norm[P521_LIMBS];
    const ecp_field_ctx ctx = field_ctx(ops, field_scratch);
    ops->muladd(result, u1, p521_base_table, u2, q, &ctx);
    p521_point_normalize(result, norm);
}

// Computes x = X / Z^2 and y = Y / Z^3 from a single inversion: t3 becomes 1/Z, t1 its square and
// t2 its cube.
uint8_t p521_point_to_affine(mp_limb* out, const mp_limb* point, mp_limb* scratch) noexcept
{
    const fixed_curve_ops* ops = p521_ops();
    mp_limb *t0 = scratch, *t1 = scratch + 18, *t2 = scratch + 36, *t3 = scratch + 54;
    const ecp_field_ctx ctx = field_ctx(ops, scratch + 72);
    // The inversion works on words below p, while Z may arrive in any working form, so it is
    // reduced first.
    p521_field_to_words(t3, point + 36);
    // Constant-time inversion; a Z of 0 mod p gives 0, and so zero words.
    const bool ok = mp_mod_inverse(t0, t3, p521_p_words, P521_WORDS);
    p521_field_from_words(t3, t0);
    ops->field_sqr(t1, t3, &ctx);
    ops->field_mul(t2, t1, t3, &ctx);
    ops->field_mul(t0, point, t1, &ctx);
    p521_field_to_words(out, t0);
    ops->field_mul(t0, point + 18, t2, &ctx);
    p521_field_to_words(out + 18, t0);
    return ok ? 1 : 0;
}

// Tests X = r * Z^2 instead of dividing, which saves the inversion.
uint8_t p521_point_check_x(const mp_limb* point, const mp_limb* r) noexcept
{
    const fixed_curve_ops* ops = p521_ops();
    // Infinity has to be rejected first: with Z = 0 the product below is 0 and would match any X
    // that is 0 mod p.
    if (p521_field_is_zero(point + 36))
        return 0;
    mp_limb field_scratch[P521_FIELD_SCRATCH_SSE2 + 1];
    mp_limb t0[P521_LIMBS], t1[P521_LIMBS], t2[P521_WORDS], t3[P521_WORDS];
    const ecp_field_ctx ctx = field_ctx(ops, field_scratch);
    ops->field_sqr(t0, point + 36, &ctx);
    // Only bits 0 to 521 count: the low 17 words, so a longer buffer's
    // upper words are never read.
    mp_limb rw[P521_WORDS] = {};
    memcpy(rw, r, 17 * sizeof(mp_limb));
    p521_field_from_words(t1, rw);
    ops->field_mul(t1, t1, t0, &ctx);
    // One residue has several limb spellings (0, p and 2p are all zero), so both sides are fully
    // reduced before the byte comparison.
    p521_field_to_words(t2, t1);
    p521_field_to_words(t3, point);
    return memcmp(t2, t3, sizeof t2) == 0 ? 1 : 0;
}

int p521_point_on_curve(const mp_limb* point) noexcept
{
    return ecp_point_on_curve(point, &p521_curve) ? 1 : 0;
}

bool p521_point_decompress(mp_limb* out, const mp_limb* x, uint32_t parity) noexcept
{
    // Narrowing keeps bit 0, the one that selects the root: 0x103 becomes 3, still odd.
    return ecp_point_decompress(out, x, (uint8_t)(parity & 0xff), &p521_curve);
}
