// The raw-key descriptor of Ed25519.
#include "crypto/ecx/ecx.h"

const raw_key_descriptor ed25519_raw_key_descriptor = {
    RAW_KEY_OID_ED25519,
    RAW_KEY_USAGE_SIGN | RAW_KEY_USAGE_VERIFY,
    RAW_KEY_HASH_SHA512,
    256,
    32,
    32,
    64,
    0,
    ed25519_generate,
    ed25519_public_from_private,
    ed25519_pair_check,
    ed25519_public_check,
    ed25519_sign,
    ed25519_verify,
    nullptr,
    0,
};
