// The remaining operations on key handles: the signature-algorithm map,
// signing and verifying by it, and key agreement.
#include "crypto/asn1/asn1.h"
#include "crypto/hash/hash.h"
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <string.h>

namespace {

// ---------------------------------------------------------------------------
// Signature-algorithm map
// ---------------------------------------------------------------------------

constexpr uint32_t SIGALG_PSS_FLAGS = PKEY_SIGN_PSS_MGF1_HASH | PKEY_SIGN_SALT_ARG |
                                      PKEY_SIGN_MGF1_ARG;

// What the parameters element of an algorithm must be.
enum sigalg_params : uint8_t {
    SIGALG_PARAMS_ABSENT = 0,
    SIGALG_PARAMS_NULL = 1,
    SIGALG_PARAMS_PSS = 2,  // RSASSA-PSS-params
};

// One signature algorithm. The table is searched by oid when an algorithm is read, and by type,
// hash and plain when one is chosen for writing.
struct sigalg_row {
    uint32_t oid;
    uint8_t type;
    // Hash id in a signed byte, so ids must stay at or below 127; -1 marks the rows that name no
    // hash (Ed448 and RSA-PSS).
    int8_t hash;
    bool plain;      // ecdsa-plain: r || s instead of a DER signature
    uint8_t params;  // a sigalg_params
};

constexpr sigalg_row rsa(uint32_t oid, int32_t hash) noexcept
{
    return {oid, PKEY_RSA, static_cast<int8_t>(hash), false, SIGALG_PARAMS_NULL};
}
constexpr sigalg_row dsa(uint32_t oid, int32_t hash) noexcept
{
    return {oid, PKEY_DSA, static_cast<int8_t>(hash), false, SIGALG_PARAMS_ABSENT};
}
constexpr sigalg_row ecdsa(uint32_t oid, int32_t hash) noexcept
{
    return {oid, PKEY_EC, static_cast<int8_t>(hash), false, SIGALG_PARAMS_ABSENT};
}
constexpr sigalg_row ecdsa_plain(uint32_t oid, int32_t hash) noexcept
{
    return {oid, PKEY_EC, static_cast<int8_t>(hash), true, SIGALG_PARAMS_ABSENT};
}

// By hash: RSA, DSA, ECDSA, then the ecdsa-plain forms. Where several OIDs
// name one algorithm, the first is the one certificates are written with.
constexpr sigalg_row sigalg_rows[] = {
    rsa(OID_MD5_WITH_RSA_ENCRYPTION, HASH_MD5),
    rsa(OID_RSA_SIGNATURE_WITHRIPEMD160, HASH_RIPEMD160),
    ecdsa_plain(OID_ECDSA_PLAIN_RIPEMD160, HASH_RIPEMD160),
    rsa(OID_SHA1_WITH_RSA_ENCRYPTION, HASH_SHA1),
    rsa(OID_SHA1_WITH_RSA_ENCRYPTION_ALT, HASH_SHA1),
    rsa(OID_RSA_SIGNATURE_WITHSHA1, HASH_SHA1),
    dsa(OID_DSA_WITH_SHA1, HASH_SHA1),
    ecdsa(OID_ECDSA_WITH_SHA1, HASH_SHA1),
    ecdsa_plain(OID_ECDSA_PLAIN_SHA1, HASH_SHA1),
    rsa(OID_SHA224_WITH_RSA_ENCRYPTION, HASH_SHA224),
    dsa(OID_DSA_WITH_SHA224, HASH_SHA224),
    ecdsa(OID_ECDSA_WITH_SHA224, HASH_SHA224),
    ecdsa_plain(OID_ECDSA_PLAIN_SHA224, HASH_SHA224),
    rsa(OID_SHA256_WITH_RSA_ENCRYPTION, HASH_SHA256),
    dsa(OID_DSA_WITH_SHA256, HASH_SHA256),
    ecdsa(OID_ECDSA_WITH_SHA256, HASH_SHA256),
    ecdsa_plain(OID_ECDSA_PLAIN_SHA256, HASH_SHA256),
    rsa(OID_SHA384_WITH_RSA_ENCRYPTION, HASH_SHA384),
    dsa(OID_DSA_WITH_SHA384, HASH_SHA384),
    ecdsa(OID_ECDSA_WITH_SHA384, HASH_SHA384),
    ecdsa_plain(OID_ECDSA_PLAIN_SHA384, HASH_SHA384),
    rsa(OID_SHA512_WITH_RSA_ENCRYPTION, HASH_SHA512),
    dsa(OID_DSA_WITH_SHA512, HASH_SHA512),
    ecdsa(OID_ECDSA_WITH_SHA512, HASH_SHA512),
    ecdsa_plain(OID_ECDSA_PLAIN_SHA512, HASH_SHA512),
    rsa(OID_ID_RSASSA_PKCS1_V1_5_WITH_SHA3_224, HASH_SHA3_224),
    dsa(OID_DSA_WITH_SHA3_224, HASH_SHA3_224),
    ecdsa(OID_ECDSA_WITH_SHA3_224, HASH_SHA3_224),
    ecdsa_plain(OID_ECDSA_PLAIN_SHA3_224, HASH_SHA3_224),
    rsa(OID_ID_RSASSA_PKCS1_V1_5_WITH_SHA3_256, HASH_SHA3_256),
    dsa(OID_DSA_WITH_SHA3_256, HASH_SHA3_256),
    ecdsa(OID_ECDSA_WITH_SHA3_256, HASH_SHA3_256),
    ecdsa_plain(OID_ECDSA_PLAIN_SHA3_256, HASH_SHA3_256),
    rsa(OID_ID_RSASSA_PKCS1_V1_5_WITH_SHA3_384, HASH_SHA3_384),
    dsa(OID_DSA_WITH_SHA3_384, HASH_SHA3_384),
    ecdsa(OID_ECDSA_WITH_SHA3_384, HASH_SHA3_384),
    ecdsa_plain(OID_ECDSA_PLAIN_SHA3_384, HASH_SHA3_384),
    rsa(OID_ID_RSASSA_PKCS1_V1_5_WITH_SHA3_512, HASH_SHA3_512),
    dsa(OID_DSA_WITH_SHA3_512, HASH_SHA3_512),
    ecdsa(OID_ECDSA_WITH_SHA3_512, HASH_SHA3_512),
    ecdsa_plain(OID_ECDSA_PLAIN_SHA3_512, HASH_SHA3_512),
    {OID_ID_ED25519, PKEY_ED25519, HASH_SHA512, false, SIGALG_PARAMS_ABSENT},
    {OID_ID_ED448, PKEY_ED448, -1, false, SIGALG_PARAMS_ABSENT},
    {OID_ID_RSASSA_PSS, PKEY_RSA_PSS, -1, false, SIGALG_PARAMS_PSS},  // hashes from the parameters
};

// Compares each row with every other at compile time; the address test keeps a row from matching
// itself. sigalg_of returns the first match, so a second row with the same OID could never be
// reached.
constexpr bool oids_distinct() noexcept
{
    for (const sigalg_row& a : sigalg_rows)
        for (const sigalg_row& b : sigalg_rows)
            if (&a != &b && a.oid == b.oid)
                return false;
    return true;
}
static_assert(oids_distinct(), "one row per signature-algorithm OID");

const sigalg_row* sigalg_of(uint32_t oid) noexcept
{
    for (const sigalg_row& r : sigalg_rows)
        if (r.oid == oid)
            return &r;
    return nullptr;
}

// The signature each pkey_sigalg_column asks for.
struct sigalg_column {
    uint32_t column;
    uint8_t type;
    bool plain;
};

constexpr sigalg_column sigalg_columns[] = {
    {PKEY_SIGALG_RSA, PKEY_RSA, false},
    {PKEY_SIGALG_DSA, PKEY_DSA, false},
    {PKEY_SIGALG_ECDSA, PKEY_EC, false},
    {PKEY_SIGALG_ECDSA_PLAIN, PKEY_EC, true},
};

// First match wins, so row order chooses the OID: PKEY_RSA with HASH_SHA1 fits three rows and
// yields OID_SHA1_WITH_RSA_ENCRYPTION, the first of them.
const sigalg_row* sigalg_written(uint8_t type, int32_t hash, bool plain) noexcept
{
    for (const sigalg_row& r : sigalg_rows)
        if (r.type == type && r.hash == hash && r.plain == plain)
            return &r;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Key agreement
// ---------------------------------------------------------------------------

}  // namespace

// Finds the row by OID, copies its key type, hash and flags to out, then judges the parameters.
// out is filled in before that judgement, so after a false result its fields may look usable and
// must not be used.
bool pkey_sigalg_lookup(sigalg_info* out, uint32_t oid, const void* params) noexcept
{
    *out = {PKEY_NONE, -1, -1, 0, 0};
    const sigalg_row* row = sigalg_of(oid);
    if (!row)
        return false;
    out->key_type = row->type;
    out->hash_id = row->hash;
    if (row->plain)
        out->flags = PKEY_SIGN_RAW_RS;
    if (row->params == SIGALG_PARAMS_PSS) {
        if (!params)
            return false;
        // The type behind params depends on the OID: asn1_pss_params here, der_field for the other
        // rows. Passing the wrong one makes this function misread memory.
        const auto* pss = static_cast<const asn1_pss_params*>(params);
        out->hash_id = pkey_hash_id_from_oid(pss->hash);
        out->mgf1_hash_id = pkey_hash_id_from_oid(pss->mgf1_hash);
        out->salt_length = pss->salt_length;
        out->flags = SIGALG_PSS_FLAGS;
        // pkey_hash_id_from_oid gives -1 for an unknown hash, which fails here. A record with
        // restricted 0 fails as well, even with two known hashes.
        return out->hash_id >= 0 && out->mgf1_hash_id >= 0 && pss->restricted != 0;
    }
    // A null pointer and a tag of 0 both mean absent. An RSA row needs DER_NULL, so absent
    // parameters fail there; an ECDSA row needs 0, so an explicit NULL fails.
    const uint8_t tag = params ? static_cast<const der_field*>(params)->tag : 0;
    return tag == (row->params == SIGALG_PARAMS_NULL ? DER_NULL : 0);
}

// Maps a hash and column to the OID id to write, 0 when the column or the pair is unknown.
// HASH_RIPEMD160 under PKEY_SIGALG_ECDSA finds no row at first, then OID_ECDSA_PLAIN_RIPEMD160 on
// the second search; the signature must then be r || s, as pkey_sigalg_lookup reports for that
// OID.
uint32_t pkey_cert_sigalg(int32_t hash, uint32_t column) noexcept
{
    for (const sigalg_column& c : sigalg_columns) {
        if (c.column != column)
            continue;
        const sigalg_row* row = sigalg_written(c.type, hash, c.plain);
        // A hash with no OID for ECDSA's DER signature (RIPEMD-160) signs plain.
        if (!row && !c.plain)
            row = sigalg_written(c.type, hash, true);
        // The second search cannot rescue an RSA or DSA miss, because only EC rows are plain.
        return row ? row->oid : 0;
    }
    return 0;
}

byte_buffer* pkey_sign_sigalg(pkey* key, const sigalg_info* info, const void* data,
                              uint32_t length) noexcept
{
    // The flag word itself tells RSA-PSS apart: SIGALG_PSS_FLAGS is 3 | 0x04 | 0x10 = 0x17, a
    // value pkey_sigalg_lookup gives to no other algorithm.
    if (info->flags == SIGALG_PSS_FLAGS)
        return pkey_sign(key, info->hash_id, data, length, info->flags, int(info->mgf1_hash_id),
                         int(info->salt_length));
    return pkey_sign(key, info->hash_id, data, length, info->flags);
}

bool pkey_verify_sigalg(pkey* key, const sigalg_info* info, const void* data, uint32_t length,
                        const void* signature, uint32_t signature_length) noexcept
{
    if (info->flags == SIGALG_PSS_FLAGS)
        return pkey_verify(key, info->hash_id, data, length, signature, signature_length,
                           info->flags, int(info->mgf1_hash_id), int(info->salt_length));
    // Flags of 0 or PKEY_SIGN_RAW_RS name no optional values, so none follow.
    return pkey_verify(key, info->hash_id, data, length, signature, signature_length,
                       info->flags);
}

bool pkey_type_compatible(const void* key, const void* required) noexcept
{
    // A pkey and a sigalg_info are different types, but each begins with a 32-bit key type, and
    // memcpy reads it without breaking the aliasing rules. Moving that field in either struct
    // breaks this.
    uint32_t have, want;
    memcpy(&have, key, sizeof have);
    memcpy(&want, required, sizeof want);
    // One-way: an RSA key may serve an RSA-PSS algorithm, but an RSA-PSS key does not serve plain
    // RSA.
    return have == want || (want == PKEY_RSA_PSS && have == PKEY_RSA);
}

namespace {

[[gnu::noinline]] byte_buffer* derive_body(const pkey* own, const pkey* peer, uint32_t flags) noexcept
{
    // Equal types do not prove equal curves or groups; that comparison is left to the method.
    if (own->type != peer->type || !own->is_private)
        return pkey_fail<byte_buffer>(EINVAL);
    if (!own->method || !own->method->derive)
        return pkey_fail<byte_buffer>(EINVAL);
    return own->method->derive(own, peer, flags);
}

}  // namespace

byte_buffer* pkey_derive(const pkey* own, const pkey* peer, uint32_t flags) noexcept
{
    byte_buffer* r = derive_body(own, peer, flags);
    // Runs after failures as well. own selects the depth, and if it has no method the largest one
    // is used.
    pkey_clear_below(pkey_private_stack_of(own));
    return r;
}
