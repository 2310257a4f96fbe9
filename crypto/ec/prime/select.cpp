// Constant-time table selections: the plain masked scans and the slots that
// hold the form the scalar routines use.
#include "crypto/ec/prime/internal.h"

#include <string.h>

// The plain scan ORs every entry into a cleared dst under a mask that keeps only the entry at
// index, so an index of count or more leaves zeros, and dst must not overlap the table. Callers go
// through the slots, which start at a resolver that picks the SSE2 or the plain form from the CPU
// features.
void ecp_select_plain(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t words,
                      uint32_t index) noexcept
{
    memset(dst, 0, words * sizeof(mp_limb));
    for (uint32_t e = 0; e < count; e++, table += words) {
        const mp_limb mask = ct_mask_eq_u32(e, index);
        for (uint32_t i = 0; i < words; i++)
            dst[i] |= table[i] & mask;
    }
}

// The number of entries is fixed at 16; count is the words per entry.
void ecp_select16_plain(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t index) noexcept
{
    ecp_select_plain(dst, table, 16, count, index);
}

ecp_select_fn* ecp_select_choose(const cpu_info& ci) noexcept
{
    return cpu_has(ci, CPU_SSE2) ? ecp_select_sse2 : ecp_select_plain;
}

ecp_select16_fn* ecp_select16_choose(const cpu_info& ci) noexcept
{
    return cpu_has(ci, CPU_SSE2) ? ecp_select16_sse2 : ecp_select16_plain;
}

namespace {

// Forwards its own arguments to the chosen function, so the call that triggers the choice also
// gets its result.
void ecp_select_resolve(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t words,
                        uint32_t index) noexcept
{
    ecp_select_slot.choose_now(ecp_select_choose)(dst, table, count, words, index);
}

void ecp_select16_resolve(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t index) noexcept
{
    ecp_select16_slot.choose_now(ecp_select16_choose)(dst, table, count, index);
}

}  // namespace

dispatch_slot<ecp_select_fn> ecp_select_slot(ecp_select_resolve);
dispatch_slot<ecp_select16_fn> ecp_select16_slot(ecp_select16_resolve);
