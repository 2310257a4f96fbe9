// The DSA branches of the key layer: handles, loading, signing, encoder
// records, generation, components and comparison.
#include "crypto/pkey/dss.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

const dsa_key* dsa_of(const pkey* key) noexcept { return static_cast<const dsa_key*>(key->object); }

uint32_t order_length(const pkey* key) noexcept { return dss_order_length(dsa_of(key)->params.q.bits); }

bool signer(uint8_t* r, uint8_t* s, int32_t hash, const void* data, uint32_t length,
            uint32_t mode, const void* key) noexcept
{
    return dsa_sign(r, s, hash, data, length, mode, static_cast<const dsa_key*>(key));
}
bool digest_signer(uint8_t* r, uint8_t* s, int32_t hash, const void* data, uint32_t length,
                   uint32_t mode, const void* key) noexcept
{
    return dsa_sign_digest(r, s, hash, static_cast<const uint8_t*>(data), length, mode,
                           static_cast<const dsa_key*>(key));
}
bool verifier(const uint8_t* r, const uint8_t* s, int32_t hash, const void* data,
              uint32_t length, const void* key) noexcept
{
    return dsa_verify(r, s, hash, data, length, static_cast<const dsa_key*>(key));
}
bool digest_verifier(const uint8_t* r, const uint8_t* s, int32_t hash, const void* data,
                     uint32_t length, const void* key) noexcept
{
    return dsa_verify_digest(r, s, hash, static_cast<const uint8_t*>(data), length,
                             static_cast<const dsa_key*>(key));
}

const uint8_t* field_or_null(const der_field& f) noexcept { return f.length ? f.data : nullptr; }

}  // namespace

bool pkey_dsa_size_allowed(uint32_t L, uint32_t N) noexcept
{
    return (L == 1024 && N == 160) || (L == 2048 && (N == 224 || N == 256)) ||
           (L == 3072 && N == 256);
}

pkey* pkey_dsa_public_wrap(dsa_key* key) noexcept
{
    if (!key)
        return nullptr;
    if (!pkey_dsa_size_allowed(key->params.p.bits, key->params.q.bits)) {
        dsa_key_free(key, PKEY_PUBLIC_ROOM, false);
        return pkey_fail(EINVAL);
    }
    return pkey_public_handle(key, PKEY_DSA);
}

pkey* pkey_dsa_private_wrap(dsa_key* key) noexcept
{
    if (!key)
        return nullptr;
    if (!pkey_dsa_size_allowed(key->params.p.bits, key->params.q.bits)) {
        dsa_key_free(key, PKEY_FULL_ROOM, true);
        return pkey_fail(EINVAL);
    }
    return &pkey_full_handle(key, PKEY_DSA, key, key->size)->head;
}

pkey* pkey_dsa_private_from_record(const pkcs8_record* rec, bool check) noexcept
{
    const asn1_dsa_private_key& k = rec->key.dsa;
    dsa_private_components c{k.p.data, k.q.data, k.g.data, k.p.length, k.q.length, k.g.length,
                             field_or_null(k.y), k.y.length, k.x.data, k.x.length};
    dsa_key* key = dsa_private_from_bytes(&c, check, PKEY_FULL_ROOM);
    mem_wipe(&c, sizeof c);
    return pkey_dsa_private_wrap(key);
}

pkey* pkey_dsa_public_from_record(const spki_record* rec, bool check) noexcept
{
    const spki_dsa_key& k = rec->key.dsa;
    dsa_public_components c{k.params.p.data, k.params.q.data, k.params.g.data,
                            k.params.p.length, k.params.q.length, k.params.g.length,
                            k.y.data, k.y.length};
    return pkey_dsa_public_wrap(dsa_public_from_bytes(&c, check, PKEY_PUBLIC_ROOM));
}

byte_buffer* pkey_dsa_sign(const pkey* key, int32_t hash, const void* data, uint32_t length,
                           int digest, uint32_t flags) noexcept
{
    return pkey_dss_sign(key->object, hash, data, length, order_length(key),
                         digest ? digest_signer : signer, flags);
}

bool pkey_dsa_verify(const pkey* key, int32_t hash, const void* data, uint32_t length,
                     int digest, const void* signature, uint32_t signature_length,
                     uint32_t flags) noexcept
{
    return pkey_dss_verify(key->object, hash, data, length, signature, signature_length,
                           order_length(key), digest ? digest_verifier : verifier, flags);
}

