// BLAKE2s at its five digest sizes: plain, salted, personalised, keyed and
// HMAC forms and the derivations over each size; then the short digests
// returned as integers.
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/construction_internal.h"
#include "crypto/hash/blake2_internal.h"

TARN_BLAKE2_SIZE_DEFINE(blake2s, 128, blake2s_context*)
TARN_BLAKE2_SIZE_DEFINE(blake2s, 160, blake2s_context*)
TARN_BLAKE2_SIZE_DEFINE(blake2s, 192, blake2s_context*)
TARN_BLAKE2_SIZE_DEFINE(blake2s, 224, blake2s_context*)
TARN_BLAKE2_SIZE_DEFINE(blake2s, 256, blake2s_context*)

TARN_HASH_KDF_DEFINE(blake2s128, blake2s_desc<16>)
TARN_HASH_KDF_DEFINE(blake2s160, blake2s_desc<20>)
TARN_HASH_KDF_DEFINE(blake2s192, blake2s_desc<24>)
TARN_HASH_KDF_DEFINE(blake2s224, blake2s_desc<28>)
TARN_HASH_KDF_DEFINE(blake2s256, blake2s_desc<32>)

TARN_BLAKE2_VALUE_DEFINE(blake2s, 8, uint8_t)
TARN_BLAKE2_VALUE_DEFINE(blake2s, 16, uint16_t)
TARN_BLAKE2_VALUE_DEFINE(blake2s, 32, uint32_t)
