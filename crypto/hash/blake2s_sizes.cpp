// BLAKE2s at its five digest sizes: plain, salted, personalised, keyed and
// HMAC forms.
#include "crypto/hash/construction_templates.h"
#include "crypto/hash/internal_blake2.h"

TARN_BLAKE2_SIZE_DEFINE(blake2s, 128, blake2s_context*)
TARN_BLAKE2_SIZE_DEFINE(blake2s, 160, blake2s_context*)
TARN_BLAKE2_SIZE_DEFINE(blake2s, 192, blake2s_context*)
TARN_BLAKE2_SIZE_DEFINE(blake2s, 224, blake2s_context*)
TARN_BLAKE2_SIZE_DEFINE(blake2s, 256, blake2s_context*)
