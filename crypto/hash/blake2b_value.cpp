// BLAKE2b digests of 1, 2, 4 and 8 bytes returned as integers.
#include "crypto/hash/internal_blake2.h"

TARN_BLAKE2_VALUE_DEFINE(blake2b, 8, uint8_t)
TARN_BLAKE2_VALUE_DEFINE(blake2b, 16, uint16_t)
TARN_BLAKE2_VALUE_DEFINE(blake2b, 32, uint32_t)
TARN_BLAKE2_VALUE_DEFINE(blake2b, 64, uint64_t)
