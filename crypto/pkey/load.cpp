// Key loading: file and memory front ends, PEM or DER, and the mapping of a
// decoded key record to a handle.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/raw/internal.h"
#include "crypto/pkey/rsa/internal.h"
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
    {OID_ID_MD5, 7},         {OID_ID_RIPEMD160, 8},    {OID_ID_SHA1, 9},
    {OID_ID_SHA224, 10},     {OID_ID_SHA256, 11},      {OID_ID_SHA384, 12},
    {OID_ID_SHA512, 13},     {OID_ID_SHA3_224, 14},    {OID_ID_SHA3_256, 15},
    {OID_ID_SHA3_384, 16},   {OID_ID_SHA3_512, 17},    {OID_ID_TIGER, 18},
    {OID_ID_WHIRLPOOL, 20},  {OID_ID_BLAKE2B160, 22},  {OID_ID_BLAKE2B256, 25},
    {OID_ID_BLAKE2B384, 27}, {OID_ID_BLAKE2B512, 28},  {OID_ID_BLAKE2S128, 29},
    {OID_ID_BLAKE2S160, 30}, {OID_ID_BLAKE2S224, 32},  {OID_ID_BLAKE2S256, 33},
    {OID_ID_RIPEMD160_ALT, 8},  // read only: id-ripemd160 is written
};

pss_params pss_from_record(const asn1_pss_params& p) noexcept
{
    pss_params out;
    out.hash_id = pkey_hash_id_from_oid(p.hash);
    out.mgf1_hash_id = pkey_hash_id_from_oid(p.mgf1_hash);
    out.salt_length = p.salt_length;
    out.trailer = p.trailer;
    out.restricted = p.restricted;
    return out;
}

const raw_key_descriptor* raw_descriptor_of_oid(uint32_t oid, uint32_t* type) noexcept
{
    switch (oid) {
    case OID_ID_ED25519:
        *type = PKEY_ED25519;
        break;
    case OID_ID_ED448:
        *type = PKEY_ED448;
        break;
    case OID_ID_X25519:
        *type = PKEY_X25519;
        break;
    case OID_ID_X448:
        *type = PKEY_X448;
        break;
    default:
        return nullptr;
    }
    return pkey_raw_descriptor(*type);
}

// The pair is checked with or without check: a key whose public part is
// another key's would sign under one key and show the other.
pkey* raw_private(const pkcs8_record* rec) noexcept
{
    uint32_t type = 0;
    const raw_key_descriptor* d = raw_descriptor_of_oid(rec->algorithm, &type);
    const pkcs8_raw_key& raw = rec->key.raw;
    const bool has_public = raw.public_key.tag != 0;
    if (raw.private_key.length != d->private_len ||
        (has_public && raw.public_key.length != d->public_len))
        return pkey_fail(EINVAL);
    return pkey_raw_create(type, raw.private_key.data,
                           has_public ? raw.public_key.data : nullptr, nullptr);
}

pkey* rsa_private(const pkcs8_record* rec, bool check) noexcept
{
    const asn1_rsa_private_key& k = rec->key.rsa;
    rsa_private_components c{};
    c.n = k.n.data;
    c.n_length = k.n.length;
    c.e = k.e.data;
    c.e_length = k.e.length;
    c.d = k.d.data;
    c.d_length = k.d.length;
    const der_field* primes[2][3] = {{&k.p, &k.dp, nullptr}, {&k.q, &k.dq, &k.qinv}};
    for (int i = 0; i < 2; i++) {
        c.prime[i] = primes[i][0]->data;
        c.prime_length[i] = primes[i][0]->length;
        c.exponent[i] = primes[i][1]->data;
        c.exponent_length[i] = primes[i][1]->length;
        if (primes[i][2]) {
            c.coefficient[i] = primes[i][2]->data;
            c.coefficient_length[i] = primes[i][2]->length;
        }
    }
    uint32_t others = k.version == 1 ? k.other_count : 0;
    for (uint32_t i = 0; i < others; i++) {
        c.prime[2 + i] = k.other[i].r.data;
        c.prime_length[2 + i] = k.other[i].r.length;
        c.exponent[2 + i] = k.other[i].d.data;
        c.exponent_length[2 + i] = k.other[i].d.length;
        c.coefficient[2 + i] = k.other[i].t.data;
        c.coefficient_length[2 + i] = k.other[i].t.length;
    }
    c.prime_count = static_cast<uint8_t>(2 + others);
    rsa_key* key = rsa_private_from_bytes(&c, check, PKEY_FULL_ROOM);
    mem_wipe(&c, sizeof c);
    if (rec->algorithm == OID_ID_RSASSA_PSS) {
        pss_params pss = pss_from_record(rec->pss);
        return pkey_rsa_private_wrap(key, &pss, check);
    }
    return pkey_rsa_private_wrap(key, nullptr, check);
}

