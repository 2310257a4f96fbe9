// The per-size derivations of BLAKE2b: the shared constructions instantiated
// over unkeyed BLAKE2b of each digest length.
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/construction_templates.h"
#include "crypto/hash/internal_blake2.h"

TARN_HASH_KDF_DEFINE(blake2b128, blake2b_desc<16>)
TARN_HASH_KDF_DEFINE(blake2b160, blake2b_desc<20>)
TARN_HASH_KDF_DEFINE(blake2b192, blake2b_desc<24>)
TARN_HASH_KDF_DEFINE(blake2b224, blake2b_desc<28>)
TARN_HASH_KDF_DEFINE(blake2b256, blake2b_desc<32>)
TARN_HASH_KDF_DEFINE(blake2b320, blake2b_desc<40>)
TARN_HASH_KDF_DEFINE(blake2b384, blake2b_desc<48>)
TARN_HASH_KDF_DEFINE(blake2b512, blake2b_desc<64>)
