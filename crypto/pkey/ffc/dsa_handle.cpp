// DSA behind handles: the method row, handles, loading, signing, encoder
// records, generation, components and comparison.
#include "crypto/pkey/dss_internal.h"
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

byte_buffer* pkey_dsa_sign(pkey* key, int32_t hash, const void* data, uint32_t length,
                           int digest, uint32_t flags, va_list) noexcept
{
    return pkey_dss_sign(key->object, hash, data, length, order_length(key),
                         digest ? digest_signer : signer, flags);
}

bool pkey_dsa_verify(pkey* key, int32_t hash, const void* data, uint32_t length,
                     int digest, const void* signature, uint32_t signature_length,
                     uint32_t flags, va_list) noexcept
{
    return pkey_dss_verify(key->object, hash, data, length, signature, signature_length,
                           order_length(key), digest ? digest_verifier : verifier, flags);
}

namespace {

void set_field(der_field* f, const uint8_t* data, uint32_t length) noexcept
{
    f->data = data;
    f->length = length;
    f->tag = DER_INTEGER;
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

namespace {

bool dsa_private_fill(pkcs8_record* rec, const pkey* key, uint8_t* scratch,
                      uint32_t* used) noexcept
{
    uint32_t length = 0;
    void* block = pkey_dsa_pkcs8_record(key, rec, &length);
    asn1_dsa_private_key& k = rec->key.dsa;
    der_field* const fields[] = {&k.p, &k.q, &k.g, &k.y, &k.x};
    return pkey_move_export(block, length, scratch, used, fields, 5);
}

bool dsa_public_fill(spki_record* rec, const pkey* key, uint8_t* scratch, uint32_t* used) noexcept
{
    void* block = pkey_dsa_spki_record(key, rec);
    const uint32_t length = static_cast<uint32_t>(sizeof(dsa_public_components)) +
                            dsa_public_export_size(static_cast<const dsa_key*>(key->object));
    spki_dsa_key& k = rec->key.dsa;
    der_field* const fields[] = {&k.params.p, &k.params.q, &k.params.g, &k.y};
    return pkey_move_export(block, length, scratch, used, fields, 4);
}

void* dsa_traditional_output(int mode, const pkcs8_record* rec, uint32_t* out_length) noexcept
{
    if (mode == PKEY_OUTPUT_DER)
        return asn1_dsa_private_key_to_der(&rec->key.dsa);
    return pkey_pem_of(asn1_dsa_private_key_to_pem, &rec->key.dsa, out_length);
}

// parameters: {u32 L, u32 N}, one of the four pairs.
pkey* dsa_generate_request(uint32_t, const void* parameters, const byte_span* parts,
                           uint32_t count) noexcept
{
    const auto* size = static_cast<const pkey_dsa_gen_params*>(parameters);
    if (!size || !pkey_dsa_size_allowed(size->L, size->N))
        return pkey_fail(EINVAL);
    return pkey_dsa_generate(size, parts, count);
}

pkey* dsa_generate_from_params(const pkey_params* params, const byte_span* parts,
                               uint32_t count) noexcept
{
    return params->dsa ? pkey_dsa_generate_from_params(params->dsa, parts, count)
                       : pkey_fail(EINVAL);
}

bool dsa_public_equal(const pkey* a, const pkey* b) noexcept
{
    return pkey_dsa_equal(a, b, false);
}

// Called once the public parts match, so only x decides.
mp_limb dsa_private_mask(const pkey* a, const pkey* b) noexcept
{
    return static_cast<mp_limb>(0) - static_cast<mp_limb>(pkey_dsa_equal(a, b, true));
}

bool dsa_private_ok(const pkey* key) noexcept
{
    return dsa_private_check(static_cast<const dsa_key*>(key->object));
}

bool dsa_public_ok(const pkey* key) noexcept
{
    return dsa_public_check(static_cast<const dsa_key*>(key->object));
}

uint32_t dsa_bits(const pkey* key) noexcept { return dsa_of(key)->params.p.bits; }

uint32_t dsa_usage(const pkey*) noexcept { return PKEY_USAGE_SIGN | PKEY_USAGE_VERIFY; }

void dsa_cert_algorithm(const pkey*, int32_t hash, bool, uint32_t* alg,
                        x509_signature_params*) noexcept
{
    *alg = pkey_cert_sigalg(hash, PKEY_SIGALG_DSA);
}

}  // namespace

extern const pkey_method pkey_dsa_method = {
    .type = PKEY_DSA,
    .algorithms = {OID_ID_DSA, 0},
    .private_from_record = pkey_dsa_private_from_record,
    .public_from_record = pkey_dsa_public_from_record,
    .private_fill = dsa_private_fill,
    .public_fill = dsa_public_fill,
    .traditional_output = dsa_traditional_output,
    .sign = pkey_dsa_sign,
    .verify = pkey_dsa_verify,
    .derive = nullptr,
    .generate = dsa_generate_request,
    .generate_like = pkey_dsa_generate_like,
    .generate_from_params = dsa_generate_from_params,
    .public_from_private = pkey_dsa_public_from_private,
    .public_equal = dsa_public_equal,
    .private_mask = dsa_private_mask,
    .private_check = dsa_private_ok,
    .public_check = dsa_public_ok,
    .bits = dsa_bits,
    .usage = dsa_usage,
    .cert_algorithm = dsa_cert_algorithm,
    .params = &pkey_dsa_params_ops,
    .no_hash = false,
};
