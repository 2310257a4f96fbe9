// The K-233 carry-less tier avx.
#define K233_ISA "avx,pclmul"
#define K233_SUFFIX avx
#define GF233_SQR_CLMUL 0
#define GF233_TERNLOG 0
#define GF233_PAIRED 0
#include "crypto/ec/k233/tier_impl_internal.h"
