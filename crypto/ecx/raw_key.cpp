// The raw-key descriptors of Ed25519, X25519 and X448.
#include "crypto/asn1/oid_ids.h"
#include "crypto/ecx/ecx.h"
#include "crypto/ecx/internal.h"
#include "crypto/hash/hash.h"

// Each record describes one raw-key algorithm by its lengths, usage bits and function pointers, so
// code holding a record can work without naming the curve. The sign, verify and derive pointers
// agree with the usage bits: Ed25519 has the first two, the X curves only the third. A length of 0
// marks an output the algorithm does not have.
const raw_key_descriptor ed25519_raw_key_descriptor = {
    .oid = OID_ID_ED25519,
    .usage = RAW_KEY_USAGE_SIGN | RAW_KEY_USAGE_VERIFY,
    .hash = HASH_SHA512,
    .key_bits = 256,
    .private_len = 32,
    .public_len = 32,
    .signature_len = 64,
    .secret_len = 0,
    .generate = ed25519_generate,
    .public_from_private = ed25519_public_from_private,
    .pair_check = ed25519_pair_check,
    .public_check = ed25519_public_check,
    .sign = ed25519_sign_with_public_uncleared,
    .verify = ed25519_verify,
    .derive = nullptr,
    .spare = 0,
};

// No digest takes part in the key agreement, hence hash -1. With public_check null, callers must
// test that pointer before using it.
const raw_key_descriptor x25519_raw_key_descriptor = {
    .oid = OID_ID_X25519,
    .usage = RAW_KEY_USAGE_DERIVE,
    .hash = -1,
    .key_bits = 256,
    .private_len = 32,
    .public_len = 32,
    .signature_len = 0,
    .secret_len = 32,
    .generate = x25519_generate,
    .public_from_private = x25519_public_from_private,
    .pair_check = x25519_pair_check,
    .public_check = nullptr,
    .sign = nullptr,
    .verify = nullptr,
    .derive = x25519_shared_secret,
    .spare = 0,
};

// Here key_bits fills the octets exactly, 56 * 8 = 448, so no bit of an encoded u is spare.
const raw_key_descriptor x448_raw_key_descriptor = {
    .oid = OID_ID_X448,
    .usage = RAW_KEY_USAGE_DERIVE,
    .hash = -1,
    .key_bits = 448,
    .private_len = 56,
    .public_len = 56,
    .signature_len = 0,
    .secret_len = 56,
    .generate = x448_generate,
    .public_from_private = x448_public_from_private,
    .pair_check = x448_pair_check,
    .public_check = nullptr,
    .sign = nullptr,
    .verify = nullptr,
    .derive = x448_shared_secret,
    .spare = 0,
};