// The curve of an EC key: an OID of the registry that names no curve
// (rsaEncryption as the parameters) makes a key of an unknown form, EINVAL
// like any other, never the curve registry's own errno.
const oid_entry* key_curve(uint32_t id) noexcept
{
    return ec_curve_by_id(id) ? oid_entry_by_id(id) : nullptr;
}

pkey* ec_private(const pkcs8_record* rec, bool check) noexcept
{
    const asn1_ec_private_key& k = rec->key.ec;
    const oid_entry* curve = key_curve(k.curve);
    if (!curve)
        return pkey_fail(EINVAL);
    ec_private_components c{curve->contents, nullptr, curve->length, 0, k.private_key.data,
                            k.private_key.length};
    if (k.public_key.tag != 0) {
        c.point = k.public_key.data;
        c.point_length = k.public_key.length;
    }
    return pkey_ec_private_wrap(ec_private_from_bytes(&c, check, PKEY_FULL_ROOM));
}

pkey* ec_public(const spki_record* rec, bool check) noexcept
{
    const oid_entry* curve = key_curve(rec->key.ec.curve);
    if (!curve)
        return pkey_fail(EINVAL);
    const der_field& point = rec->key.ec.point;
    ec_public_components c{curve->contents, point.length ? point.data : nullptr, curve->length,
                           point.length};
    return pkey_ec_public_wrap(ec_public_from_bytes(&c, check, PKEY_PUBLIC_ROOM));
}

pkey* private_from_record(const pkcs8_record* rec, bool check) noexcept
{
    switch (rec->algorithm) {
    case OID_ID_ED25519:
    case OID_ID_ED448:
    case OID_ID_X25519:
    case OID_ID_X448:
        return raw_private(rec);
    case OID_RSA_ENCRYPTION:
    case OID_ID_RSASSA_PSS:
        return rsa_private(rec, check);
    case OID_ID_EC_PUBLIC_KEY:
        return ec_private(rec, check);
    case OID_DHPUBLICNUMBER:
    case OID_DH_KEY_AGREEMENT:
        return pkey_dh_private_from_record(rec, check);
    case OID_ID_DSA:
        return pkey_dsa_private_from_record(rec, check);
    default:
        return pkey_fail(EINVAL);
    }
}

pkey* raw_public(const spki_record* rec, bool check) noexcept
{
    uint32_t type = 0;
    const raw_key_descriptor* d = raw_descriptor_of_oid(rec->algorithm, &type);
    const der_field& key = rec->key.raw.key;
    if (d && key.length != d->public_len)
        return pkey_fail(EINVAL);
    return pkey_raw_public_create(type, key.data, check);
}

