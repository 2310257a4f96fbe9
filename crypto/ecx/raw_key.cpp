// The raw-key descriptor of Ed25519.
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
    ed25519_sign,
    ed25519_verify,
    nullptr,
    0,
};
