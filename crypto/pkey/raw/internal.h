// Internals of the raw key types (Ed25519, Ed448, X25519, X448): handles
// over the descriptors of the curve module, exposed for tests.
#pragma once

#include "crypto/ecx/ecx.h"
#include "crypto/pkey/internal.h"

#include <stdint.h>

// One record per raw key type (Ed25519, Ed448, X25519, X448), indexed by
// type minus 5 (raw_key_descriptor, from the curve module's header); null
// for type 6, RSA-PSS.
extern const raw_key_descriptor* const raw_key_descriptors[5];
const raw_key_descriptor* pkey_raw_descriptor(uint32_t type) noexcept;

// Generator arguments of pkey_raw_create.
struct pkey_raw_generate_args {
    const byte_span* parts;
    uint32_t count;
    bool system_entropy;
};

// pkey_raw_create: a private raw handle of type 5, 7, 8 or 9 from the
// private bytes, or generated with gen. The public key is always derived
// from the private one; public bytes given (null: none) must equal it.
// EINVAL for another type or one without descriptor and for public bytes
// of another key, ENOMEM, EAGAIN when generation fails.
[[nodiscard]] pkey* pkey_raw_create(uint32_t type, const uint8_t* private_key,
                                    const uint8_t* public_key,
                                    const pkey_raw_generate_args* gen) noexcept;

// pkey_raw_public_create: a public raw handle of type 5, 7, 8 or 9 holding a
// copy of the public bytes; with check the descriptor's public check must
// pass (EINVAL). EINVAL for another type, ENOMEM.
[[nodiscard]] pkey* pkey_raw_public_create(uint32_t type, const uint8_t* public_key,
                                           bool check) noexcept;

// pkey_raw_derive: a new byte_buffer (released with buf_free) with the
// shared secret of the private agreement handle own and the peer's handle
// (private or public) of the same type; EINVAL for other types, a type
// mismatch or an all-zero secret (a small-order peer); ENOMEM.
[[nodiscard]] byte_buffer* pkey_raw_derive(const pkey* own, const pkey* peer) noexcept;
