// The raw-key descriptors of Ed25519, X25519 and X448.
#include "crypto/asn1/oid_ids.h"
#include "crypto/ecx/ecx.h"
#include "crypto/hash/hash.h"

const raw_key_descriptor ed25519_raw_key_descriptor = {
    OID_ID_ED25519,
    RAW_KEY_USAGE_SIGN | RAW_KEY_USAGE_VERIFY,
    HASH_SHA512,
    256,
    32,
    32,
    64,
    0,
    ed25519_generate,
    ed25519_public_from_private,
    ed25519_pair_check,
    ed25519_public_check,
    ed25519_sign_with_public,
    ed25519_verify,
    nullptr,
    0,
};

const raw_key_descriptor x25519_raw_key_descriptor = {
    OID_ID_X25519,
    RAW_KEY_USAGE_DERIVE,
    -1,
    256,
    32,
    32,
    0,
    32,
    x25519_generate,
    x25519_public_from_private,
    x25519_pair_check,
    nullptr,
    nullptr,
    nullptr,
    x25519_shared_secret,
    0,
};

const raw_key_descriptor x448_raw_key_descriptor = {
    OID_ID_X448,
    RAW_KEY_USAGE_DERIVE,
    -1,
    448,
    56,
    56,
    0,
    56,
    x448_generate,
    x448_public_from_private,
    x448_pair_check,
    nullptr,
    nullptr,
    nullptr,
    x448_shared_secret,
    0,
};
