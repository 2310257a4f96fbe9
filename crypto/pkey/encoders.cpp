// Key encoders: the traditional private forms, PKCS #8 and
// SubjectPublicKeyInfo, DER or PEM. Each type's exported components are
// written into a stack scratch area that the records point into; the part
// used is wiped after every encoding.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/raw/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Fills a private record (PKCS #8, whose union also holds the traditional
// structures) or a public record from the handle; *used gets the scratch
// bytes written. False with errno.
using private_fill_fn = bool(pkcs8_record* rec, const pkey* key, uint8_t* scratch,
                             uint32_t* used) noexcept;
using public_fill_fn = bool(spki_record* rec, const pkey* key, uint8_t* scratch,
                            uint32_t* used) noexcept;

constexpr der_field field(const uint8_t* data, uint32_t length, uint8_t tag) noexcept
{
    return der_field{data, length, tag};
}
der_field integer(const uint8_t* data, uint32_t length) noexcept
{
    return field(data, length, 0x02);
}

bool fail(int err) noexcept
{
    errno = err;
    return false;
}

const rsa_key* rsa_of(const pkey* key) noexcept
{
    return static_cast<const rsa_key*>(key->object);
}

asn1_pss_params pss_record(const pss_params& pss) noexcept
{
    return asn1_pss_params{pkey_hash_oid_from_id(pss.hash_id),
                           pkey_hash_oid_from_id(pss.mgf1_hash_id), pss.salt_length, pss.trailer,
                           pss.restricted};
}

bool rsa_private_fill(pkcs8_record* rec, const pkey* key, uint8_t* scratch,
                      uint32_t* used) noexcept
{
    const rsa_key* rsa = rsa_of(key);
    const uint32_t size = rsa_private_export_size(rsa);
    if (size > PKEY_EXPORT_SCRATCH)
        return fail(EINVAL);
    rsa_private_components c;
    rsa_private_export(&c, scratch, rsa);
    *used = size;
    asn1_rsa_private_key& k = rec->key.rsa;
    k.n = integer(c.n, c.n_length);
    k.e = integer(c.e, c.e_length);
    k.d = integer(c.d, c.d_length);
    k.p = integer(c.prime[0], c.prime_length[0]);
    k.q = integer(c.prime[1], c.prime_length[1]);
    k.dp = integer(c.exponent[0], c.exponent_length[0]);
    k.dq = integer(c.exponent[1], c.exponent_length[1]);
    k.qinv = integer(c.coefficient[1], c.coefficient_length[1]);
    const uint32_t others = c.prime_count - 2u;
    for (uint32_t i = 0; i < others; i++) {
        k.other[i].r = integer(c.prime[2 + i], c.prime_length[2 + i]);
        k.other[i].d = integer(c.exponent[2 + i], c.exponent_length[2 + i]);
        k.other[i].t = integer(c.coefficient[2 + i], c.coefficient_length[2 + i]);
    }
    k.other_count = static_cast<uint8_t>(others);
    k.version = others ? 1 : 0;
    mem_wipe(&c, sizeof c);
    rec->version = 0;
    if (key->type == PKEY_RSA_PSS) {
        rec->algorithm = OID_ID_RSASSA_PSS;
        rec->pss = pss_record(pkey_full_of(key)->pss);
    } else {
        rec->algorithm = OID_RSA_ENCRYPTION;
    }
    return true;
}

bool rsa_public_fill(spki_record* rec, const pkey* key, uint8_t* scratch, uint32_t* used) noexcept
{
    const rsa_key* rsa = rsa_of(key);
    rsa_public_components c;
    rsa_public_export(&c, scratch, rsa);
    *used = rsa_public_export_size(rsa);
    rec->key.rsa.key.n = integer(c.n, c.n_length);
    rec->key.rsa.key.e = integer(c.e, c.e_length);
    if (key->type == PKEY_RSA_PSS) {
        rec->algorithm = OID_ID_RSASSA_PSS;
        rec->key.rsa.pss = pss_record(pkey_full_of(key)->pss);
    } else {
        rec->algorithm = OID_RSA_ENCRYPTION;
    }
    return true;
}

