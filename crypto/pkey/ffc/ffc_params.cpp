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

// Runs body over an export block (free), keeping body's errno.
template <typename Components, typename Body>
auto with_export(Components* c, Body body) noexcept -> decltype(body(*c))
{
    if (!c)
        return {};
    auto out = body(*c);
    const int saved = errno;
    free(c);
    errno = saved;
    return out;
}

bool same_bytes(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length) noexcept
{
    return a_length == b_length && (a_length == 0 || memcmp(a, b, a_length) == 0);
}

// What the parameter rows below need of each family: its kind and record,
// where the wrapper holds it, its import, export, check and release, the
// ASN.1 record of its exported numbers and that record's DER and PEM writers.
struct dsa_side {
    using record = dsa_params;
    static constexpr uint32_t kind = PKEY_DSA;
    static dsa_params* of(const pkey_params* p) noexcept { return p->dsa; }
    static void attach(pkey_params* p, dsa_params* rec) noexcept { p->dsa = rec; }
    static constexpr auto* import = dsa_params_from_bytes;
    static constexpr auto* export_new = dsa_params_export_new;
    static constexpr auto* check = dsa_params_check;
    static void release(const dsa_params* rec) noexcept { free(const_cast<dsa_params*>(rec)); }
    static asn1_dsa_params asn1_of(const dsa_params_components& c) noexcept
    {
        return {{c.p, c.p_length, DER_INTEGER},
                {c.q, c.q_length, DER_INTEGER},
                {c.g, c.g_length, DER_INTEGER}};
    }
    static byte_buffer* der(const asn1_dsa_params& rec) noexcept
    {
        return asn1_dsa_params_to_der(&rec);
    }
    static char* pem(const asn1_dsa_params& rec, size_t* length) noexcept
    {
        return asn1_dsa_params_to_pem(&rec, length);
    }
};

struct dh_side {
    using record = dh_params;
    static constexpr uint32_t kind = PKEY_DH;
    static dh_params* of(const pkey_params* p) noexcept { return p->dh; }
    // A named group's constant record is marked static.
    static void attach(pkey_params* p, dh_params* rec) noexcept
    {
        p->dh = rec;
        p->dh_is_static = rec->group != 0 && rec == dh_group_by_index(rec->group);
    }
    static constexpr auto* import = dh_params_from_bytes;
    static constexpr auto* export_new = dh_params_export_new;
    static constexpr auto* check = dh_params_check;
    static constexpr auto* release = dh_params_free;
    // X9.42 with q, PKCS #3 without.
    static asn1_dh_params asn1_of(const dh_params_components& c) noexcept
    {
        return {{c.p, c.p_length, DER_INTEGER},
                {c.g, c.g_length, DER_INTEGER},
                {c.q, c.q_length, DER_INTEGER},
                static_cast<uint16_t>(c.exponent_bits)};
    }
    static byte_buffer* der(const asn1_dh_params& rec) noexcept
    {
        return rec.q.data ? asn1_x942_dh_params_to_der(&rec) : asn1_pkcs3_dh_params_to_der(&rec);
    }
    static char* pem(const asn1_dh_params& rec, size_t* length) noexcept
    {
        return rec.q.data ? asn1_x942_dh_params_to_pem(&rec, length)
                          : asn1_pkcs3_dh_params_to_pem(&rec, length);
    }
};

// Wraps a record; without one (its errno set), or when the wrapper cannot
// be had, null.
template <typename S>
pkey_params* wrap(typename S::record* rec) noexcept
{
    if (!rec)
        return nullptr;
    pkey_params* p = pkey_params_new(S::kind);
    if (!p) {
        S::release(rec);
        return nullptr;
    }
    S::attach(p, rec);
    return p;
}

// A new record of the same numbers: exported, then imported unchecked.
template <typename S>
pkey_params* copy_of(const typename S::record* from) noexcept
{
    return with_export(S::export_new(from),
                       [](const auto& c) noexcept { return wrap<S>(S::import(&c, false)); });
}

