// Key loading: file and memory front ends, PEM or DER, and the mapping of a
// decoded key record to a handle.
#include "crypto/asn1/asn1.h"
#include "crypto/hash/hash.h"
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/fileio.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The hash OID map of RSA-PSS parameters.
struct hash_oid_row {
    uint32_t oid;
    int32_t hash_id;
};
const hash_oid_row hash_oids[] = {
    {OID_ID_MD5, HASH_MD5},
    {OID_ID_RIPEMD160, HASH_RIPEMD160},
    {OID_ID_SHA1, HASH_SHA1},
    {OID_ID_SHA224, HASH_SHA224},
    {OID_ID_SHA256, HASH_SHA256},
    {OID_ID_SHA384, HASH_SHA384},
    {OID_ID_SHA512, HASH_SHA512},
    {OID_ID_SHA3_224, HASH_SHA3_224},
    {OID_ID_SHA3_256, HASH_SHA3_256},
    {OID_ID_SHA3_384, HASH_SHA3_384},
    {OID_ID_SHA3_512, HASH_SHA3_512},
    {OID_ID_TIGER, HASH_TIGER},
    {OID_ID_WHIRLPOOL, HASH_WHIRLPOOL},
    {OID_ID_BLAKE2B160, HASH_BLAKE2B_160},
    {OID_ID_BLAKE2B256, HASH_BLAKE2B_256},
    {OID_ID_BLAKE2B384, HASH_BLAKE2B_384},
    {OID_ID_BLAKE2B512, HASH_BLAKE2B_512},
    {OID_ID_BLAKE2S128, HASH_BLAKE2S_128},
    {OID_ID_BLAKE2S160, HASH_BLAKE2S_160},
    {OID_ID_BLAKE2S224, HASH_BLAKE2S_224},
    {OID_ID_BLAKE2S256, HASH_BLAKE2S_256},
    {OID_ID_RIPEMD160_ALT, HASH_RIPEMD160},  // read only: id-ripemd160 is written
};

// The algorithm id in the record picks the method row, and that row builds the handle. The caller
// wipes and frees rec right after this returns, so the handle must not keep pointers into it.
pkey* private_from_record(const pkcs8_record* rec, bool check) noexcept
{
    const pkey_method* m = pkey_method_of_algorithm(rec->algorithm);
    return m ? m->private_from_record(rec, check) : pkey_fail(EINVAL);
}

}  // namespace

int32_t pkey_hash_id_from_oid(uint32_t oid) noexcept
{
    // An OID id of 0 stands for none (pkey_hash_oid_from_id returns it for an unknown hash), so 0
    // must give -1 and never match a row.
    for (const hash_oid_row& r : hash_oids)
        if (oid != 0 && r.oid == oid)
            return r.hash_id;
    return -1;
}

// Row order matters: HASH_RIPEMD160 has two rows, and the search stops at OID_ID_RIPEMD160. Moving
// the alternative row above it would change the OID that gets written.
uint32_t pkey_hash_oid_from_id(int32_t hash) noexcept
{
    // The first row of an id is the one written.
    for (const hash_oid_row& r : hash_oids)
        if (r.hash_id == hash)
            return r.oid;
    return 0;
}

namespace {

// Not inlined: its frames lie below the entry's, which clears them (the
// memory and file loaders decode with it under their own clear).
[[gnu::noinline]] pkey* private_decode_body(const uint8_t* der, uint32_t length, bool check,
                                            asn1_log_fn log, void* user) noexcept
{
    // On the heap, so that its release can be watched: it is wiped first.
    auto* rec = static_cast<pkcs8_record*>(calloc(1, sizeof(pkcs8_record)));
    if (!rec)
        return pkey_fail(ENOMEM);
    pkey* key;
    // The completeness test is only meaningful on a record the decoder has filled, and || keeps
    // that order. Either failure ends as EINVAL.
    if (!asn1_private_key_decode_any_cb(rec, der, length, log, user) || !pkcs8_is_complete(rec))
        key = pkey_fail(EINVAL);
    else
        key = private_from_record(rec, check);
    // The wipe must precede free, since the block cannot be touched afterwards, and it runs on
    // failure too because a half-decoded record may already hold key bytes. errno is kept across
    // both calls so that the caller sees the decoding error.
    int saved = errno;
    mem_wipe(rec, sizeof *rec);
    free(rec);
    errno = saved;
    return key;
}

}  // namespace

pkey* pkey_private_decode_der(const uint8_t* der, uint32_t length, bool check, asn1_log_fn log,
                              void* user) noexcept
{
    pkey* key = private_decode_body(der, length, check, log, user);
    // On failure key is null and pkey_private_stack_of returns the largest depth of the method
    // rows, so the clear also covers a decode whose method is not known here.
    pkey_clear_below(pkey_private_stack_of(key));
    return key;
}

pkey* pkey_public_decode_der(const uint8_t* der, uint32_t length, bool check, asn1_log_fn log,
                             void* user) noexcept
{
    spki_record rec;
    errno = 0;
    if (!asn1_public_key_decode_any_cb(&rec, der, length, log, user))
        return pkey_fail(EINVAL);
    if (!x509_spki_is_complete(&rec))
        return pkey_fail(EINVAL);
    const pkey_method* m = pkey_method_of_algorithm(rec.algorithm);
    return m ? m->public_from_record(&rec, check) : pkey_fail(EINVAL);
}