bool ec_private_fill(pkcs8_record* rec, const pkey* key, uint8_t* scratch,
                     uint32_t* used) noexcept
{
    const auto* ec = static_cast<const ec_private_key*>(key->object);
    ec_private_components c;
    *used = ec_private_export_size(ec, 1);
    ec_private_export(&c, scratch, ec, 1);
    rec->version = 0;
    rec->algorithm = OID_ID_EC_PUBLIC_KEY;
    rec->key.ec.curve = ec->curve->id;
    rec->key.ec.private_key = field(c.scalar, c.scalar_length, 0x04);
    rec->key.ec.public_key = field(c.point, c.point_length, 0x04);
    return true;
}

bool ec_public_fill(spki_record* rec, const pkey* key, uint8_t* scratch, uint32_t* used) noexcept
{
    const auto* ec = static_cast<const ec_public_key*>(key->object);
    ec_public_components c;
    *used = ec_public_export_size(ec, 1);
    ec_public_export(&c, scratch, ec, 1);
    rec->algorithm = OID_ID_EC_PUBLIC_KEY;
    rec->key.ec.curve = ec->curve->id;
    rec->key.ec.point = field(c.point, c.point_length, 0x04);
    return true;
}

oid_id raw_oid(uint32_t type) noexcept
{
    switch (type) {
    case PKEY_ED25519:
        return OID_ID_ED25519;
    case PKEY_ED448:
        return OID_ID_ED448;
    case PKEY_X25519:
        return OID_ID_X25519;
    default:
        return OID_ID_X448;
    }
}

// Raw keys are written straight from the handle.
bool raw_private_fill(pkcs8_record* rec, const pkey* key, uint8_t*, uint32_t* used) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    if (!d)
        return fail(EINVAL);
    *used = 0;
    rec->version = 1;
    rec->algorithm = raw_oid(key->type);
    rec->key.raw.private_key =
        field(static_cast<const uint8_t*>(pkey_full_of(key)->secret), d->private_len, 0x04);
    rec->key.raw.public_key = field(static_cast<const uint8_t*>(key->object), d->public_len, 0x04);
    return true;
}

bool raw_public_fill(spki_record* rec, const pkey* key, uint8_t*, uint32_t* used) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    if (!d)
        return fail(EINVAL);
    *used = 0;
    rec->algorithm = raw_oid(key->type);
    rec->key.raw.key = field(static_cast<const uint8_t*>(key->object), d->public_len, 0x04);
    return true;
}

// DSA and DH records come with a heap export block: its bytes move into the
// scratch area (wiped there like the others) and the fields follow them.
void rebase(der_field* f, const uint8_t* from, uint32_t length, uint8_t* to) noexcept
{
    if (f->data && f->data >= from && f->data < from + length)
        f->data = to + (f->data - from);
}

// Moves export_length bytes of the block (wiped, then freed) into scratch.
bool move_export(void* block, uint32_t export_length, uint8_t* scratch, uint32_t* used,
                 der_field* const* fields, uint32_t count) noexcept
{
    if (!block)
        return false;
    const bool fits = export_length <= PKEY_EXPORT_SCRATCH;
    if (fits) {
        memcpy(scratch, block, export_length);
        *used = export_length;
        for (uint32_t i = 0; i < count; i++)
            rebase(fields[i], static_cast<const uint8_t*>(block), export_length, scratch);
    }
    mem_wipe(block, export_length);
    free(block);
    return fits || fail(EINVAL);
}

bool dsa_private_fill(pkcs8_record* rec, const pkey* key, uint8_t* scratch,
                      uint32_t* used) noexcept
{
    uint32_t length = 0;
    void* block = pkey_dsa_pkcs8_record(key, rec, &length);
    asn1_dsa_private_key& k = rec->key.dsa;
    der_field* const fields[] = {&k.p, &k.q, &k.g, &k.y, &k.x};
    return move_export(block, length, scratch, used, fields, 5);
}

