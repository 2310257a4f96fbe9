// Raw keys (Ed25519, Ed448, X25519, X448) over the descriptors of the curve
// module: their method rows, handles, records, signatures and the shared
// secret of two agreement keys.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/raw/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Shared body of the four exported getters of public bytes. The descriptor comes from the type the
// caller expects, so the key's own type must match before public_len is applied to its object. A
// private handle works as well, since both kinds of handle keep the public key in object.
byte_buffer* public_bytes(const pkey* key, uint32_t type) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(type);
    if (key->type != type)
        return pkey_fail<byte_buffer>(EINVAL);
    byte_buffer* buf = buf_new(d->public_len);
    if (!buf)
        return pkey_fail<byte_buffer>(ENOMEM);
    memcpy(buf->data, key->object, d->public_len);
    return buf;
}


// The type of a raw key record's algorithm.
uint32_t type_of_algorithm(uint32_t oid) noexcept
{
    const pkey_method* m = pkey_method_of_algorithm(oid);
    return m ? m->type : PKEY_NONE;
}

// Lets a method returning bool set errno and reject in one return statement.
bool fail(int err) noexcept
{
    errno = err;
    return false;
}

constexpr der_field field(const uint8_t* data, uint32_t length, uint8_t tag) noexcept
{
    return der_field{data, length, tag};
}

// The pair is checked with or without check: a key whose public part is
// another key's would sign under one key and show the other.
pkey* raw_private(const pkcs8_record* rec, bool) noexcept
{
    const uint32_t type = type_of_algorithm(rec->algorithm);
    const raw_key_descriptor* d = pkey_raw_descriptor(type);
    const pkcs8_raw_key& raw = rec->key.raw;
    // The public key is optional in the record and a zero tag marks it absent. pkey_raw_create
    // then gets null and skips its comparison.
    const bool has_public = raw.public_key.tag != 0;
    // pkey_raw_create takes bare pointers and reads private_len and public_len bytes from them, so
    // this is the last place where a short or long field can be refused.
    if (raw.private_key.length != d->private_len ||
        (has_public && raw.public_key.length != d->public_len))
        return pkey_fail(EINVAL);
    return pkey_raw_create(type, raw.private_key.data,
                           has_public ? raw.public_key.data : nullptr, nullptr);
}

pkey* raw_public(const spki_record* rec, bool check) noexcept
{
    const uint32_t type = type_of_algorithm(rec->algorithm);
    const raw_key_descriptor* d = pkey_raw_descriptor(type);
    const der_field& key = rec->key.raw.key;
    // A missing descriptor passes this test on purpose: pkey_raw_public_create looks the type up
    // again and fails with EINVAL. Only the length has to be settled here, because it is not
    // handed on. An Ed448 key of 56 bytes, for example, stops here since 57 are needed.
    if (d && key.length != d->public_len)
        return pkey_fail(EINVAL);
    return pkey_raw_public_create(type, key.data, check);
}

// Raw keys are written straight from the handle.
bool raw_private_fill(pkcs8_record* rec, const pkey* key, uint8_t*, uint32_t* used) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    if (!d)
        return fail(EINVAL);
    *used = 0;
    // Version 1 is the v2 form of the PKCS #8 structure, the one that may carry a public key, and
    // this record always has one.
    rec->version = 1;
    rec->algorithm = key->method->algorithms[0];
    // Both fields point into the handle's own block, nothing is copied and no scratch is used. The
    // record is therefore valid only as long as the handle lives.
    rec->key.raw.private_key =
        field(static_cast<const uint8_t*>(pkey_full_of(key)->secret), d->private_len, DER_OCTET_STRING);
    // The nonzero tag is what raw_private takes as a public key being present when the record is
    // read back.
    rec->key.raw.public_key = field(static_cast<const uint8_t*>(key->object), d->public_len, DER_OCTET_STRING);
    return true;
}

bool raw_public_fill(spki_record* rec, const pkey* key, uint8_t*, uint32_t* used) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    if (!d)
        return fail(EINVAL);
    *used = 0;
    // raw_row gives each method one algorithm followed by a 0, so entry 0 is the key's identifier.
    rec->algorithm = key->method->algorithms[0];
    rec->key.raw.key = field(static_cast<const uint8_t*>(key->object), d->public_len, DER_OCTET_STRING);
    return true;
}

