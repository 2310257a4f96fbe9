// Zeroing the vector and mask registers: the resolver and the SSE2 form.
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/internal.h"
#include "crypto/runtime/vector_wipe.h"

// Legacy SSE encoding: x86-64 has xmm0-15 and nothing wider here.
void vector_registers_wipe_sse2() noexcept { TARN_WIPE_XMM(); }

// By the registers the host has: the C library's forms follow them, so a
// host with AVX-512 gets zmm16-31 and the masks cleared whatever the tiers
// chosen. The 128-bit EVEX forms need AVX-512VL; without it (Xeon Phi) the
// 512-bit form clears the same registers.
vector_registers_wipe_fn* vector_registers_wipe_choose(const cpu_info& ci) noexcept
{
    if (cpu_has(ci, CPU_AVX512F))
        return cpu_has(ci, CPU_AVX512VL) ? vector_registers_wipe_avx512vl : vector_registers_wipe_avx512f;
    return cpu_has(ci, CPU_AVX) ? vector_registers_wipe_avx : vector_registers_wipe_sse2;
}

dispatch_slot<vector_registers_wipe_fn> vector_registers_wipe_slot{vector_registers_wipe_resolve};

void vector_registers_wipe_resolve() noexcept
{
    vector_registers_wipe_slot.choose_now(vector_registers_wipe_choose)();
}

void vector_registers_wipe() noexcept { vector_registers_wipe_slot.get()(); }
