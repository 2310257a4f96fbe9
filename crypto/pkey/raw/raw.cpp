// Raw keys (Ed25519, Ed448, X25519, X448): public handles from bytes, their
// public bytes, and the shared secret of two agreement keys.
#include "crypto/pkey/internal.h"
#include "crypto/pkey/raw/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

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

}  // namespace

pkey* pkey_raw_public_create(uint32_t type, const uint8_t* public_key, bool check) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(type);
    if (!d)
        return pkey_fail(EINVAL);
    if (check && d->public_check && !d->public_check(public_key))
        return pkey_fail(EINVAL);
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
    if (own->type != peer->type)
        return pkey_fail<byte_buffer>(EINVAL);
    const raw_key_descriptor* d = pkey_raw_descriptor(own->type);
    if (!d || !(d->usage & PKEY_USAGE_DERIVE) || !d->derive)
        return pkey_fail<byte_buffer>(EINVAL);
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