// Signs the whole message in one call. EdDSA does its own hashing, so a precomputed digest is
// refused and hash must be exactly the one the descriptor names. Keys whose usage lacks signing
// fail with the same EINVAL. The buffer returned belongs to the caller.
byte_buffer* raw_sign(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                      uint32_t, va_list) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    if (!d || digest || !(d->usage & PKEY_USAGE_SIGN) || hash != d->hash) {
        errno = EINVAL;
        return nullptr;
    }
    byte_buffer* buf = buf_new(d->signature_len);
    if (!buf) {
        errno = ENOMEM;
        return nullptr;
    }
    const pkey_full* full = pkey_full_of(key);
    // The stored public key goes in beside the secret because EdDSA hashes it into the signature.
    // It has to belong to that secret, which pkey_raw_create ensures by deriving it.
    d->sign(buf->data, static_cast<const uint8_t*>(full->secret),
            static_cast<const uint8_t*>(key->object), static_cast<const uint8_t*>(data), length);
    return buf;
}

// The signature length must match exactly, as verify receives the pointer without a length. A
// request that does not fit the key fails with EINVAL, while for a signature that merely does not
// verify this method returns false and sets no errno itself.
bool raw_verify(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                const void* signature, uint32_t signature_length, uint32_t, va_list) noexcept
{
    const auto* sig = static_cast<const uint8_t*>(signature);
    const auto* bytes = static_cast<const uint8_t*>(data);
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    if (!d || digest || !(d->usage & PKEY_USAGE_VERIFY) || hash != d->hash ||
        signature_length != d->signature_len)
        return fail(EINVAL);
    return d->verify(sig, static_cast<const uint8_t*>(key->object), bytes, length) != 0;
}

// Fits pkey_raw_derive to the method table, whose derive entry has a third argument that raw keys
// ignore.
byte_buffer* raw_derive(const pkey* own, const pkey* peer, uint32_t) noexcept
{
    return pkey_raw_derive(own, peer);
}

pkey* raw_generate(uint32_t type, const void* parameters, const byte_span* parts,
                   uint32_t count) noexcept
{
    // Any parameters select the generator's system-entropy mode.
    const pkey_raw_generate_args gen{parts, count, parameters != nullptr};
    // The null private key is never read: with gen set, pkey_raw_create returns before it reaches
    // the copy.
    return pkey_raw_create(type, nullptr, nullptr, &gen);
}

// Only the type is taken from key, so a public handle serves as a model too. The system-entropy
// mode stays off here.
pkey* raw_generate_like(const pkey* key, const byte_span* parts, uint32_t count) noexcept
{
    const pkey_raw_generate_args gen{parts, count, false};
    return pkey_raw_create(key->type, nullptr, nullptr, &gen);
}

// Copies the public bytes into a block of their own, so the new handle does not depend on the
// private one staying alive. The bytes already sit in a handle, hence no check.
pkey* raw_public_of(const pkey* key) noexcept
{
    return pkey_raw_public_create(key->type, static_cast<const uint8_t*>(key->object), false);
}

// The length comes from a alone, so both keys must be of the same type. An ordinary memcmp will do
// because the bytes are public.
bool raw_public_equal(const pkey* a, const pkey* b) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(a->type);
    return d && memcmp(a->object, b->object, d->public_len) == 0;
}

// Both handles must be private and of the same type, since the secrets are read through
// pkey_full_of and compared over a's private_len.
mp_limb raw_private_mask(const pkey* a, const pkey* b) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(a->type);
    const int equal = ct_equal(pkey_full_of(a)->secret, pkey_full_of(b)->secret, d->private_len);
    // Turns the result into a mask without a branch on secret data: 0 - 1 wraps to all ones for
    // equal keys, 0 - 0 stays 0.
    return static_cast<mp_limb>(0) - static_cast<mp_limb>(equal);
}

// Needs a private handle, as it passes the secret and the stored public key together to the
// descriptor's pair check.
bool raw_private_ok(const pkey* key) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    return d && d->pair_check(static_cast<const uint8_t*>(pkey_full_of(key)->secret),
                              static_cast<const uint8_t*>(key->object));
}

bool raw_public_ok(const pkey* key) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    if (!d)
        return false;
    // X25519 and X448 have no public check: every 32 or 56 bytes are a key.
    return !d->public_check || d->public_check(static_cast<const uint8_t*>(key->object));
}

