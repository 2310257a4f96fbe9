// The per-size derivations of BLAKE2s: the shared constructions instantiated
// over unkeyed BLAKE2s of each digest length.
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/construction_templates.h"
#include "crypto/hash/internal_blake2.h"

TARN_HASH_KDF_DEFINE(blake2s128, blake2s_desc<16>)
TARN_HASH_KDF_DEFINE(blake2s160, blake2s_desc<20>)
TARN_HASH_KDF_DEFINE(blake2s192, blake2s_desc<24>)
TARN_HASH_KDF_DEFINE(blake2s224, blake2s_desc<28>)
TARN_HASH_KDF_DEFINE(blake2s256, blake2s_desc<32>)
