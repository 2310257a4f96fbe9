// BLAKE2b at its eight digest sizes: plain, salted, personalised, keyed and
// HMAC forms and the derivations over each size; then the short digests
// returned as integers.
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/construction_internal.h"
#include "crypto/hash/blake2_internal.h"

TARN_BLAKE2_SIZE_DEFINE(blake2b, 128, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 160, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 192, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 224, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 256, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 320, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 384, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 512, void)

TARN_HASH_KDF_DEFINE(blake2b128, blake2b_desc<16>)
TARN_HASH_KDF_DEFINE(blake2b160, blake2b_desc<20>)
TARN_HASH_KDF_DEFINE(blake2b192, blake2b_desc<24>)
TARN_HASH_KDF_DEFINE(blake2b224, blake2b_desc<28>)
TARN_HASH_KDF_DEFINE(blake2b256, blake2b_desc<32>)
TARN_HASH_KDF_DEFINE(blake2b320, blake2b_desc<40>)
TARN_HASH_KDF_DEFINE(blake2b384, blake2b_desc<48>)
TARN_HASH_KDF_DEFINE(blake2b512, blake2b_desc<64>)

TARN_BLAKE2_VALUE_DEFINE(blake2b, 8, uint8_t)
TARN_BLAKE2_VALUE_DEFINE(blake2b, 16, uint16_t)
TARN_BLAKE2_VALUE_DEFINE(blake2b, 32, uint32_t)
TARN_BLAKE2_VALUE_DEFINE(blake2b, 64, uint64_t)