uint32_t raw_bits(const pkey* key) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    return d ? d->key_bits : 0;
}

// These are the same bits that raw_sign, raw_verify and pkey_raw_derive test before they work with
// a key.
uint32_t raw_usage(const pkey* key) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    return d ? d->usage : 0;
}

// EdDSA names its own algorithm, with the scheme's hash only.
void eddsa_cert_algorithm(const pkey* key, int32_t hash, bool, uint32_t* alg,
                          x509_signature_params*) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    // With any other hash *alg keeps the value the caller put there.
    if (d && hash == d->hash)
        *alg = key->method->algorithms[0];
}

// The rows differ only in type, algorithm, agreement and the hash rule.
constexpr pkey_method raw_row(uint32_t type, uint32_t oid, bool agreement,
                              bool no_hash) noexcept
{
    // The agreement flag picks one of two entries: X25519 and X448 get derive and no
    // cert_algorithm, Ed25519 and Ed448 the reverse.
    return {
        .type = type,
        .algorithms = {oid, 0},
        .private_from_record = raw_private,
        .public_from_record = raw_public,
        .private_fill = raw_private_fill,
        .public_fill = raw_public_fill,
        .traditional_output = nullptr,
        .sign = raw_sign,
        .verify = raw_verify,
        .derive = agreement ? raw_derive : nullptr,
        .generate = raw_generate,
        .generate_like = raw_generate_like,
        .generate_from_params = nullptr,
        .public_from_private = raw_public_of,
        .public_equal = raw_public_equal,
        .private_mask = raw_private_mask,
        .private_check = raw_private_ok,
        .public_check = raw_public_ok,
        .bits = raw_bits,
        .usage = raw_usage,
        .cert_algorithm = agreement ? nullptr : eddsa_cert_algorithm,
        .params = nullptr,
        .no_hash = no_hash,
        .private_stack = 13 * 1024,  // generation: 12 KiB
    };
}

}  // namespace

// A const object at namespace scope has internal linkage by default in C++; extern makes these
// rows visible to other translation units.
extern const pkey_method pkey_ed25519_method =
    raw_row(PKEY_ED25519, OID_ID_ED25519, false, false);
extern const pkey_method pkey_ed448_method =
    raw_row(PKEY_ED448, OID_ID_ED448, false, true);
extern const pkey_method pkey_x25519_method =
    raw_row(PKEY_X25519, OID_ID_X25519, true, false);
extern const pkey_method pkey_x448_method =
    raw_row(PKEY_X448, OID_ID_X448, true, false);

// Ed25519, (RSA-PSS), Ed448, X25519, X448; RSA-PSS is no raw key.
const raw_key_descriptor* const raw_key_descriptors[5] = {
    &ed25519_raw_key_descriptor, nullptr, &ed448_raw_key_descriptor, &x25519_raw_key_descriptor,
    &x448_raw_key_descriptor};

const raw_key_descriptor* pkey_raw_descriptor(uint32_t type) noexcept
{
    // Keeps the index within 0 to 4. Type 7 gives index 2, Ed448; type 6 is in range but its entry
    // is null, so callers have to expect null for it too.
    if (type < PKEY_ED25519 || type > PKEY_X448)
        return nullptr;
    return raw_key_descriptors[type - PKEY_ED25519];
}

pkey* pkey_raw_create(uint32_t type, const uint8_t* private_key, const uint8_t* public_key,
                      const pkey_raw_generate_args* gen) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(type);
    if (!d) {
        errno = EINVAL;
        return nullptr;
    }
    const uint32_t room = PKEY_FULL_ROOM;
    // One block holds the header room, the private bytes and then the public bytes, so a single
    // free releases the key. With a private_len of 32 the secret starts at room and the public key
    // at room + 32.
    auto* block = static_cast<uint8_t*>(malloc(room + d->private_len + d->public_len));
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    auto* full = reinterpret_cast<pkey_full*>(block);
    full->head.type = type;
    full->head.method = pkey_method_of(type);
    // The caller owns this first reference.
    full->head.reference_count = 1;
    full->head.is_private = 1;
    full->secret = block + room;
    full->secret_length = d->private_len;
    full->head.object = block + room + d->private_len;
    uint8_t* priv = static_cast<uint8_t*>(full->secret);
    uint8_t* pub = static_cast<uint8_t*>(full->head.object);
    if (gen) {
        // The generator fills both halves, so a success returns without the derivation below.
        if (!d->generate(priv, pub, gen->parts, gen->count, gen->system_entropy ? 1 : 0)) {
            // A failed generator may have left private bytes behind, so they are wiped before the
            // block goes back to the heap. errno is set last, after the calls that could change
            // it.
            mem_wipe(priv, d->private_len);
            free(block);
            errno = EAGAIN;
            return nullptr;
        }
        return &full->head;
    }
    // Without gen, private_key must point to private_len readable bytes; neither null nor the
    // length is tested here.
    memcpy(priv, private_key, d->private_len);
    // The handle keeps the derived public key, never the one given: signing
    // trusts it, and every view of the key shows it.
    d->public_from_private(pub, priv);
    if (public_key && !ct_equal(pub, public_key, d->public_len)) {
        mem_wipe(priv, d->private_len);
        free(block);
        errno = EINVAL;
        return nullptr;
    }
    return &full->head;
}