namespace {

void set_field(der_field* f, const uint8_t* data, uint32_t length) noexcept
{
    f->data = data;
    f->length = length;
    f->tag = 0x02;
}

}  // namespace

void* pkey_dsa_traditional_record(const pkey* key, asn1_dsa_private_key* out,
                                  uint32_t* export_length) noexcept
{
    dsa_private_components* c = dsa_private_export_new(dsa_of(key));
    if (!c)
        return nullptr;
    *export_length = static_cast<uint32_t>(sizeof *c) + dsa_private_export_size(dsa_of(key));
    memset(out, 0, sizeof *out);
    set_field(&out->p, c->p, c->p_length);
    set_field(&out->q, c->q, c->q_length);
    set_field(&out->g, c->g, c->g_length);
    set_field(&out->y, c->y, c->y_length);
    set_field(&out->x, c->x, c->x_length);
    return c;
}

void* pkey_dsa_pkcs8_record(const pkey* key, pkcs8_record* out, uint32_t* export_length) noexcept
{
    memset(out, 0, sizeof *out);
    void* block = pkey_dsa_traditional_record(key, &out->key.dsa, export_length);
    out->version = 1;  // OneAsymmetricKey: y travels as the public key
    out->algorithm = OID_ID_DSA;
    return block;
}

void* pkey_dsa_spki_record(const pkey* key, spki_record* out) noexcept
{
    dsa_public_components* c = dsa_public_export_new(dsa_of(key));
    if (!c)
        return nullptr;
    memset(out, 0, sizeof *out);
    out->algorithm = OID_ID_DSA;
    set_field(&out->key.dsa.params.p, c->p, c->p_length);
    set_field(&out->key.dsa.params.q, c->q, c->q_length);
    set_field(&out->key.dsa.params.g, c->g, c->g_length);
    set_field(&out->key.dsa.y, c->y, c->y_length);
    return c;
}

pkey* pkey_dsa_generate(const pkey_dsa_gen_params* size, const byte_span* parts,
                        uint32_t count) noexcept
{
    if (!size || !pkey_dsa_size_allowed(size->L, size->N))
        return pkey_fail(EINVAL);
    dsa_params* params = dsa_params_generate(size->L, size->N);
    if (!params)
        return nullptr;
    dsa_key* key = dsa_generate(params, parts, count, PKEY_FULL_ROOM);
    int err = errno;
    free(params);
    errno = err;
    return pkey_dsa_private_wrap(key);
}

pkey* pkey_dsa_generate_like(const pkey* key, const byte_span* parts, uint32_t count) noexcept
{
    return pkey_dsa_private_wrap(dsa_generate(&dsa_of(key)->params, parts, count, PKEY_FULL_ROOM));
}

pkey* pkey_dsa_generate_from_params(const dsa_params* params, const byte_span* parts,
                                    uint32_t count) noexcept
{
    return pkey_dsa_private_wrap(dsa_generate(params, parts, count, PKEY_FULL_ROOM));
}

dsa_public_components* pkey_dsa_public_components_of(const pkey* key) noexcept
{
    return dsa_public_export_new(dsa_of(key));
}

pkey* pkey_dsa_public_from_components(const dsa_public_components* c, bool check) noexcept
{
    return pkey_dsa_public_wrap(dsa_public_from_bytes(c, check, PKEY_PUBLIC_ROOM));
}

pkey* pkey_dsa_public_from_private(const pkey* key) noexcept
{
    return pkey_dsa_public_wrap(dsa_public_copy(dsa_of(key), PKEY_PUBLIC_ROOM));
}

bool pkey_dsa_equal(const pkey* a, const pkey* b, bool with_private) noexcept
{
    const dsa_key* x = dsa_of(a);
    const dsa_key* y = dsa_of(b);
    const uint32_t w = x->params.p.words, wq = x->params.q.words;
    if (w != y->params.p.words || wq != y->params.q.words)
        return false;
    bool same = memcmp(x->params.p.modulus, y->params.p.modulus, 4 * w) == 0 &&
                memcmp(x->params.q.modulus, y->params.q.modulus, 4 * wq) == 0 &&
                memcmp(x->params.g, y->params.g, 4 * w) == 0 && memcmp(x->y, y->y, 4 * w) == 0;
    if (same && with_private)
        same = mp_ct_eq(x->x, y->x, wq) != 0;
    return same;
}
