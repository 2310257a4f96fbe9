// Internals of the key layer that every family needs: the handle layouts,
// the hash-id rule, and the encoder and loader helpers. Each family keeps
// its own in its folder's internal.h.
#pragma once

#include "crypto/asn1/asn1.h"
#include "crypto/hash/hash.h"
#include "crypto/mp/mp.h"
#include "crypto/pkey/pkey.h"
#include "crypto/runtime/buffer.h"

#include <cstddef>
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>

// ---------------------------------------------------------------------------
// Handles. Every shape starts with the public header; the algorithm object
// (or the key bytes) follows the header room in the same heap block.
// ---------------------------------------------------------------------------

struct pkey_method;

struct pkey {
    uint32_t type;
    uint32_t reference_count;  // plain counter: handles are not shared between threads
    void* object;
    // 1: a private handle (the whole header, with its secret region). The
    // entry points that read private parts refuse any other with EINVAL.
    uint32_t is_private;
    const pkey_method* method;  // the type's row; null for a type without one
};

// Private handles of types 1-4, and every RSA-PSS handle (public RSA-PSS
// handles leave secret and secret_length unset).
struct pkey_full {
    pkey head;
    void* secret;
    uint32_t secret_length;
    pss_params pss;
};

// ---------------------------------------------------------------------------
// Method rows: one constant record per key type, in the type's folder. An
// entry is null where the type cannot do the operation; the entry points
// then fail with EINVAL. A new key type is a folder with its row, and one
// line in the list of rows (methods.cpp).
// ---------------------------------------------------------------------------

struct pkcs8_record;
struct spki_record;
struct pkey_params;
union x509_signature_params;

// The signatures a certificate can ask for with a hash.
enum pkey_sigalg_column : uint32_t {
    PKEY_SIGALG_RSA = 0,
    PKEY_SIGALG_DSA = 1,
    PKEY_SIGALG_ECDSA = 2,
    PKEY_SIGALG_ECDSA_PLAIN = 3,
};
// pkey_cert_sigalg: the signature-algorithm OID id a certificate signed with
// hash in a column's signature is written with (the signature-algorithm map of
// operations.cpp read backwards), 0 for none.
uint32_t pkey_cert_sigalg(int32_t hash, uint32_t column) noexcept;

// Output modes of the private encoders.
enum pkey_output_mode : int { PKEY_OUTPUT_DER = 0, PKEY_OUTPUT_PEM = 1 };

// The domain-parameter operations of a type that has them. dh_private_bits
// and release may be null (0 bits, nothing to free but the block).
struct pkey_params_ops {
    pkey_params* (*decode)(const uint8_t* der, uint32_t length, bool check) noexcept;
    pkey_params* (*create)(const void* args) noexcept;
    pkey_params* (*of_key)(const pkey* key) noexcept;
    uint32_t (*bits)(const pkey_params* p) noexcept;
    bool (*check)(const pkey_params* p) noexcept;
    bool (*equal)(const pkey_params* a, const pkey_params* b) noexcept;
    byte_buffer* (*to_der)(const pkey_params* p) noexcept;
    char* (*to_pem)(const pkey_params* p, size_t* length) noexcept;
    uint32_t (*dh_private_bits)(const pkey_params* p) noexcept;
    void (*release)(pkey_params* p) noexcept;
};

// pkey_params_new: a zeroed parameters block of the kind (released with
// pkey_params_free); null with ENOMEM.
[[nodiscard]] pkey_params* pkey_params_new(uint32_t kind) noexcept;