pkey* pkey_raw_public_create(uint32_t type, const uint8_t* public_key, bool check) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(type);
    if (!d)
        return pkey_fail(EINVAL);
    // Runs before the allocation, so a refused key leaves nothing to release. Descriptors without
    // a public check accept the bytes even when check is set.
    if (check && d->public_check && !d->public_check(public_key))
        return pkey_fail(EINVAL);
    // The bytes go behind PKEY_PUBLIC_ROOM, which leaves space in front of them for the handle in
    // the same block.
    auto* block = static_cast<uint8_t*>(malloc(PKEY_PUBLIC_ROOM + d->public_len));
    if (!block)
        return pkey_fail(ENOMEM);
    memcpy(block + PKEY_PUBLIC_ROOM, public_key, d->public_len);
    return pkey_public_handle(block + PKEY_PUBLIC_ROOM, type);
}

pkey* pkey_ed25519_public_from_bytes(const uint8_t public_key[32], bool check) noexcept
{
    return pkey_raw_public_create(PKEY_ED25519, public_key, check);
}

pkey* pkey_ed448_public_from_bytes(const uint8_t public_key[57], uint8_t check) noexcept
{
    return pkey_raw_public_create(PKEY_ED448, public_key, check != 0);
}

// Has no check argument because the X25519 descriptor has no public check to run; the same holds
// for X448 below.
pkey* pkey_x25519_public_from_bytes(const uint8_t public_key[32]) noexcept
{
    return pkey_raw_public_create(PKEY_X25519, public_key, false);
}

pkey* pkey_x448_public_from_bytes(const uint8_t public_key[56]) noexcept
{
    return pkey_raw_public_create(PKEY_X448, public_key, false);
}

byte_buffer* pkey_x448_public_bytes(const pkey* key) noexcept
{
    return public_bytes(key, PKEY_X448);
}

byte_buffer* pkey_ed25519_public_bytes(const pkey* key) noexcept
{
    return public_bytes(key, PKEY_ED25519);
}

byte_buffer* pkey_ed448_public_bytes(const pkey* key) noexcept
{
    return public_bytes(key, PKEY_ED448);
}

byte_buffer* pkey_x25519_public_bytes(const pkey* key) noexcept
{
    return public_bytes(key, PKEY_X25519);
}

byte_buffer* pkey_raw_derive(const pkey* own, const pkey* peer) noexcept
{
    // Equal types let one descriptor serve both keys. Otherwise derive could read 56 bytes from a
    // peer that holds 32.
    if (own->type != peer->type)
        return pkey_fail<byte_buffer>(EINVAL);
    const raw_key_descriptor* d = pkey_raw_descriptor(own->type);
    if (!d || !(d->usage & PKEY_USAGE_DERIVE) || !d->derive)
        return pkey_fail<byte_buffer>(EINVAL);
    // own must be a private handle, while peer is read only through object, which is the public
    // key in either kind.
    const auto* priv = static_cast<const uint8_t*>(pkey_full_of(own)->secret);
    byte_buffer* buf = buf_new(d->secret_len);
    if (!buf)
        return pkey_fail<byte_buffer>(ENOMEM);
    d->derive(buf->data, priv, static_cast<const uint8_t*>(peer->object));
    // A small-order peer point gives zeros: no secret is shared.
    if (ct_is_zero(buf->data, buf->length)) {
        buf_free(buf);
        return pkey_fail<byte_buffer>(EINVAL);
    }
    return buf;
}