// Reads the file, then tries to decode PEM inside the same buffer. The result is the length of the
// DER bytes now at the start of buffer, or -1 with errno; *read is the count of file bytes stored,
// which a caller that wipes needs because it can exceed the result.
int64_t pkey_read_file(uint8_t* buffer, const char* path, uint32_t cap, uint32_t* read) noexcept
{
    *read = 0;
    int fd = fd_open(path, FD_RDONLY | FD_BINARY | FD_NOINHERIT, 0);
    if (fd < 0)
        return -1;
    int64_t result = -1;
    ssize_t n = fd_read_all(fd, buffer, cap);
    if (n > 0)
        *read = static_cast<uint32_t>(n);
    if (n < 0) {
        // the read's errno stands
    } else if (n == 0) {
        errno = PKEY_EEMPTY;
    } else {
        uint8_t extra;
        // A full buffer alone does not prove the file too long, so one more byte is tried. With
        // cap 16384, a file of 16384 bytes reads 0 more and passes; one of 16385 reads 1 more and
        // fails with ENOMEM.
        if (static_cast<uint32_t>(n) == cap && fd_read_all(fd, &extra, 1) != 0) {
            errno = ENOMEM;  // longer than the cap
        } else {
            size_t length = static_cast<size_t>(n);
            // EINVAL from the PEM decoder means the content is not PEM, so the bytes are taken as
            // DER and all n count. With another errno the result stays -1.
            if (pem_decode_in_place(buffer, &length))
                result = static_cast<int64_t>(length);
            else if (errno == EINVAL)
                result = n;
        }
    }
    // fd_close may change errno, and the reason for a -1 result must survive it.
    int saved = errno;
    fd_close(fd);
    errno = saved;
    return result;
}

pkey* pkey_load_file_into(uint8_t* buffer, const char* path, uint32_t cap, bool check,
                          pkey_decoder_fn* decoder, asn1_log_fn log, void* user,
                          bool wipe) noexcept
{
    uint32_t read = 0;
    int64_t length = pkey_read_file(buffer, path, cap, &read);
    pkey* key = length >= 0 ? decoder(buffer, static_cast<uint32_t>(length), check, log, user)
                            : nullptr;
    int saved = errno;
    // The wipe covers read, not length: a 1700-byte PEM file that decodes to 1200 bytes leaves 500
    // bytes of its text behind the DER, and those encode key material too.
    if (wipe)
        mem_wipe(buffer, read);
    errno = saved;
    return key;
}

pkey* pkey_load_file(const char* path, uint32_t cap, bool check, pkey_decoder_fn* decoder,
                     asn1_log_fn log, void* user, bool wipe) noexcept
{
    // The key bytes stay on the stack, never on the heap.
    uint8_t buffer[PKEY_PRIVATE_FILE_CAP];
    // A cap above the buffer size would let the read run past its end. A smaller one, such as the
    // public loaders pass, just uses less of the buffer.
    if (cap > sizeof buffer)
        return pkey_fail(EINVAL);
    return pkey_load_file_into(buffer, path, cap, check, decoder, log, user, wipe);
}

pkey* pkey_private_from_file(const char* path, bool check) noexcept
{
    return pkey_private_from_file_log(path, check, nullptr, nullptr);
}

pkey* pkey_private_from_file_log(const char* path, bool check, asn1_log_fn log,
                                 void* user) noexcept
{
    // private_decode_body is passed rather than pkey_private_decode_der so that the stack is
    // cleared once, here, over the file buffer and the decoder together.
    pkey* key = pkey_load_file(path, PKEY_PRIVATE_FILE_CAP, check, private_decode_body, log,
                               user, true);
    // The file's bytes lay in pkey_load_file's frame, above the decoder's.
    pkey_clear_below(PKEY_PRIVATE_FILE_CAP + pkey_private_stack_of(key));
    return key;
}

pkey* pkey_public_from_file(const char* path, bool check) noexcept
{
    return pkey_load_file(path, PKEY_PUBLIC_FILE_CAP, check, pkey_public_decode_der, nullptr,
                          nullptr, false);
}

pkey* pkey_public_from_file_log(const char* path, bool check, asn1_log_fn log,
                                void* user) noexcept
{
    return pkey_load_file(path, PKEY_PUBLIC_FILE_CAP, check, pkey_public_decode_der, log, user,
                          false);
}

namespace {

// The PEM and the DER route share one decoder. With secret set, the decoded PEM body is released
// through buf_free instead of free; data itself belongs to the caller and is not wiped.
[[gnu::noinline]] pkey* load_memory(const void* data, uint32_t length, bool check, asn1_log_fn log, void* user,
                  pkey_decoder_fn* decoder, bool secret) noexcept
{
    byte_buffer* body = pem_decode(static_cast<const char*>(data), length);
    if (!body) {
        if (errno != EINVAL)
            return nullptr;  // a PEM block without memory for its body: not retried as DER
        return decoder(static_cast<const uint8_t*>(data), length, check, log, user);
    }
    pkey* key = decoder(body->data, body->length, check, log, user);
    int saved = errno;
    if (secret)
        buf_free(body);
    else
        free(body);
    errno = saved;
    return key;
}

}  // namespace

pkey* pkey_private_from_memory(const void* data, uint32_t length, bool check) noexcept
{
    return pkey_private_from_memory_log(data, length, check, nullptr, nullptr);
}

pkey* pkey_private_from_memory_log(const void* data, uint32_t length, bool check,
                                   asn1_log_fn log, void* user) noexcept
{
    pkey* key = load_memory(data, length, check, log, user, private_decode_body, true);
    pkey_clear_below(pkey_private_stack_of(key));
    return key;
}

pkey* pkey_public_from_memory(const void* data, uint32_t length, bool check) noexcept
{
    return load_memory(data, length, check, nullptr, nullptr, pkey_public_decode_der, false);
}

pkey* pkey_public_from_memory_log(const void* data, uint32_t length, bool check,
                                  asn1_log_fn log, void* user) noexcept
{
    return load_memory(data, length, check, log, user, pkey_public_decode_der, false);
}