struct pkey_method {
    uint32_t type;
    uint32_t algorithms[2];  // key-algorithm OID ids of its records (0: unused)
    // Loading: a handle from a decoded PKCS #8 or SubjectPublicKeyInfo record.
    pkey* (*private_from_record)(const pkcs8_record* rec, bool check) noexcept;
    pkey* (*public_from_record)(const spki_record* rec, bool check) noexcept;
    // Encoding: fill a record (pointing into scratch, *used bytes of it);
    // the traditional form of the filled record (null: the type has none).
    bool (*private_fill)(pkcs8_record* rec, const pkey* key, uint8_t* scratch,
                         uint32_t* used) noexcept;
    bool (*public_fill)(spki_record* rec, const pkey* key, uint8_t* scratch,
                        uint32_t* used) noexcept;
    void* (*traditional_output)(int mode, const pkcs8_record* rec, uint32_t* out_length) noexcept;
    // Signatures (hash already checked against the registry rule and
    // no_hash below); the optional values of the flags in ap.
    byte_buffer* (*sign)(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                         uint32_t flags, va_list ap) noexcept;
    bool (*verify)(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                   const void* signature, uint32_t signature_length, uint32_t flags,
                   va_list ap) noexcept;
    // Key agreement of a private own with a peer of the same type.
    byte_buffer* (*derive)(const pkey* own, const pkey* peer, uint32_t flags) noexcept;
    // Generation: from the caller's parameters record, like a key, or on
    // domain parameters.
    pkey* (*generate)(uint32_t type, const void* parameters, const byte_span* parts,
                      uint32_t count) noexcept;
    pkey* (*generate_like)(const pkey* key, const byte_span* parts, uint32_t count) noexcept;
    pkey* (*generate_from_params)(const pkey_params* params, const byte_span* parts,
                                  uint32_t count) noexcept;
    pkey* (*public_from_private)(const pkey* key) noexcept;
    // Comparison: the public parts; an all-ones mask when the private
    // parts are equal (constant time, called once the public parts match).
    bool (*public_equal)(const pkey* a, const pkey* b) noexcept;
    mp_limb (*private_mask)(const pkey* a, const pkey* b) noexcept;
    bool (*private_check)(const pkey* key) noexcept;
    bool (*public_check)(const pkey* key) noexcept;
    uint32_t (*bits)(const pkey* key) noexcept;
    uint32_t (*usage)(const pkey* key) noexcept;
    // The signature algorithm of certificates signed by the key with hash
    // (plain: the ecdsa-plain form) into *alg, left 0 for none, and its
    // parameters (zeroed by the caller).
    void (*cert_algorithm)(const pkey* key, int32_t hash, bool plain, uint32_t* alg,
                           x509_signature_params* params) noexcept;
    const pkey_params_ops* params;  // domain parameters; null for none
    bool no_hash;  // signs with hash id -1 (Ed448: SHAKE256 is part of the scheme)
    // A bound on the stack the type's private operations (signing,
    // agreement, decryption, generation, loading) use below the key layer's
    // entry, which clears that much once a call: the deepest of them
    // measured with GCC 12 (tests/pkey/stack_depth_test.cpp checks it
    // covers each), plus a tenth.
    uint32_t private_stack;
};

// The parameter operations the family rows point to. Each family defines its
// rows and operations as `extern const`, so they link from their own
// definitions; methods.cpp declares and lists the rows.
extern const pkey_params_ops pkey_dsa_params_ops, pkey_dh_params_ops, pkey_ec_params_ops;

// pkey_method_of: the row of a key type, null for a type without one.
// pkey_method_of_algorithm: the row of a key-algorithm OID id, null for none.
const pkey_method* pkey_method_of(uint32_t type) noexcept;
const pkey_method* pkey_method_of_algorithm(uint32_t oid) noexcept;

// pkey_pem_of: runs a PEM writer, passing its length on as 32 bits.
template <typename Record>
void* pkey_pem_of(char* (*writer)(const Record*, size_t*) noexcept, const Record* rec,
                  uint32_t* out_length) noexcept
{
    size_t length = 0;
    char* text = writer(rec, &length);
    if (text && out_length)
        *out_length = static_cast<uint32_t>(length);
    return text;
}

// pkey_move_export: moves export_length bytes of an export block (then
// wiped and freed) into scratch and points the count fields into the copy.
// False with EINVAL when it does not fit, or for a null block (its errno).
[[nodiscard]] bool pkey_move_export(void* block, uint32_t export_length, uint8_t* scratch,
                                    uint32_t* used, der_field* const* fields,
                                    uint32_t count) noexcept;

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
    h->method = pkey_method_of(type);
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
    full->head.method = pkey_method_of(type);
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
inline bool pkey_hash_id_valid(int32_t id) noexcept
{
    return id >= HASH_MD5 && id <= HASH_BLAKE2S_256;
}

// pkey_message_digest: the digest of a message under a registry hash into
// out (HASH_DIGEST_MAX bytes); its size, or 0 with EINVAL for another id.
uint32_t pkey_message_digest(uint8_t* out, int32_t hash, const void* message,
                             uint32_t length) noexcept;

// ---------------------------------------------------------------------------
// Encoders
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// What a private operation leaves behind. Each entry point that uses a
// private key runs its work in a function of its own (not inlined, so its
// frames lie below the entry's) and then calls pkey_clear_below once.
// ---------------------------------------------------------------------------

// pkey_private_stack_of: the private_stack bound of key's row, or the
// largest of every row when key or its row is null (a failed load).
uint32_t pkey_private_stack_of(const pkey* key) noexcept;

// pkey_clear_below: zeroes `bound` bytes of stack under the caller (the
// frames of the work it called) and every vector and mask register the
// host has (vector_registers_wipe). Inline, so the stack is cleared under
// the entry's own frame.
[[gnu::always_inline]] inline void pkey_clear_below(uint32_t bound) noexcept
{
    stack_wipe(bound);
    vector_registers_wipe();
}