bool dh_private_fill(pkcs8_record* rec, const pkey* key, uint8_t* scratch,
                     uint32_t* used) noexcept
{
    uint32_t length = 0;
    void* block = pkey_dh_pkcs8_record(key, rec, &length);
    pkcs8_dh_key& k = rec->key.dh;
    der_field* const fields[] = {&k.params.p, &k.params.g, &k.params.q, &k.x, &k.y};
    return move_export(block, length, scratch, used, fields, 5);
}

bool dsa_public_fill(spki_record* rec, const pkey* key, uint8_t* scratch, uint32_t* used) noexcept
{
    void* block = pkey_dsa_spki_record(key, rec);
    const uint32_t length = static_cast<uint32_t>(sizeof(dsa_public_components)) +
                            dsa_public_export_size(static_cast<const dsa_key*>(key->object));
    spki_dsa_key& k = rec->key.dsa;
    der_field* const fields[] = {&k.params.p, &k.params.q, &k.params.g, &k.y};
    return move_export(block, length, scratch, used, fields, 4);
}

bool dh_public_fill(spki_record* rec, const pkey* key, uint8_t* scratch, uint32_t* used) noexcept
{
    void* block = pkey_dh_spki_record(key, rec);
    const uint32_t length = static_cast<uint32_t>(sizeof(dh_public_components)) +
                            dh_public_export_size(static_cast<const dh_key*>(key->object));
    spki_dh_key& k = rec->key.dh;
    der_field* const fields[] = {&k.params.p, &k.params.g, &k.params.q, &k.y};
    return move_export(block, length, scratch, used, fields, 4);
}

// One row per pkey_type.
struct encoder_row {
    private_fill_fn* private_fill;
    public_fill_fn* public_fill;
};
const encoder_row encoder_rows[10] = {
    {nullptr, nullptr},                               // none
    {rsa_private_fill, rsa_public_fill},              // RSA
    {dsa_private_fill, dsa_public_fill},              // DSA
    {dh_private_fill, dh_public_fill},                // DH
    {ec_private_fill, ec_public_fill},                // EC
    {raw_private_fill, raw_public_fill},              // Ed25519
    {rsa_private_fill, rsa_public_fill},              // RSA-PSS
    {raw_private_fill, raw_public_fill},              // Ed448
    {raw_private_fill, raw_public_fill},              // X25519
    {raw_private_fill, raw_public_fill},              // X448
};

const encoder_row* row_of(const pkey* key) noexcept
{
    if (key->type >= 10 || !encoder_rows[key->type].private_fill) {
        errno = EINVAL;
        return nullptr;
    }
    return &encoder_rows[key->type];
}

// The scratch area of one encoding, wiped over the part used whatever the
// outcome.
struct scratch_area {
    uint8_t bytes[PKEY_EXPORT_SCRATCH];
    uint32_t used = 0;
    ~scratch_area() { mem_wipe(bytes, used); }
};

// Output modes of the private encoders.
enum output_mode : int { OUTPUT_DER = 0, OUTPUT_PEM = 1 };

// Runs a PEM writer, passing its length on as 32 bits.
template <typename Record>
void* pem_of(char* (*writer)(const Record*, size_t*) noexcept, const Record* rec,
             uint32_t* out_length) noexcept
{
    size_t length = 0;
    char* text = writer(rec, &length);
    if (text && out_length)
        *out_length = static_cast<uint32_t>(length);
    return text;
}

