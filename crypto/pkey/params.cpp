// The domain-parameters object: DSA, Diffie-Hellman or a named curve apart
// from any key, read from and written to DER and PEM, created, taken from a
// key, compared and checked. Parameters are public: nothing is wiped.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/pkey/internal.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

pkey_params* params_new(uint32_t kind) noexcept
{
    auto* p = static_cast<pkey_params*>(calloc(1, sizeof(pkey_params)));
    if (!p)
        return pkey_fail<pkey_params>(ENOMEM);
    p->kind = kind;
    return p;
}

pkey_params* ec_params(uint32_t curve) noexcept
{
    if (!ec_curve_by_id(curve))
        return pkey_fail<pkey_params>(EINVAL);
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
        return pkey_fail<pkey_params>(EINVAL);
    return ec_params(curve);
}
pkey_params* ec_create(const void* args) noexcept
{
    const auto* ec = static_cast<const pkey_params_ec_args*>(args);
    if ((ec->curve == 0) == (ec->oid == 0))
        return pkey_fail<pkey_params>(EINVAL);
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

// ---- DSA ---------------------------------------------------------------------

// Wraps a DSA record; without one (its errno set), or when the wrapper
// cannot be had, null.
pkey_params* dsa_wrap(dsa_params* rec) noexcept
{
    if (!rec)
        return nullptr;
    pkey_params* p = params_new(PKEY_DSA);
    if (!p) {
        free(rec);
        return nullptr;
    }
    p->dsa = rec;
    return p;
}

pkey_params* dsa_decode(const uint8_t* der, uint32_t length, bool check) noexcept
{
    asn1_dsa_params rec;
    if (!asn1_dsa_params_decode(&rec, der, length))
        return pkey_fail<pkey_params>(EINVAL);
    const dsa_params_components c{rec.p.data,   rec.q.data,   rec.g.data,
                                  rec.p.length, rec.q.length, rec.g.length};
    return dsa_wrap(dsa_params_from_bytes(&c, check));
}
pkey_params* dsa_create(const void* args) noexcept
{
    const auto* a = static_cast<const pkey_params_dsa_args*>(args);
    return dsa_wrap(dsa_params_generate(a->l, a->n));
}
// A new record of the same numbers: exported, then imported unchecked.
template <typename Record, typename Components>
pkey_params* copy_of(const Record* from, Components* (*export_new)(const Record*) noexcept,
                     Record* (*import)(const Components*, bool) noexcept,
                     pkey_params* (*wrap)(Record*) noexcept) noexcept
{
    Components* c = export_new(from);
    if (!c)
        return nullptr;
    pkey_params* p = wrap(import(c, false));
    const int saved = errno;
    free(c);
    errno = saved;
    return p;
}
pkey_params* dsa_of_key(const pkey* key) noexcept
{
    return copy_of(&static_cast<const dsa_key*>(key->object)->params, dsa_params_export_new,
                   dsa_params_from_bytes, dsa_wrap);
}
uint32_t dsa_bits(const pkey_params* p) noexcept { return p->dsa->p.bits; }
bool dsa_check(const pkey_params* p) noexcept { return dsa_params_check(p->dsa); }
bool dsa_equal(const pkey_params* a, const pkey_params* b) noexcept
{
    const dsa_params* x = a->dsa;
    const dsa_params* y = b->dsa;
    const uint32_t w = x->p.words, wq = x->q.words;
    return w == y->p.words && wq == y->q.words &&
           memcmp(x->p.modulus, y->p.modulus, 4 * w) == 0 &&
           memcmp(x->q.modulus, y->q.modulus, 4 * wq) == 0 && memcmp(x->g, y->g, 4 * w) == 0;
}

// Runs a writer over the record of the exported p, q, g.
template <typename Out, typename Writer>
Out* dsa_write(const pkey_params* p, Writer write) noexcept
{
    dsa_params_components* c = dsa_params_export_new(p->dsa);
    if (!c)
        return nullptr;
    const asn1_dsa_params rec{{c->p, c->p_length, 0x02},
                              {c->q, c->q_length, 0x02},
                              {c->g, c->g_length, 0x02}};
    Out* out = write(rec);
    const int saved = errno;
    free(c);
    errno = saved;
    return out;
}
byte_buffer* dsa_to_der(const pkey_params* p) noexcept
{
    return dsa_write<byte_buffer>(
        p, [](const asn1_dsa_params& rec) noexcept { return asn1_dsa_params_to_der(&rec); });
}
char* dsa_to_pem(const pkey_params* p, size_t* length) noexcept
{
    return dsa_write<char>(p, [length](const asn1_dsa_params& rec) noexcept {
        return asn1_dsa_params_to_pem(&rec, length);
    });
}
void dsa_release(pkey_params* p) noexcept { free(p->dsa); }

// ---- Diffie-Hellman -------------------------------------------------------------

// Wraps a DH record (a named group's is marked static); null as for DSA.
pkey_params* dh_wrap(dh_params* rec) noexcept
{
    if (!rec)
        return nullptr;
    pkey_params* p = params_new(PKEY_DH);
    if (!p) {
        dh_params_free(rec);
        return nullptr;
    }
    p->dh = rec;
    p->dh_is_static = rec->group != 0 && rec == dh_group_by_index(rec->group);
    return p;
}

pkey_params* dh_decode(const uint8_t* der, uint32_t length, bool check) noexcept
{
    asn1_dh_params rec;
    if (!asn1_dh_params_decode(&rec, der, length))
        return pkey_fail<pkey_params>(EINVAL);
    const dh_params_components c{rec.p.data,
                                 rec.q.length ? rec.q.data : nullptr,
                                 rec.g.data,
                                 rec.p.length,
                                 rec.q.length,
                                 rec.g.length,
                                 rec.private_value_length};
    return dh_wrap(dh_params_from_bytes(&c, check));
}
pkey_params* dh_create(const void* args) noexcept
{
    const auto* a = static_cast<const pkey_params_dh_args*>(args);
    if (a->group == 0)
        return dh_wrap(dh_params_generate(a->p_bits, a->q_bits));
    const dh_params* group = dh_group_by_index(a->group);
    // The named groups are constant records that release leaves alone.
    return group ? dh_wrap(const_cast<dh_params*>(group)) : pkey_fail<pkey_params>(EINVAL);
}
pkey_params* dh_of_key(const pkey* key) noexcept
{
    const dh_params* from = &static_cast<const dh_key*>(key->object)->params;
    if (from->group != 0)
        return dh_wrap(const_cast<dh_params*>(dh_group_by_index(from->group)));
    return copy_of(from, dh_params_export_new, dh_params_from_bytes, dh_wrap);
}
uint32_t dh_bits(const pkey_params* p) noexcept { return p->dh->p.bits; }
bool dh_check(const pkey_params* p) noexcept { return dh_params_check(p->dh); }
bool dh_equal(const pkey_params* a, const pkey_params* b) noexcept
{
    return pkey_dh_params_equal(a->dh, b->dh);
}

// Runs a writer over the record of the exported parameters: X9.42 with q,
// PKCS #3 without.
template <typename Out, typename Writer>
Out* dh_write(const pkey_params* p, Writer write) noexcept
{
    dh_params_components* c = dh_params_export_new(p->dh);
    if (!c)
        return nullptr;
    const asn1_dh_params rec{{c->p, c->p_length, 0x02},
                             {c->g, c->g_length, 0x02},
                             {c->q, c->q_length, 0x02},
                             static_cast<uint16_t>(c->exponent_bits)};
    Out* out = write(rec, c->q != nullptr);
    const int saved = errno;
    free(c);
    errno = saved;
    return out;
}
byte_buffer* dh_to_der(const pkey_params* p) noexcept
{
    return dh_write<byte_buffer>(p, [](const asn1_dh_params& rec, bool x942) noexcept {
        return x942 ? asn1_x942_dh_params_to_der(&rec) : asn1_pkcs3_dh_params_to_der(&rec);
    });
}
char* dh_to_pem(const pkey_params* p, size_t* length) noexcept
{
    return dh_write<char>(p, [length](const asn1_dh_params& rec, bool x942) noexcept {
        return x942 ? asn1_x942_dh_params_to_pem(&rec, length)
                    : asn1_pkcs3_dh_params_to_pem(&rec, length);
    });
}
uint32_t dh_private_bits(const pkey_params* p) noexcept
{
    dh_params_components* c = dh_params_export_new(p->dh);
    const uint32_t bits = c ? c->exponent_bits : 0;
    free(c);
    return bits;
}
void dh_release(pkey_params* p) noexcept { dh_params_free(p->dh); }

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
const params_ops dsa_ops = {dsa_decode, dsa_create, dsa_of_key, dsa_bits,        dsa_check,
                            dsa_equal,  dsa_to_der, dsa_to_pem, no_private_bits, dsa_release};
const params_ops dh_ops = {dh_decode, dh_create, dh_of_key, dh_bits,         dh_check,
                           dh_equal,  dh_to_der, dh_to_pem, dh_private_bits, dh_release};

// One row per kind.
const params_ops* ops_of(uint32_t kind) noexcept
{
    switch (kind) {
    case PKEY_DSA:
        return &dsa_ops;
    case PKEY_DH:
        return &dh_ops;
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
        return pkey_fail<pkey_params>(ENOMEM);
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
        return pkey_fail<pkey_params>(EINVAL);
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
