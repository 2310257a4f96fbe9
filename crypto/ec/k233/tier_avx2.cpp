// The K-233 carry-less tier avx2.
#define K233_ISA "avx2,pclmul,vpclmulqdq"
#define K233_SUFFIX avx2
#define GF233_SQR_CLMUL 0
#define GF233_TERNLOG 0
#define GF233_PAIRED 1
#include "crypto/ec/k233/tier_impl_internal.h"
