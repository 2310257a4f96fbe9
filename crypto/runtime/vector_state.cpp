// Clearing the upper vector state before legacy-SSE code: the resolver and
// the form for processors without AVX.
#include "crypto/runtime/internal.h"

// Without AVX no register has an upper half a legacy-SSE instruction could
// depend on.
void vector_state_clear_none() noexcept {}

vector_state_clear_fn* vector_state_clear_choose(const cpu_info& ci) noexcept
{
    return cpu_has(ci, CPU_AVX) ? vector_state_clear_avx : vector_state_clear_none;
}

dispatch_slot<vector_state_clear_fn> vector_state_clear_slot{vector_state_clear_resolve};

void vector_state_clear_resolve() noexcept { vector_state_clear_slot.choose_now(vector_state_clear_choose)(); }

void vector_state_clear() noexcept { vector_state_clear_slot.get()(); }
