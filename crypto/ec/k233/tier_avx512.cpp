// The K-233 carry-less tier avx512.
#define K233_ISA "avx512f,avx512vl,avx2,pclmul,vpclmulqdq"
#define K233_SUFFIX avx512
#define GF233_SQR_CLMUL 1
#define GF233_TERNLOG 1
#define GF233_PAIRED 1
#include "crypto/ec/k233/tier_impl_internal.h"
