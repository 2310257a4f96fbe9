// Clearing the vector registers after a private-key operation.
#include "crypto/pkey/internal.h"
#include "crypto/runtime/cpu.h"
#include "crypto/runtime/vector_wipe.h"

namespace {

TARN_TARGET("avx512f") void clear_zmm() noexcept
{
    TARN_WIPE_ZMM();
    __asm__ __volatile__("kxorw %%k1, %%k1, %%k1\n\tkxorw %%k2, %%k2, %%k2\n\t"
                         "kxorw %%k3, %%k3, %%k3\n\tkxorw %%k4, %%k4, %%k4\n\t"
                         "kxorw %%k5, %%k5, %%k5\n\tkxorw %%k6, %%k6, %%k6\n\t"
                         "kxorw %%k7, %%k7, %%k7"
                         :
                         :
                         : "k1", "k2", "k3", "k4", "k5", "k6", "k7");
}

TARN_TARGET("avx") void clear_ymm() noexcept
{
    TARN_WIPE_YMM();
}

void clear_xmm() noexcept
{
    TARN_WIPE_XMM();
}

using clear_fn = void() noexcept;

// XCR0 says which register state the operating system keeps: with the
// opmask and upper-ZMM bits (0xE6) the host runs AVX-512 code, the C
// library's included.
clear_fn* clear_for_host() noexcept
{
    const uint64_t xcr0 = cpu_xcr0();
    if ((xcr0 & 0xE6) == 0xE6)
        return clear_zmm;
    if ((xcr0 & 0x6) == 0x6)
        return clear_ymm;
    return clear_xmm;
}

}  // namespace

void pkey_vector_registers_clear() noexcept
{
    static clear_fn* const clear = clear_for_host();
    clear();
}
