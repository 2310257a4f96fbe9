// The key handle: release, retain and the queries answered by its row.
#include "crypto/hash/hash.h"
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

void pkey_private_release(pkey* key) noexcept
{
    // Null must be tested before the decrement; a count of 2 drops to 1 and returns, and a count
    // of 1 reaches 0 and goes on to the wipe.
    if (!key || --key->reference_count != 0)
        return;
    pkey_full* full = pkey_full_of(key);
    // The secret's address and length are read from the header, so the wipe has to come before the
    // free. A public handle must not come here, since it has no valid secret fields.
    mem_wipe(full->secret, full->secret_length);
    free(key);
}

void pkey_public_release(pkey* key) noexcept
{
    if (!key || --key->reference_count != 0)
        return;
    free(key);
}

void pkey_private_retain(pkey* key) noexcept { ++key->reference_count; }

void pkey_public_retain(pkey* key) noexcept { ++key->reference_count; }

pkey_type pkey_type_of(const pkey* key) noexcept { return static_cast<pkey_type>(key->type); }

uint32_t pkey_bits(const pkey* key) noexcept
{
    return key->method ? key->method->bits(key) : 0;
}

uint32_t pkey_usage(const pkey* key) noexcept
{
    return key->method ? key->method->usage(key) : 0;
}

uint32_t pkey_message_digest(uint8_t* out, int32_t hash, const void* message,
                             uint32_t length) noexcept
{
    // Id -1, used by no_hash rows, fails this range test too, leaving out unwritten.
    if (!pkey_hash_id_valid(hash)) {
        errno = EINVAL;
        return 0;
    }
    hash_digest(hash, out, message, length);
    return static_cast<uint32_t>(hash_digest_size(hash));
}
