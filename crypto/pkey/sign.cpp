// Signing and verification: the checks every type shares, then the key's
// method row.
#include "crypto/hash/hash.h"
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/cpu.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>

namespace {

// Sets errno and yields false in one expression, so a bool check can reject with a single return.
// sign_body returns a pointer and therefore sets errno itself.
bool fail(int err) noexcept
{
    errno = err;
    return false;
}

// A hash id names a registry hash with a digest (ids 7..33); -1, no separate
// hash, is taken only for Ed448, whose SHAKE256 is part of the signature scheme.
bool hash_id_allowed(const pkey* key, int32_t hash) noexcept
{
    // The method pointer is tested before no_hash is read, so a key without a method row that is
    // given -1 ends in EINVAL, not a null dereference.
    if (pkey_hash_id_valid(hash) || (hash == -1 && key->method && key->method->no_hash))
        return true;
    return fail(EINVAL);
}

// Not inlined: its frames lie below the entry's, which clears them.
[[gnu::noinline]] byte_buffer* sign_body(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                       uint32_t flags, va_list ap) noexcept
{
    // Hashing, encoding and the portable arithmetic use legacy-SSE moves too.
    vector_state_clear();
    if (!key->is_private) {
        errno = EINVAL;
        return nullptr;
    }
    if (!hash_id_allowed(key, hash))
        return nullptr;
    if (!key->method || !key->method->sign) {
        errno = EINVAL;
        return nullptr;
    }
    // The row's function gets the va_list unread. Once it has taken arguments from ap, the entry
    // point may only call va_end on it.
    return key->method->sign(key, hash, data, length, digest, flags, ap);
}

// False means either a signature that did not verify or a refused argument. An empty signature
// returns false before the hash and method checks and leaves errno as it was, while those two
// checks set EINVAL. Unlike sign_body, this does not ask for a private key.
bool verify_body(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                 const void* signature, uint32_t signature_length, uint32_t flags,
                 va_list ap) noexcept
{
    vector_state_clear();
    if (signature_length == 0)
        return false;
    if (!hash_id_allowed(key, hash))
        return false;
    if (!key->method || !key->method->verify)
        return fail(EINVAL);
    return key->method->verify(key, hash, data, length, digest, signature, signature_length, flags,
                               ap);
}

}  // namespace

byte_buffer* pkey_sign_ex(pkey* key, int32_t hash, const void* data, uint32_t length,
                          int digest, uint32_t flags, ...) noexcept
{
    va_list ap;
    va_start(ap, flags);
    byte_buffer* r = sign_body(key, hash, data, length, digest, flags, ap);
    va_end(ap);
    // Runs after sign_body has returned, on failure as well as success, because only then are its
    // frames dead stack below this one. The key is read again here, so it must outlive the signing
    // call.
    pkey_clear_below(pkey_private_stack_of(key));
    return r;
}

byte_buffer* pkey_sign(pkey* key, int32_t hash, const void* message, uint32_t length,
                       uint32_t flags, ...) noexcept
{
    va_list ap;
    va_start(ap, flags);
    // The 0 marks the data as a message still to be hashed; pkey_sign_digest passes 1 for the same
    // parameter.
    byte_buffer* r = sign_body(key, hash, message, length, 0, flags, ap);
    va_end(ap);
    pkey_clear_below(pkey_private_stack_of(key));
    return r;
}

byte_buffer* pkey_sign_digest(pkey* key, int32_t hash, const void* digest, uint32_t length,
                              uint32_t flags, ...) noexcept
{
    va_list ap;
    va_start(ap, flags);
    byte_buffer* r = sign_body(key, hash, digest, length, 1, flags, ap);
    va_end(ap);
    pkey_clear_below(pkey_private_stack_of(key));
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
    // Checked here ahead of verify_body's own check, so that hash_digest_size is asked only about
    // a valid id.
    if (!hash_id_allowed(key, hash))
        return false;
    // A hash of -1 has no digest size to compare and skips this test. For a hash with a 32-byte
    // digest, a length of 20 fails with EINVAL, even when the signature is empty.
    if (hash >= 0 && length != static_cast<uint32_t>(hash_digest_size(hash)))
        return fail(EINVAL);
    // Started only after the early returns, which therefore need no va_end.
    va_list ap;
    va_start(ap, flags);
    bool r = verify_body(key, hash, digest, length, 1, signature, signature_length, flags,
                         ap);
    va_end(ap);
    return r;
}
