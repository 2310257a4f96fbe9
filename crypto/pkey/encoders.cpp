// Key encoders: the traditional private forms, PKCS #8 and
// SubjectPublicKeyInfo, DER or PEM. Each type's exported components are
// written into a stack scratch area that the records point into; the part
// used is wiped after every encoding.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

void rebase(der_field* f, const uint8_t* from, uint32_t length, uint8_t* to) noexcept
{
    if (f->data && f->data >= from && f->data < from + length)
        f->data = to + (f->data - from);
}

// The row of a type that has records; null with EINVAL otherwise.
const pkey_method* row_of(const pkey* key) noexcept
{
    if (!key->method || !key->method->private_fill) {
        errno = EINVAL;
        return nullptr;
    }
    return key->method;
}

bool fail(int err) noexcept
{
    errno = err;
    return false;
}

// The scratch area of one encoding, wiped over the part used whatever the
// outcome.
struct scratch_area {
    uint8_t bytes[PKEY_EXPORT_SCRATCH];
    uint32_t used = 0;
    ~scratch_area() { mem_wipe(bytes, used); }
};

void* pkcs8_output(int mode, const pkey* key, uint32_t* out_length) noexcept
{
    const pkey_method* row = row_of(key);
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
        out = mode == PKEY_OUTPUT_DER ? static_cast<void*>(pkcs8_to_der(&rec))
                                 : pkey_pem_of(pkcs8_to_pem, &rec, out_length);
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
    if (mode == PKEY_OUTPUT_DER)
        return x509_spki_to_der(&rec);
    return pkey_pem_of(x509_spki_to_pem, &rec, out_length);
}

}  // namespace

// DSA and DH records come with a heap export block: its bytes move into the
// scratch area (wiped there like the others) and the fields follow them.
bool pkey_move_export(void* block, uint32_t export_length, uint8_t* scratch, uint32_t* used,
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

bool pkey_to_spki(spki_record* rec, const pkey* key, uint8_t* scratch, uint32_t* used) noexcept
{
    *used = 0;
    const pkey_method* row = row_of(key);
    if (!row)
        return false;
    return row->public_fill(rec, key, scratch, used);
}

void* pkey_private_output_traditional(int mode, const pkey* key, uint32_t* out_length) noexcept
{
    // Only the types with a traditional_output have a structure of their own.
    if (!key->method || !key->method->traditional_output || !key->is_private) {
        errno = EINVAL;
        return nullptr;
    }
    scratch_area scratch;
    pkcs8_record rec{};
    void* out = nullptr;
    if (key->method->private_fill(&rec, key, scratch.bytes, &scratch.used))
        out = key->method->traditional_output(mode, &rec, out_length);
    const int saved = errno;
    mem_wipe(&rec, sizeof rec);
    errno = saved;
    return out;
}

byte_buffer* pkey_private_to_der_traditional(const pkey* key) noexcept
{
    return static_cast<byte_buffer*>(pkey_private_output_traditional(PKEY_OUTPUT_DER, key, nullptr));
}

char* pkey_private_to_pem_traditional(const pkey* key, uint32_t* length) noexcept
{
    return static_cast<char*>(pkey_private_output_traditional(PKEY_OUTPUT_PEM, key, length));
}

byte_buffer* pkey_private_to_der(const pkey* key) noexcept
{
    return static_cast<byte_buffer*>(pkcs8_output(PKEY_OUTPUT_DER, key, nullptr));
}

char* pkey_private_to_pem(const pkey* key, uint32_t* length) noexcept
{
    return static_cast<char*>(pkcs8_output(PKEY_OUTPUT_PEM, key, length));
}

byte_buffer* pkey_public_to_der(const pkey* key) noexcept
{
    return static_cast<byte_buffer*>(public_output(PKEY_OUTPUT_DER, key, nullptr));
}

char* pkey_public_to_pem(const pkey* key, uint32_t* length) noexcept
{
    return static_cast<char*>(public_output(PKEY_OUTPUT_PEM, key, length));
}
