// Signing and verification dispatch by key type, with the RSA-PSS parameter
// resolution and its restriction rule.
#include "crypto/hash/hash.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/raw/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>

namespace {

constexpr int32_t HASH_SHA1 = 9;
constexpr int32_t HASH_SHA256 = 11;
constexpr uint8_t PSS_TRAILER = 0xBC;

// The optional values of the flag word, read in their fixed order.
struct sign_args {
    int32_t mgf1_hash_id;
    bool has_mgf1;
    uint16_t salt_length;
    bool has_salt;
    uint8_t trailer;
    bool has_trailer;
};

sign_args read_args(uint32_t flags, va_list ap) noexcept
{
    sign_args a{};
    if ((flags & PKEY_SIGN_PADDING_MASK) == PKEY_SIGN_PSS_MGF1_HASH && (flags & PKEY_SIGN_MGF1_ARG)) {
        a.mgf1_hash_id = va_arg(ap, int);
        a.has_mgf1 = true;
    }
    if (flags & PKEY_SIGN_SALT_ARG) {
        a.salt_length = static_cast<uint16_t>(va_arg(ap, int));
        a.has_salt = true;
    }
    if (flags & PKEY_SIGN_TRAILER_ARG) {
        a.trailer = static_cast<uint8_t>(va_arg(ap, int));
        a.has_trailer = true;
    }
    return a;
}

bool fail(int err) noexcept
{
    errno = err;
    return false;
}

// The PSS record of an RSA (key_pss null) or RSA-PSS key; false with EINVAL
// for an MGF1 id outside the registry's digests or a request that a
// restricted key does not allow.
bool resolve_pss(pss_params* out, int32_t hash, uint32_t flags, const sign_args& a,
                 const pss_params* key_pss) noexcept
{
    uint32_t padding = flags & PKEY_SIGN_PADDING_MASK;
    out->hash_id = hash;
    out->restricted = 0;
    switch (padding) {
    case PKEY_SIGN_PSS_MGF1_SHA1:
        out->mgf1_hash_id = HASH_SHA1;
        break;
    case PKEY_SIGN_PSS_MGF1_SHA256:
        out->mgf1_hash_id = HASH_SHA256;
        break;
    case PKEY_SIGN_PSS_MGF1_HASH:
        out->mgf1_hash_id = a.has_mgf1 ? a.mgf1_hash_id : hash;
        break;
    default:
        out->mgf1_hash_id = key_pss->mgf1_hash_id;
        break;
    }
    if (!pkey_hash_id_valid(out->mgf1_hash_id))
        return fail(EINVAL);
    uint32_t digest_size = static_cast<uint32_t>(hash_digest_size(hash));
    if (a.has_salt)
        out->salt_length = a.salt_length;
    else if (key_pss && key_pss->salt_length > digest_size)
        out->salt_length = key_pss->salt_length;
    else
        out->salt_length = static_cast<uint16_t>(digest_size);
    out->trailer = a.has_trailer ? a.trailer : key_pss ? key_pss->trailer : PSS_TRAILER;
    if (key_pss && key_pss->restricted &&
        (hash != key_pss->hash_id || out->mgf1_hash_id != key_pss->mgf1_hash_id ||
         out->salt_length < key_pss->salt_length || out->trailer != key_pss->trailer))
        return fail(EINVAL);
    return true;
}

// A hash id names a registry hash with a digest (ids 7..33); -1, no separate
// hash, is taken only for Ed448, whose SHAKE256 is part of the signature scheme.
bool hash_id_allowed(const pkey* key, int32_t hash) noexcept
{
    if (pkey_hash_id_valid(hash) || (hash == -1 && key->type == PKEY_ED448))
        return true;
    return fail(EINVAL);
}

byte_buffer* fail_buffer(byte_buffer* buf) noexcept
{
    int saved = errno;
    buf_free(buf);
    errno = saved;
    return nullptr;
}

byte_buffer* raw_sign(pkey* key, int32_t hash, const void* data, uint32_t length,
                      int digest) noexcept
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
    d->sign(buf->data, static_cast<const uint8_t*>(full->secret),
            static_cast<const uint8_t*>(key->object), static_cast<const uint8_t*>(data), length);
    return buf;
}

byte_buffer* sign_body(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                       uint32_t flags, va_list ap) noexcept
{
    if (!key->is_private) {
        errno = EINVAL;
        return nullptr;
    }
    if (!hash_id_allowed(key, hash))
        return nullptr;
    switch (key->type) {
    case PKEY_RSA:
    case PKEY_RSA_PSS: {
        const auto* rsa = static_cast<const rsa_key*>(key->object);
        sign_args a = read_args(flags, ap);
        if (key->type == PKEY_RSA && (flags & PKEY_SIGN_PADDING_MASK) == PKEY_SIGN_PKCS1) {
            byte_buffer* buf = buf_new(rsa_bytes(rsa));
            if (!buf) {
                errno = ENOMEM;
                return nullptr;
            }
            const auto* bytes = static_cast<const uint8_t*>(data);
            bool ok = digest ? rsa_pkcs1_v15_sign_digest(buf->data, hash, bytes, length, rsa)
                             : rsa_pkcs1_v15_sign(buf->data, hash, data, length, rsa);
            return ok ? buf : fail_buffer(buf);
        }
        pss_params pss;
        const pss_params* key_pss = key->type == PKEY_RSA_PSS ? &pkey_full_of(key)->pss : nullptr;
        if (!resolve_pss(&pss, hash, flags, a, key_pss))
            return nullptr;
        return pkey_rsa_sign(rsa, hash, data, length, digest, &pss);
    }
    case PKEY_ED25519:
    case PKEY_ED448:
    case PKEY_X25519:
    case PKEY_X448:
        return raw_sign(key, hash, data, length, digest);
    case PKEY_EC:
        return pkey_ec_sign(key, hash, data, length, digest, flags);
    case PKEY_DSA:
        return pkey_dsa_sign(key, hash, data, length, digest, flags);
    default:
        errno = EINVAL;
        return nullptr;
    }
}

