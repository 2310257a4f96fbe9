// vzeroupper: a caller's AVX or AVX-512 code may leave the upper halves of
// ymm0-15/zmm0-15 set; legacy-SSE instructions after it then pay a state
// transition (older Intel cores) or a merge with the stale upper half on
// every write (later ones). zmm16-31 need nothing: legacy SSE cannot name them.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

TARN_TARGET("avx") void vector_state_clear_avx() noexcept { _mm256_zeroupper(); }
