// Zeroing the vector and mask registers: the AVX and AVX-512 forms.
#include "crypto/runtime/internal.h"
#include "crypto/runtime/vector_wipe.h"

TARN_TARGET("avx") void vector_registers_wipe_avx() noexcept { TARN_WIPE_YMM(); }

TARN_TARGET("avx512f,avx512vl") void vector_registers_wipe_avx512vl() noexcept
{
    TARN_WIPE_ZMM();
    TARN_WIPE_MASKS();
}

TARN_TARGET("avx512f") void vector_registers_wipe_avx512f() noexcept
{
    TARN_WIPE_ZMM_512();
    TARN_WIPE_MASKS();
}