bool verify_body(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                 const void* signature, uint32_t signature_length, uint32_t flags,
                 va_list ap) noexcept
{
    if (signature_length == 0)
        return false;
    if (!hash_id_allowed(key, hash))
        return false;
    const auto* sig = static_cast<const uint8_t*>(signature);
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (key->type) {
    case PKEY_RSA:
    case PKEY_RSA_PSS: {
        const auto* rsa = static_cast<const rsa_key*>(key->object);
        if (signature_length != rsa_bytes(rsa))
            return fail(EINVAL);
        sign_args a = read_args(flags, ap);
        if (key->type == PKEY_RSA && (flags & PKEY_SIGN_PADDING_MASK) == PKEY_SIGN_PKCS1)
            return digest ? rsa_pkcs1_v15_verify_digest(sig, hash, bytes, length, rsa)
                          : rsa_pkcs1_v15_verify(sig, hash, data, length, rsa);
        pss_params pss;
        const pss_params* key_pss = key->type == PKEY_RSA_PSS ? &pkey_full_of(key)->pss : nullptr;
        if (!resolve_pss(&pss, hash, flags, a, key_pss))
            return false;
        return digest ? rsa_pss_verify_digest(sig, hash, pss.mgf1_hash_id, pss.salt_length,
                                              pss.trailer, bytes, length, rsa)
                      : rsa_pss_verify(sig, hash, pss.mgf1_hash_id, pss.salt_length,
                                       pss.trailer, data, length, rsa);
    }
    case PKEY_ED25519:
    case PKEY_ED448:
    case PKEY_X25519:
    case PKEY_X448: {
        const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
        if (!d || digest || !(d->usage & PKEY_USAGE_VERIFY) || hash != d->hash ||
            signature_length != d->signature_len)
            return fail(EINVAL);
        return d->verify(sig, static_cast<const uint8_t*>(key->object), bytes, length) != 0;
    }
    case PKEY_EC:
        return pkey_ec_verify(key, hash, data, length, digest, signature, signature_length,
                              flags);
    case PKEY_DSA:
        return pkey_dsa_verify(key, hash, data, length, digest, signature, signature_length,
                               flags);
    default:
        return fail(EINVAL);
    }
}

}  // namespace

byte_buffer* pkey_rsa_sign(const rsa_key* key, int32_t hash, const void* data,
                           uint32_t length, int digest, const pss_params* pss) noexcept
{
    byte_buffer* buf = buf_new(rsa_bytes(key));
    if (!buf) {
        errno = ENOMEM;
        return nullptr;
    }
    bool ok = digest ? rsa_pss_sign_digest(buf->data, hash, pss->mgf1_hash_id,
                                           pss->salt_length, pss->trailer,
                                           static_cast<const uint8_t*>(data), length, key)
                     : rsa_pss_sign(buf->data, hash, pss->mgf1_hash_id, pss->salt_length,
                                    pss->trailer, data, length, key);
    return ok ? buf : fail_buffer(buf);
}

byte_buffer* pkey_sign_ex(pkey* key, int32_t hash, const void* data, uint32_t length,
                          int digest, uint32_t flags, ...) noexcept
{
    va_list ap;
    va_start(ap, flags);
    byte_buffer* r = sign_body(key, hash, data, length, digest, flags, ap);
    va_end(ap);
    return r;
}

byte_buffer* pkey_sign(pkey* key, int32_t hash, const void* message, uint32_t length,
                       uint32_t flags, ...) noexcept
{
    va_list ap;
    va_start(ap, flags);
    byte_buffer* r = sign_body(key, hash, message, length, 0, flags, ap);
    va_end(ap);
    return r;
}

byte_buffer* pkey_sign_digest(pkey* key, int32_t hash, const void* digest, uint32_t length,
                              uint32_t flags, ...) noexcept
{
    va_list ap;
    va_start(ap, flags);
    byte_buffer* r = sign_body(key, hash, digest, length, 1, flags, ap);
    va_end(ap);
    return r;
}

bool pkey_verify_ex(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                    const void* signature, uint32_t signature_length, uint32_t flags,
                    ...) noexcept
{
    va_list ap;
    va_start(ap, flags);
    bool r = verify_body(key, hash, data, length, digest, signature, signature_length, flags,
                         ap);
    va_end(ap);
    return r;
}

bool pkey_verify(pkey* key, int32_t hash, const void* message, uint32_t length,
                 const void* signature, uint32_t signature_length, uint32_t flags, ...) noexcept
{
    va_list ap;
    va_start(ap, flags);
    bool r = verify_body(key, hash, message, length, 0, signature, signature_length, flags,
                         ap);
    va_end(ap);
    return r;
}

bool pkey_verify_digest(pkey* key, int32_t hash, const void* digest, uint32_t length,
                        const void* signature, uint32_t signature_length, uint32_t flags,
                        ...) noexcept
{
    if (!hash_id_allowed(key, hash))
        return false;
    if (hash >= 0 && length != static_cast<uint32_t>(hash_digest_size(hash)))
        return fail(EINVAL);
    va_list ap;
    va_start(ap, flags);
    bool r = verify_body(key, hash, digest, length, 1, signature, signature_length, flags,
                         ap);
    va_end(ap);
    return r;
}
