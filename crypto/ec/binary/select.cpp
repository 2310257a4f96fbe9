// Constant-time selection of one table entry: every entry is read and
// masked, whatever the index.
#include "crypto/ec/binary/internal.h"
#include "crypto/runtime/ct.h"

// ORs the masked entries into a cleared out, so an index of count or more yields zeros. The
// dispatch slot starts with a function that has a variant chosen and then passes the same call on
// to it.
void ec2m_select_generic(uint32_t* out, const uint32_t* table, uint32_t count, uint32_t words,
                         uint32_t index) noexcept
{
    for (uint32_t j = 0; j < words; j++)
        out[j] = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t d = i ^ index;
        // A match gives d = 0 and 0 - 1, all ones; d = 2 gives a set top bit, so 1 - 1 = 0.
        const uint32_t mask = ct_barrier_u32((((0u - d) | d) >> 31) - 1);
        const uint32_t* entry = table + (size_t)i * words;
        for (uint32_t j = 0; j < words; j++)
            out[j] |= entry[j] & mask;
    }
}

ec2m_select_fn* ec2m_select_choose(const cpu_info& ci) noexcept
{
    return cpu_has(ci, CPU_SSE2) ? ec2m_select_sse2 : ec2m_select_generic;
}

namespace {
void select_resolve(uint32_t* out, const uint32_t* table, uint32_t count, uint32_t words,
                    uint32_t index) noexcept
{
    ec2m_select_slot.choose_now(ec2m_select_choose)(out, table, count, words, index);
}
}  // namespace

dispatch_slot<ec2m_select_fn> ec2m_select_slot(select_resolve);
