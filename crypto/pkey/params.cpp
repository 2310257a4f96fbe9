// The domain-parameters object: DSA, Diffie-Hellman or a named curve apart
// from any key, read from and written to DER and PEM, created, taken from a
// key, compared and checked. Parameters are public: nothing is wiped.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/internal.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

pkey_params* pkey_params_new(uint32_t kind) noexcept
{
    // calloc leaves curve, dsa, dh and dh_is_static at 0, so a new object owns no record until one
    // is attached.
    auto* p = static_cast<pkey_params*>(calloc(1, sizeof(pkey_params)));
    if (!p)
        return pkey_fail<pkey_params>(ENOMEM);
    p->kind = kind;
    return p;
}

namespace {

// The operations of a kind: the row of the key type of the same number.
const pkey_params_ops* ops_of(uint32_t kind) noexcept
{
    // Kinds use the pkey_type numbers (PKEY_DH is 3 in both), so one lookup serves. A key type
    // whose row has no params table is refused like an unknown number.
    const pkey_method* m = pkey_method_of(kind);
    if (!m || !m->params) {
        errno = EINVAL;
        return nullptr;
    }
    return m->params;
}

}  // namespace

pkey_params* pkey_params_decode_der(uint32_t kind, const uint8_t* der, uint32_t length,
                                    bool check) noexcept
{
    const pkey_params_ops* ops = ops_of(kind);
    return ops ? ops->decode(der, length, check) : nullptr;
}

pkey_params* pkey_params_from_memory(uint32_t kind, const void* data, uint32_t length,
                                     bool check) noexcept
{
    byte_buffer* body = pem_decode(static_cast<const char*>(data), length);
    if (!body) {
        // EINVAL means not PEM and sends the original bytes to the DER decoder. Another errno is a
        // real failure and is returned as it stands.
        if (errno != EINVAL)
            return nullptr;
        return pkey_params_decode_der(kind, static_cast<const uint8_t*>(data), length, check);
    }
    pkey_params* p = pkey_params_decode_der(kind, body->data, body->length, check);
    // The body is freed as soon as decoding ends, so the result must not point into it.
    const int saved = errno;
    free(body);
    errno = saved;
    return p;
}

pkey_params* pkey_params_from_file(uint32_t kind, const char* path, bool check) noexcept
{
    auto* buffer = static_cast<uint8_t*>(malloc(PKEY_PARAMS_FILE_CAP));
    if (!buffer)
        return pkey_fail<pkey_params>(ENOMEM);
    // pkey_read_file requires this count, but it goes unused: nothing is wiped here, and the
    // decoder takes the returned length, which may be smaller after PEM decoding.
    uint32_t read = 0;
    const int64_t length = pkey_read_file(buffer, path, PKEY_PARAMS_FILE_CAP, &read);
    pkey_params* p = length >= 0 ? pkey_params_decode_der(kind, buffer,
                                                          static_cast<uint32_t>(length), check)
                                 : nullptr;
    const int saved = errno;
    free(buffer);
    errno = saved;
    return p;
}

pkey_params* pkey_params_create(uint32_t kind, const void* args) noexcept
{
    const pkey_params_ops* ops = ops_of(kind);
    if (!ops)
        return nullptr;
    // The kind is tested before args, so an unknown kind fails first. args must be the record of
    // that kind, as nothing here can check its type.
    if (!args)
        return pkey_fail<pkey_params>(EINVAL);
    return ops->create(args);
}

pkey_params* pkey_params_of_key(const pkey* key) noexcept
{
    if (!key->method || !key->method->params)
        return pkey_fail<pkey_params>(EINVAL);
    return key->method->params->of_key(key);
}

void pkey_params_free(pkey_params* params) noexcept
{
    if (!params)
        return;
    // ops_of sets EINVAL for an unknown kind, so errno is kept for callers that free on an error
    // path.
    const int saved = errno;
    const pkey_params_ops* ops = ops_of(params->kind);
    // The method's release goes first, as it needs the object's fields; the object itself is freed
    // here even when the kind has no release.
    if (ops && ops->release)
        ops->release(params);
    free(params);
    errno = saved;
}

uint32_t pkey_params_kind(const pkey_params* params) noexcept { return params->kind; }

uint32_t pkey_params_bits(const pkey_params* params) noexcept
{
    const pkey_params_ops* ops = ops_of(params->kind);
    return ops ? ops->bits(params) : 0;
}

bool pkey_params_check(const pkey_params* params) noexcept
{
    const pkey_params_ops* ops = ops_of(params->kind);
    return ops && ops->check(params);
}

bool pkey_params_equal(const pkey_params* a, const pkey_params* b) noexcept
{
    // Different kinds are unequal without setting errno, and equal kinds let the row of a serve
    // both objects.
    if (a->kind != b->kind)
        return false;
    const pkey_params_ops* ops = ops_of(a->kind);
    return ops && ops->equal(a, b);
}

uint32_t pkey_params_dh_private_bits(const pkey_params* params) noexcept
{
    const pkey_params_ops* ops = ops_of(params->kind);
    // The dh_private_bits entry is optional; a kind without it gives 0 and errno stays untouched.
    return ops && ops->dh_private_bits ? ops->dh_private_bits(params) : 0;
}

uint32_t pkey_params_curve(const pkey_params* params) noexcept { return params->curve; }
dsa_params* pkey_params_dsa(const pkey_params* params) noexcept { return params->dsa; }
dh_params* pkey_params_dh(const pkey_params* params) noexcept { return params->dh; }

byte_buffer* pkey_params_to_der(const pkey_params* params) noexcept
{
    const pkey_params_ops* ops = ops_of(params->kind);
    return ops ? ops->to_der(params) : nullptr;
}

char* pkey_params_to_pem(const pkey_params* params, uint32_t* length) noexcept
{
    const pkey_params_ops* ops = ops_of(params->kind);
    if (!ops)
        return nullptr;
    size_t n = 0;
    char* text = ops->to_pem(params, &n);
    // A failed conversion leaves *length unwritten, so callers must test the text first.
    if (text && length)
        *length = static_cast<uint32_t>(n);
    return text;
}
