// The scalar entries: each builds the field record and calls the routine of
// its column in the row of the field's word count, or the generic routine
// when the row is absent.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/prime/internal.h"

// The four entries follow one path: set up a field record with its scratch, look up the row for
// the curve's word count, then hand the same arguments to the fixed-size or the generic routine.
// The table build has to run first, since ecp_mul_fixed and ecp_muladd read the table it fills.
// The field record and its scratch last only for the call.
#define ECP_SCALAR_ROW(n)                                                                        \
    {ecp_mul_var_##n##w, ecp_mul_fixed_##n##w, ecp_fixed_table_build_##n##w, ecp_muladd_##n##w}
#define ECP_SCALAR_EMPTY {nullptr, nullptr, nullptr, nullptr}

// The index is the word count itself, so position matters: ECP_SCALAR_ROW(10) has to stay the
// eleventh element.
const ecp_scalar_row ecp_scalar_table[FP_SIZE_ROWS] = {
    ECP_SCALAR_EMPTY,   ECP_SCALAR_EMPTY,   ECP_SCALAR_EMPTY,   ECP_SCALAR_EMPTY,
    ECP_SCALAR_ROW(4),  ECP_SCALAR_ROW(5),  ECP_SCALAR_ROW(6),  ECP_SCALAR_ROW(7),
    ECP_SCALAR_ROW(8),  ECP_SCALAR_EMPTY,   ECP_SCALAR_ROW(10), ECP_SCALAR_EMPTY,
    ECP_SCALAR_ROW(12), ECP_SCALAR_EMPTY,   ECP_SCALAR_EMPTY,   ECP_SCALAR_EMPTY,
    ECP_SCALAR_ROW(16), ECP_SCALAR_ROW(17), ECP_SCALAR_EMPTY,   ECP_SCALAR_EMPTY,
    ECP_SCALAR_EMPTY,   ECP_SCALAR_EMPTY,
};

namespace {

// A row is either full or empty, so testing mul_var settles all four columns; 9 words, for
// instance, gives null and the generic routine. The word count must be below FP_SIZE_ROWS.
const ecp_scalar_row* scalar_row(const prime_curve_descriptor* curve) noexcept
{
    const ecp_scalar_row* row = &ecp_scalar_table[curve->mont.words];
    return row->mul_var ? row : nullptr;
}

}  // namespace

void ecp_fixed_table_build(mp_limb* table, const mp_limb* g, const prime_curve_descriptor* curve,
                           mp_limb* scratch) noexcept
{
    mp_limb field_scratch[ECP_FIELD_SCRATCH_MAX];
    ecp_field_ctx ctx;
    ecp_field_ctx_init(&ctx, curve, field_scratch);
    const ecp_scalar_row* row = scalar_row(curve);
    (row ? row->table_build : ecp_fixed_table_build_generic)(table, g, &ctx, scratch);
}

void ecp_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* blind,
                 const prime_curve_descriptor* curve, mp_limb* scratch) noexcept
{
    ecp_field_ctx ctx;
    // The field scratch shares the caller's buffer, starting at limb 560 for 8 words. The scalar
    // routine must keep its own values below that, because field operands may not overlap the
    // field scratch.
    ecp_field_ctx_init(&ctx, curve, scratch + 70 * curve->mont.words);
    const ecp_scalar_row* row = scalar_row(curve);
    (row ? row->mul_var : ecp_mul_var_generic)(out, k, point, blind, &ctx, scratch);
}

void ecp_mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table,
                   const prime_curve_descriptor* curve, mp_limb* scratch) noexcept
{
    ecp_field_ctx ctx;
    // Same split as in ecp_mul_var, but at 18W: limb 72 for 4 words.
    ecp_field_ctx_init(&ctx, curve, scratch + 18 * curve->mont.words);
    const ecp_scalar_row* row = scalar_row(curve);
    (row ? row->mul_fixed : ecp_mul_fixed_generic)(out, k, table, &ctx, scratch);
}

void ecp_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* table, const mp_limb* u2,
                const mp_limb* q, const prime_curve_descriptor* curve) noexcept
{
    // No scratch parameter here, so the field scratch lives on the stack.
    mp_limb field_scratch[ECP_FIELD_SCRATCH_MAX];
    ecp_field_ctx ctx;
    ecp_field_ctx_init(&ctx, curve, field_scratch);
    const ecp_scalar_row* row = scalar_row(curve);
    (row ? row->muladd : ecp_muladd_generic)(out, u1, table, u2, q, &ctx);
}