template <typename S>
uint32_t bits(const pkey_params* p) noexcept
{
    return S::of(p)->p.bits;
}
template <typename S>
bool check(const pkey_params* p) noexcept
{
    return S::check(S::of(p));
}
// Equal when the exported p, q and g are; a failed export is unequal. What
// a check learnt of p (safety) is no part of the numbers compared.
template <typename S>
bool equal(const pkey_params* a, const pkey_params* b) noexcept
{
    return with_export(S::export_new(S::of(a)), [b](const auto& x) noexcept {
        return with_export(S::export_new(S::of(b)), [&x](const auto& y) noexcept {
            return same_bytes(x.p, x.p_length, y.p, y.p_length) &&
                   same_bytes(x.q, x.q_length, y.q, y.q_length) &&
                   same_bytes(x.g, x.g_length, y.g, y.g_length);
        });
    });
}
template <typename S>
byte_buffer* to_der(const pkey_params* p) noexcept
{
    return with_export(S::export_new(S::of(p)),
                       [](const auto& c) noexcept { return S::der(S::asn1_of(c)); });
}
template <typename S>
char* to_pem(const pkey_params* p, size_t* length) noexcept
{
    return with_export(S::export_new(S::of(p)),
                       [length](const auto& c) noexcept { return S::pem(S::asn1_of(c), length); });
}
template <typename S>
void release(pkey_params* p) noexcept
{
    S::release(S::of(p));
}

pkey_params* dsa_decode(const uint8_t* der, uint32_t length, bool check) noexcept
{
    asn1_dsa_params rec;
    if (!asn1_dsa_params_decode(&rec, der, length))
        return pkey_fail<pkey_params>(EINVAL);
    const dsa_params_components c{rec.p.data,   rec.q.data,   rec.g.data,
                                  rec.p.length, rec.q.length, rec.g.length};
    return wrap<dsa_side>(dsa_params_from_bytes(&c, check));
}
pkey_params* dsa_create(const void* args) noexcept
{
    const auto* a = static_cast<const pkey_params_dsa_args*>(args);
    return wrap<dsa_side>(dsa_params_generate(a->l, a->n));
}
pkey_params* dsa_of_key(const pkey* key) noexcept
{
    return copy_of<dsa_side>(&static_cast<const dsa_key*>(key->object)->params);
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
    return wrap<dh_side>(dh_params_from_bytes(&c, check));
}
pkey_params* dh_create(const void* args) noexcept
{
    const auto* a = static_cast<const pkey_params_dh_args*>(args);
    if (a->group == 0)
        return wrap<dh_side>(dh_params_generate(a->p_bits, a->q_bits));
    const dh_params* group = dh_group_by_index(a->group);
    // The named groups are constant records that release leaves alone.
    return group ? wrap<dh_side>(const_cast<dh_params*>(group)) : pkey_fail<pkey_params>(EINVAL);
}
pkey_params* dh_of_key(const pkey* key) noexcept
{
    const dh_params* from = &static_cast<const dh_key*>(key->object)->params;
    if (from->group != 0)
        return wrap<dh_side>(const_cast<dh_params*>(dh_group_by_index(from->group)));
    return copy_of<dh_side>(from);
}
uint32_t dh_private_bits(const pkey_params* p) noexcept
{
    dh_params_components* c = dh_params_export_new(p->dh);
    const uint32_t bits = c ? c->exponent_bits : 0;
    free(c);
    return bits;
}

}  // namespace

extern const pkey_params_ops pkey_dsa_params_ops = {
    .decode = dsa_decode,
    .create = dsa_create,
    .of_key = dsa_of_key,
    .bits = bits<dsa_side>,
    .check = check<dsa_side>,
    .equal = equal<dsa_side>,
    .to_der = to_der<dsa_side>,
    .to_pem = to_pem<dsa_side>,
    .dh_private_bits = nullptr,
    .release = release<dsa_side>,
};

extern const pkey_params_ops pkey_dh_params_ops = {
    .decode = dh_decode,
    .create = dh_create,
    .of_key = dh_of_key,
    .bits = bits<dh_side>,
    .check = check<dh_side>,
    .equal = equal<dh_side>,
    .to_der = to_der<dh_side>,
    .to_pem = to_pem<dh_side>,
    .dh_private_bits = dh_private_bits,
    .release = release<dh_side>,
};