void* traditional_output(int mode, const pkcs8_record& rec, uint32_t type,
                         uint32_t* out_length) noexcept
{
    switch (type) {
    case PKEY_RSA:
        if (mode == OUTPUT_DER)
            return asn1_rsa_private_key_to_der(&rec.key.rsa);
        return pem_of(asn1_rsa_private_key_to_pem, &rec.key.rsa, out_length);
    case PKEY_DSA:
        if (mode == OUTPUT_DER)
            return asn1_dsa_private_key_to_der(&rec.key.dsa);
        return pem_of(asn1_dsa_private_key_to_pem, &rec.key.dsa, out_length);
    case PKEY_EC:
        if (mode == OUTPUT_DER)
            return asn1_ec_private_key_to_der(&rec.key.ec);
        return pem_of(asn1_ec_private_key_to_pem, &rec.key.ec, out_length);
    default:
        errno = EINVAL;
        return nullptr;
    }
}

void* pkcs8_output(int mode, const pkey* key, uint32_t* out_length) noexcept
{
    const encoder_row* row = row_of(key);
    if (!row)
        return nullptr;
    if (!key->is_private) {
        errno = EINVAL;
        return nullptr;
    }
    scratch_area scratch;
    pkcs8_record rec{};
    void* out = nullptr;
    if (row->private_fill(&rec, key, scratch.bytes, &scratch.used)) {
        out = mode == OUTPUT_DER ? static_cast<void*>(pkcs8_to_der(&rec))
                                 : pem_of(pkcs8_to_pem, &rec, out_length);
    }
    const int saved = errno;
    mem_wipe(&rec, sizeof rec);
    errno = saved;
    return out;
}

void* public_output(int mode, const pkey* key, uint32_t* out_length) noexcept
{
    scratch_area scratch;
    spki_record rec{};
    if (!pkey_to_spki(&rec, key, scratch.bytes, &scratch.used))
        return nullptr;
    if (mode == OUTPUT_DER)
        return x509_spki_to_der(&rec);
    return pem_of(x509_spki_to_pem, &rec, out_length);
}

}  // namespace

bool pkey_to_spki(spki_record* rec, const pkey* key, uint8_t* scratch, uint32_t* used) noexcept
{
    *used = 0;
    const encoder_row* row = row_of(key);
    if (!row)
        return false;
    return row->public_fill(rec, key, scratch, used);
}

void* pkey_private_output_traditional(int mode, const pkey* key, uint32_t* out_length) noexcept
{
    // Only RSA, DSA and EC have a structure of their own.
    if ((key->type != PKEY_RSA && key->type != PKEY_DSA && key->type != PKEY_EC) ||
        !key->is_private) {
        errno = EINVAL;
        return nullptr;
    }
    scratch_area scratch;
    pkcs8_record rec{};
    void* out = nullptr;
    if (encoder_rows[key->type].private_fill(&rec, key, scratch.bytes, &scratch.used))
        out = traditional_output(mode, rec, key->type, out_length);
    const int saved = errno;
    mem_wipe(&rec, sizeof rec);
    errno = saved;
    return out;
}

byte_buffer* pkey_private_to_der_traditional(const pkey* key) noexcept
{
    return static_cast<byte_buffer*>(pkey_private_output_traditional(OUTPUT_DER, key, nullptr));
}

char* pkey_private_to_pem_traditional(const pkey* key, uint32_t* length) noexcept
{
    return static_cast<char*>(pkey_private_output_traditional(OUTPUT_PEM, key, length));
}

byte_buffer* pkey_private_to_der(const pkey* key) noexcept
{
    return static_cast<byte_buffer*>(pkcs8_output(OUTPUT_DER, key, nullptr));
}

char* pkey_private_to_pem(const pkey* key, uint32_t* length) noexcept
{
    return static_cast<char*>(pkcs8_output(OUTPUT_PEM, key, length));
}

byte_buffer* pkey_public_to_der(const pkey* key) noexcept
{
    return static_cast<byte_buffer*>(public_output(OUTPUT_DER, key, nullptr));
}

char* pkey_public_to_pem(const pkey* key, uint32_t* length) noexcept
{
    return static_cast<char*>(public_output(OUTPUT_PEM, key, length));
}
