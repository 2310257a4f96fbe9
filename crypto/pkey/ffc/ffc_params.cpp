// DSA and Diffie-Hellman domain parameters apart from any key: the
// parameter operations of the DSA and DH rows. Parameters are public:
// nothing is wiped.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/pkey/internal.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// ---- DSA ---------------------------------------------------------------------

// Wraps a DSA record; without one (its errno set), or when the wrapper
// cannot be had, null.
pkey_params* dsa_wrap(dsa_params* rec) noexcept
{
    if (!rec)
        return nullptr;
    pkey_params* p = pkey_params_new(PKEY_DSA);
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
// Equal when the exported p, q and g are; a failed export is unequal. What
// a check learnt of p (safety) is no part of the numbers compared.
bool same_bytes(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length) noexcept
{
    return a_length == b_length && (a_length == 0 || memcmp(a, b, a_length) == 0);
}
template <typename Record, typename Components>
bool exports_equal(const Record* a, const Record* b,
                   Components* (*export_new)(const Record*) noexcept) noexcept
{
    Components* x = export_new(a);
    Components* y = x ? export_new(b) : nullptr;
    const bool equal = x && y && same_bytes(x->p, x->p_length, y->p, y->p_length) &&
                       same_bytes(x->q, x->q_length, y->q, y->q_length) &&
                       same_bytes(x->g, x->g_length, y->g, y->g_length);
    free(x);
    free(y);
    return equal;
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
    return exports_equal(a->dsa, b->dsa, dsa_params_export_new);
}

// Runs a writer over the record of the exported p, q, g.
template <typename Out, typename Writer>
Out* dsa_write(const pkey_params* p, Writer write) noexcept
{
    dsa_params_components* c = dsa_params_export_new(p->dsa);
    if (!c)
        return nullptr;
    const asn1_dsa_params rec{{c->p, c->p_length, DER_INTEGER},
                              {c->q, c->q_length, DER_INTEGER},
                              {c->g, c->g_length, DER_INTEGER}};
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
    pkey_params* p = pkey_params_new(PKEY_DH);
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
    return exports_equal(a->dh, b->dh, dh_params_export_new);
}

// Runs a writer over the record of the exported parameters: X9.42 with q,
// PKCS #3 without.
template <typename Out, typename Writer>
Out* dh_write(const pkey_params* p, Writer write) noexcept
{
    dh_params_components* c = dh_params_export_new(p->dh);
    if (!c)
        return nullptr;
    const asn1_dh_params rec{{c->p, c->p_length, DER_INTEGER},
                             {c->g, c->g_length, DER_INTEGER},
                             {c->q, c->q_length, DER_INTEGER},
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

}  // namespace

extern const pkey_params_ops pkey_dsa_params_ops = {
    .decode = dsa_decode,
    .create = dsa_create,
    .of_key = dsa_of_key,
    .bits = dsa_bits,
    .check = dsa_check,
    .equal = dsa_equal,
    .to_der = dsa_to_der,
    .to_pem = dsa_to_pem,
    .dh_private_bits = nullptr,
    .release = dsa_release,
};

extern const pkey_params_ops pkey_dh_params_ops = {
    .decode = dh_decode,
    .create = dh_create,
    .of_key = dh_of_key,
    .bits = dh_bits,
    .check = dh_check,
    .equal = dh_equal,
    .to_der = dh_to_der,
    .to_pem = dh_to_pem,
    .dh_private_bits = dh_private_bits,
    .release = dh_release,
};
