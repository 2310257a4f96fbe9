// Internals of the key layer that every family needs: the handle layouts,
// the hash-id rule, and the encoder and loader helpers. Each family keeps
// its own in its folder's internal.h.
#pragma once

#include "crypto/hash/hash.h"
#include "crypto/pkey/pkey.h"
#include "crypto/runtime/buffer.h"

#include <cstddef>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

// ---------------------------------------------------------------------------
// Handles. Every shape starts with the public header; the algorithm object
// (or the key bytes) follows the header room in the same heap block.
// ---------------------------------------------------------------------------

struct pkey {
    uint32_t type;
    uint32_t reference_count;  // plain counter: handles are not shared between threads
    void* object;
    // 1: a private handle (the whole header, with its secret region). The
    // entry points that read private parts refuse any other with EINVAL.
    uint32_t is_private;
};

// Private handles of types 1-4, and every RSA-PSS handle (public RSA-PSS
// handles leave secret and secret_length unset).
struct pkey_full {
    pkey head;
    void* secret;
    uint32_t secret_length;
    pss_params pss;
};

// pkey_fail: errno = err and a null result, for the functions that return
// a pointer.
template <typename T = pkey>
T* pkey_fail(int err) noexcept
{
    errno = err;
    return nullptr;
}

constexpr uint32_t pkey_round_room(size_t n) noexcept
{
    return static_cast<uint32_t>((n + alignof(std::max_align_t) - 1) /
                                 alignof(std::max_align_t) * alignof(std::max_align_t));
}
// Room in front of the object: the public header, or the whole header.
constexpr uint32_t PKEY_PUBLIC_ROOM = pkey_round_room(sizeof(pkey));
constexpr uint32_t PKEY_FULL_ROOM = pkey_round_room(sizeof(pkey_full));

inline pkey_full* pkey_full_of(pkey* key) noexcept { return reinterpret_cast<pkey_full*>(key); }
inline const pkey_full* pkey_full_of(const pkey* key) noexcept
{
    return reinterpret_cast<const pkey_full*>(key);
}
// pkey_from_object: the handle in front of an object built with `room`.
inline pkey* pkey_from_object(void* object, uint32_t room) noexcept
{
    return reinterpret_cast<pkey*>(static_cast<uint8_t*>(object) - room);
}

// pkey_public_handle: sets up the public header in front of an object built
// with PKEY_PUBLIC_ROOM (one reference). pkey_full_handle: the whole header
// in front of one built with PKEY_FULL_ROOM, with its secret region.
inline pkey* pkey_public_handle(void* object, uint32_t type) noexcept
{
    pkey* h = pkey_from_object(object, PKEY_PUBLIC_ROOM);
    h->type = type;
    h->reference_count = 1;
    h->object = object;
    h->is_private = 0;
    return h;
}
inline pkey_full* pkey_full_handle(void* object, uint32_t type, void* secret,
                                   uint32_t secret_length) noexcept
{
    pkey_full* full = pkey_full_of(pkey_from_object(object, PKEY_FULL_ROOM));
    full->head.type = type;
    full->head.reference_count = 1;
    full->head.object = object;
    full->head.is_private = secret != nullptr;
    full->secret = secret;
    full->secret_length = secret_length;
    return full;
}

// pkey_record_free: frees the block of a key record that lives
// `header_room` bytes into it, a private one wiped over its `size` bytes
// first. Null is ignored.
template <typename Key>
void pkey_record_free(Key* key, uint32_t header_room, bool is_private) noexcept
{
    if (!key)
        return;
    if (is_private)
        mem_wipe(key, key->size);
    free(reinterpret_cast<uint8_t*>(key) - header_room);
}

// pkey_hash_id_valid: a registry hash with a digest and MGF1 (ids 7..33).
inline bool pkey_hash_id_valid(int32_t id) noexcept { return id >= 7 && id <= 33; }

// pkey_message_digest: the digest of a message under a registry hash into
// out (HASH_DIGEST_MAX bytes); its size, or 0 with EINVAL for another id.
uint32_t pkey_message_digest(uint8_t* out, int32_t hash, const void* message,
                             uint32_t length) noexcept;

// ---------------------------------------------------------------------------
// Encoders
// ---------------------------------------------------------------------------

struct spki_record;
// Scratch bytes that hold the exported components of the largest key (an
// RSA key of 2048-byte modulus with ten primes; DSA, DH and EC need less).
constexpr uint32_t PKEY_EXPORT_SCRATCH = 6 * 2048 + 128;
// pkey_to_spki: fills rec from the handle's public part, pointing into
// scratch (PKEY_EXPORT_SCRATCH bytes); *used gets the bytes written there.
// False with EINVAL for a type without a public structure, ENOMEM.
[[nodiscard]] bool pkey_to_spki(spki_record* rec, const pkey* key, uint8_t* scratch,
                                uint32_t* used) noexcept;
// pkey_private_output_traditional: the body of the traditional encoders:
// mode 0 a DER byte_buffer*, 1 PEM text (length through out_length when not
// null). EINVAL for types other than RSA, DSA and EC.
[[nodiscard]] void* pkey_private_output_traditional(int mode, const pkey* key,
                                                    uint32_t* out_length) noexcept;

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

typedef pkey* pkey_decoder_fn(const uint8_t* der, uint32_t length, bool check, asn1_log_fn log,
                              void* user) noexcept;
// pkey_load_file: the common file reader: at most cap bytes into a stack
// buffer, PEM decoded in place, else DER; wiped when wipe is set.
[[nodiscard]] pkey* pkey_load_file(const char* path, uint32_t cap, bool check,
                                   pkey_decoder_fn* decoder, asn1_log_fn log, void* user,
                                   bool wipe) noexcept;
// pkey_load_file_into: the same reading into the caller's buffer of cap
// bytes (tests look at it afterwards).
[[nodiscard]] pkey* pkey_load_file_into(uint8_t* buffer, const char* path, uint32_t cap,
                                        bool check, pkey_decoder_fn* decoder, asn1_log_fn log,
                                        void* user, bool wipe) noexcept;
// pkey_read_file: reads at most cap bytes of path into buffer and removes
// PEM armour in place; the DER length, or -1 with errno (the open's or the
// read's, PKEY_EEMPTY for an empty file, ENOMEM for one longer than cap, the
// PEM reader's for a PEM failure other than "not PEM"). *read gets the
// bytes read, for the caller's wipe.
[[nodiscard]] int64_t pkey_read_file(uint8_t* buffer, const char* path, uint32_t cap,
                                     uint32_t* read) noexcept;
constexpr uint32_t PKEY_PRIVATE_FILE_CAP = 16384;
constexpr uint32_t PKEY_PARAMS_FILE_CAP = 16384;
constexpr uint32_t PKEY_PUBLIC_FILE_CAP = 8192;