pkey* rsa_public(const spki_record* rec, bool check) noexcept
{
    const spki_rsa_key& k = rec->key.rsa;
    rsa_public_components c{k.key.n.data, k.key.e.data, k.key.n.length, k.key.e.length};
    if (rec->algorithm == OID_RSA_ENCRYPTION)
        return pkey_rsa_public_wrap(rsa_public_from_bytes(&c, check, PKEY_PUBLIC_ROOM), nullptr);
    const pss_params pss = pss_from_record(k.pss);
    const rsa_pss_public_components pc{c.n,         c.e,         c.n_length,
                                       c.e_length,  pss.hash_id, pss.mgf1_hash_id,
                                       pss.salt_length, pss.trailer, pss.restricted};
    return pkey_rsa_pss_public_from_components(&pc, check);
}

}  // namespace

int32_t pkey_hash_id_from_oid(uint32_t oid) noexcept
{
    for (const hash_oid_row& r : hash_oids)
        if (oid != 0 && r.oid == oid)
            return r.hash_id;
    return -1;
}

uint32_t pkey_hash_oid_from_id(int32_t hash) noexcept
{
    // The first row of an id is the one written.
    for (const hash_oid_row& r : hash_oids)
        if (r.hash_id == hash)
            return r.oid;
    return 0;
}

pkey* pkey_private_decode_der(const uint8_t* der, uint32_t length, bool check, asn1_log_fn log,
                              void* user) noexcept
{
    // On the heap, so that its release can be watched: it is wiped first.
    auto* rec = static_cast<pkcs8_record*>(calloc(1, sizeof(pkcs8_record)));
    if (!rec)
        return pkey_fail(ENOMEM);
    pkey* key;
    if (!asn1_private_key_decode_any_cb(rec, der, length, log, user) || !pkcs8_is_complete(rec))
        key = pkey_fail(EINVAL);
    else
        key = private_from_record(rec, check);
    int saved = errno;
    mem_wipe(rec, sizeof *rec);
    free(rec);
    errno = saved;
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
    switch (rec.algorithm) {
    case OID_ID_ED25519:
    case OID_ID_ED448:
    case OID_ID_X25519:
    case OID_ID_X448:
        return raw_public(&rec, check);
    case OID_RSA_ENCRYPTION:
    case OID_ID_RSASSA_PSS:
        return rsa_public(&rec, check);
    case OID_ID_EC_PUBLIC_KEY:
        return ec_public(&rec, check);
    case OID_DHPUBLICNUMBER:
    case OID_DH_KEY_AGREEMENT:
        return pkey_dh_public_from_record(&rec, check);
    case OID_ID_DSA:
        return pkey_dsa_public_from_record(&rec, check);
    default:
        return pkey_fail(EINVAL);
    }
}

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
        if (static_cast<uint32_t>(n) == cap && fd_read_all(fd, &extra, 1) != 0) {
            errno = ENOMEM;  // longer than the cap
        } else {
            size_t length = static_cast<size_t>(n);
            if (pem_decode_in_place(buffer, &length))
                result = static_cast<int64_t>(length);
            else if (errno == EINVAL)
                result = n;
        }
    }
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
    if (cap > sizeof buffer)
        return pkey_fail(EINVAL);
    return pkey_load_file_into(buffer, path, cap, check, decoder, log, user, wipe);
}

pkey* pkey_private_from_file(const char* path, bool check) noexcept
{
    return pkey_load_file(path, PKEY_PRIVATE_FILE_CAP, check, pkey_private_decode_der, nullptr,
                          nullptr, true);
}

pkey* pkey_private_from_file_log(const char* path, bool check, asn1_log_fn log,
                                 void* user) noexcept
{
    return pkey_load_file(path, PKEY_PRIVATE_FILE_CAP, check, pkey_private_decode_der, log, user,
                          true);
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

pkey* load_memory(const void* data, uint32_t length, bool check, asn1_log_fn log, void* user,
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
    return load_memory(data, length, check, nullptr, nullptr, pkey_private_decode_der, true);
}

pkey* pkey_private_from_memory_log(const void* data, uint32_t length, bool check,
                                   asn1_log_fn log, void* user) noexcept
{
    return load_memory(data, length, check, log, user, pkey_private_decode_der, true);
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
