// The domain-parameters object: DSA, Diffie-Hellman or a named curve apart
// from any key, read from and written to DER and PEM, created, taken from a
// key, compared and checked. Parameters are public: nothing is wiped.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/pkey/internal.h"

#include <errno.h>
#include <stdlib.h>

namespace {

template <typename T>
T* fail(int err) noexcept
{
    errno = err;
    return nullptr;
}

pkey_params* params_new(uint32_t kind) noexcept
{
    auto* p = static_cast<pkey_params*>(calloc(1, sizeof(pkey_params)));
    if (!p)
        return fail<pkey_params>(ENOMEM);
    p->kind = kind;
    return p;
}

pkey_params* ec_params(uint32_t curve) noexcept
{
    if (!ec_curve_by_id(curve))
        return fail<pkey_params>(EINVAL);
    pkey_params* p = params_new(PKEY_EC);
    if (p)
        p->curve = curve;
    return p;
}

// ---- Named curves -------------------------------------------------------------

pkey_params* ec_decode(const uint8_t* der, uint32_t length, bool) noexcept
{
    oid_id curve = 0;
    if (!asn1_ec_params_decode(&curve, der, length))
        return fail<pkey_params>(EINVAL);
    return ec_params(curve);
}
pkey_params* ec_create(const void* args) noexcept
{
    const auto* ec = static_cast<const pkey_params_ec_args*>(args);
    if ((ec->curve == 0) == (ec->oid == 0))
        return fail<pkey_params>(EINVAL);
    return ec_params(ec->oid ? ec->oid : pkey_curve_oid(ec->curve));
}
pkey_params* ec_of_key(const pkey* key) noexcept
{
    // The curve of an EC key is always a registry curve.
    return ec_params(static_cast<const ec_public_key*>(key->object)->curve->id);
}
uint32_t ec_bits(const pkey_params* p) noexcept
{
    return ec_curve_field_bits(ec_curve_by_id(p->curve));
}
bool ec_check(const pkey_params*) noexcept { return true; }
bool ec_equal(const pkey_params* a, const pkey_params* b) noexcept { return a->curve == b->curve; }
byte_buffer* ec_to_der(const pkey_params* p) noexcept { return asn1_ec_params_to_der(p->curve); }
char* ec_to_pem(const pkey_params* p, size_t* length) noexcept
{
    return asn1_ec_params_to_pem(p->curve, length);
}
uint32_t no_private_bits(const pkey_params*) noexcept { return 0; }
void nothing_to_release(pkey_params*) noexcept {}

// ---- DSA and DH until their parameter records are in the library ---------------

pkey_params* not_built_decode(const uint8_t*, uint32_t, bool) noexcept
{
    return fail<pkey_params>(ENOTSUP);
}
pkey_params* not_built_create(const void*) noexcept { return fail<pkey_params>(ENOTSUP); }
pkey_params* not_built_of_key(const pkey*) noexcept { return fail<pkey_params>(ENOTSUP); }
uint32_t not_built_bits(const pkey_params*) noexcept
{
    errno = ENOTSUP;
    return 0;
}
bool not_built_check(const pkey_params*) noexcept
{
    errno = ENOTSUP;
    return false;
}
bool not_built_equal(const pkey_params*, const pkey_params*) noexcept { return false; }
byte_buffer* not_built_to_der(const pkey_params*) noexcept { return fail<byte_buffer>(ENOTSUP); }
char* not_built_to_pem(const pkey_params*, size_t*) noexcept { return fail<char>(ENOTSUP); }

// The operations of one kind. release frees the kind's record (a static
// DH group excepted).
struct params_ops {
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
const params_ops ec_ops = {ec_decode, ec_create, ec_of_key,  ec_bits,         ec_check,
                           ec_equal,  ec_to_der, ec_to_pem,  no_private_bits, nothing_to_release};
const params_ops not_built_ops = {not_built_decode, not_built_create, not_built_of_key,
                                  not_built_bits,   not_built_check,  not_built_equal,
                                  not_built_to_der, not_built_to_pem, no_private_bits,
                                  nothing_to_release};

// One row per kind; wiring DSA or DH means pointing its row at its ops.
const params_ops* ops_of(uint32_t kind) noexcept
{
    switch (kind) {
    case PKEY_DSA:
        return &not_built_ops;
    case PKEY_DH:
        return &not_built_ops;
    case PKEY_EC:
        return &ec_ops;
    default:
        errno = EINVAL;
        return nullptr;
    }
}

}  // namespace

pkey_params* pkey_params_decode_der(uint32_t kind, const uint8_t* der, uint32_t length,
                                    bool check) noexcept
{
    const params_ops* ops = ops_of(kind);
    return ops ? ops->decode(der, length, check) : nullptr;
}

pkey_params* pkey_params_from_memory(uint32_t kind, const void* data, uint32_t length,
                                     bool check) noexcept
{
    byte_buffer* body = pem_decode(static_cast<const char*>(data), length);
    if (!body) {
        if (errno != EINVAL)
            return nullptr;
        return pkey_params_decode_der(kind, static_cast<const uint8_t*>(data), length, check);
    }
    pkey_params* p = pkey_params_decode_der(kind, body->data, body->length, check);
    const int saved = errno;
    free(body);
    errno = saved;
    return p;
}

pkey_params* pkey_params_from_file(uint32_t kind, const char* path, bool check) noexcept
{
    auto* buffer = static_cast<uint8_t*>(malloc(PKEY_PARAMS_FILE_CAP));
    if (!buffer)
        return fail<pkey_params>(ENOMEM);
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
    const params_ops* ops = ops_of(kind);
    if (!ops)
        return nullptr;
    if (!args)
        return fail<pkey_params>(EINVAL);
    return ops->create(args);
}

pkey_params* pkey_params_of_key(const pkey* key) noexcept
{
    const params_ops* ops = ops_of(key->type);
    return ops ? ops->of_key(key) : nullptr;
}

void pkey_params_free(pkey_params* params) noexcept
{
    if (!params)
        return;
    const int saved = errno;
    if (const params_ops* ops = ops_of(params->kind))
        ops->release(params);
    free(params);
    errno = saved;
}

uint32_t pkey_params_kind(const pkey_params* params) noexcept { return params->kind; }

uint32_t pkey_params_bits(const pkey_params* params) noexcept
{
    const params_ops* ops = ops_of(params->kind);
    return ops ? ops->bits(params) : 0;
}

bool pkey_params_check(const pkey_params* params) noexcept
{
    const params_ops* ops = ops_of(params->kind);
    return ops && ops->check(params);
}

bool pkey_params_equal(const pkey_params* a, const pkey_params* b) noexcept
{
    if (a->kind != b->kind)
        return false;
    const params_ops* ops = ops_of(a->kind);
    return ops && ops->equal(a, b);
}

uint32_t pkey_params_dh_private_bits(const pkey_params* params) noexcept
{
    const params_ops* ops = ops_of(params->kind);
    return ops ? ops->dh_private_bits(params) : 0;
}

uint32_t pkey_params_curve(const pkey_params* params) noexcept { return params->curve; }
dsa_params* pkey_params_dsa(const pkey_params* params) noexcept { return params->dsa; }
dh_params* pkey_params_dh(const pkey_params* params) noexcept { return params->dh; }

byte_buffer* pkey_params_to_der(const pkey_params* params) noexcept
{
    const params_ops* ops = ops_of(params->kind);
    return ops ? ops->to_der(params) : nullptr;
}

char* pkey_params_to_pem(const pkey_params* params, uint32_t* length) noexcept
{
    const params_ops* ops = ops_of(params->kind);
    if (!ops)
        return nullptr;
    size_t n = 0;
    char* text = ops->to_pem(params, &n);
    if (text && length)
        *length = static_cast<uint32_t>(n);
    return text;
}
