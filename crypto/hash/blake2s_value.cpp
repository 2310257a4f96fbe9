// BLAKE2s digests of 1, 2 and 4 bytes returned as integers.
#include "crypto/hash/internal_blake2.h"

TARN_BLAKE2_VALUE_DEFINE(blake2s, 8, uint8_t)
TARN_BLAKE2_VALUE_DEFINE(blake2s, 16, uint16_t)
TARN_BLAKE2_VALUE_DEFINE(blake2s, 32, uint32_t)
