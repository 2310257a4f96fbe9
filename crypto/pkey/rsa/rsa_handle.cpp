// RSA and RSA-PSS behind handles: their method rows, the handle wrappers,
// loading and encoding records, signing with the PSS parameter resolution
// and its restriction rule, generation, comparison and checks.
#include "crypto/asn1/asn1.h"
#include "crypto/asn1/x509.h"
#include "crypto/hash/hash.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

namespace {

const rsa_key* rsa_of(const pkey* key) noexcept
{
    return static_cast<const rsa_key*>(key->object);
}

constexpr uint8_t PSS_TRAILER = 0xBC;

constexpr int32_t RSA_GEN_MAX_BITS = 8192;
constexpr uint32_t DEFAULT_EXPONENT = 65537;
constexpr uint16_t PSS_DEFAULT_SALT = 20;

// The optional values of the flag word, read in their fixed order.
struct sign_args {
    int32_t mgf1_hash_id;
    bool has_mgf1;
    uint16_t salt_length;
    bool has_salt;
    uint8_t trailer;
    bool has_trailer;
};

sign_args read_args(uint32_t flags, va_list ap) noexcept
{
    sign_args a{};
    if ((flags & PKEY_SIGN_PADDING_MASK) == PKEY_SIGN_PSS_MGF1_HASH && (flags & PKEY_SIGN_MGF1_ARG)) {
        a.mgf1_hash_id = va_arg(ap, int);
        a.has_mgf1 = true;
    }
    if (flags & PKEY_SIGN_SALT_ARG) {
        a.salt_length = static_cast<uint16_t>(va_arg(ap, int));
        a.has_salt = true;
    }
    if (flags & PKEY_SIGN_TRAILER_ARG) {
        a.trailer = static_cast<uint8_t>(va_arg(ap, int));
        a.has_trailer = true;
    }
    return a;
}

bool fail(int err) noexcept
{
    errno = err;
    return false;
}

der_field integer(const uint8_t* data, uint32_t length) noexcept
{
    return der_field{data, length, DER_INTEGER};
}

uint32_t rsa_bits(const pkey* key) noexcept { return rsa_of(key)->n.bits; }

uint32_t rsa_usage(const pkey*) noexcept
{
    return PKEY_USAGE_SIGN | PKEY_USAGE_VERIFY | PKEY_USAGE_ENCRYPT | PKEY_USAGE_DECRYPT;
}

uint32_t rsa_pss_usage(const pkey*) noexcept { return PKEY_USAGE_SIGN | PKEY_USAGE_VERIFY; }

byte_buffer* fail_buffer(byte_buffer* buf) noexcept
{
    int saved = errno;
    buf_free(buf);
    errno = saved;
    return nullptr;
}

// The PSS record of an RSA (key_pss null) or RSA-PSS key; false with EINVAL
// for an MGF1 id outside the registry's digests or a request that a
// restricted key does not allow.
bool resolve_pss(pss_params* out, int32_t hash, uint32_t flags, const sign_args& a,
                 const pss_params* key_pss) noexcept
{
    uint32_t padding = flags & PKEY_SIGN_PADDING_MASK;
    out->hash_id = hash;
    out->restricted = 0;
    switch (padding) {
    case PKEY_SIGN_PSS_MGF1_SHA1:
        out->mgf1_hash_id = HASH_SHA1;
        break;
    case PKEY_SIGN_PSS_MGF1_SHA256:
        out->mgf1_hash_id = HASH_SHA256;
        break;
    case PKEY_SIGN_PSS_MGF1_HASH:
        out->mgf1_hash_id = a.has_mgf1 ? a.mgf1_hash_id : hash;
        break;
    default:
        out->mgf1_hash_id = key_pss->mgf1_hash_id;
        break;
    }
    if (!pkey_hash_id_valid(out->mgf1_hash_id))
        return fail(EINVAL);
    uint32_t digest_size = static_cast<uint32_t>(hash_digest_size(hash));
    if (a.has_salt)
        out->salt_length = a.salt_length;
    else if (key_pss && key_pss->salt_length > digest_size)
        out->salt_length = key_pss->salt_length;
    else
        out->salt_length = static_cast<uint16_t>(digest_size);
    out->trailer = a.has_trailer ? a.trailer : key_pss ? key_pss->trailer : PSS_TRAILER;
    if (key_pss && key_pss->restricted &&
        (hash != key_pss->hash_id || out->mgf1_hash_id != key_pss->mgf1_hash_id ||
         out->salt_length < key_pss->salt_length || out->trailer != key_pss->trailer))
        return fail(EINVAL);
    return true;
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

void* rsa_traditional_output(int mode, const pkcs8_record* rec, uint32_t* out_length) noexcept
{
    if (mode == PKEY_OUTPUT_DER)
        return asn1_rsa_private_key_to_der(&rec->key.rsa);
    return pkey_pem_of(asn1_rsa_private_key_to_pem, &rec->key.rsa, out_length);
}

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

byte_buffer* rsa_sign(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                      uint32_t flags, va_list ap) noexcept
{
    const auto* rsa = static_cast<const rsa_key*>(key->object);
    sign_args a = read_args(flags, ap);
    if (key->type == PKEY_RSA && (flags & PKEY_SIGN_PADDING_MASK) == PKEY_SIGN_PKCS1) {
        byte_buffer* buf = buf_new(rsa_bytes(rsa));
        if (!buf) {
            errno = ENOMEM;
            return nullptr;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        bool ok = digest ? rsa_pkcs1_v15_sign_digest(buf->data, hash, bytes, length, rsa)
                         : rsa_pkcs1_v15_sign(buf->data, hash, data, length, rsa);
        return ok ? buf : fail_buffer(buf);
    }
    pss_params pss;
    const pss_params* key_pss = key->type == PKEY_RSA_PSS ? &pkey_full_of(key)->pss : nullptr;
    if (!resolve_pss(&pss, hash, flags, a, key_pss))
        return nullptr;
    return pkey_rsa_sign(rsa, hash, data, length, digest, &pss);
}

bool rsa_verify(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                const void* signature, uint32_t signature_length, uint32_t flags,
                va_list ap) noexcept
{
    const auto* sig = static_cast<const uint8_t*>(signature);
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto* rsa = static_cast<const rsa_key*>(key->object);
    if (signature_length != rsa_bytes(rsa))
        return fail(EINVAL);
    sign_args a = read_args(flags, ap);
    if (key->type == PKEY_RSA && (flags & PKEY_SIGN_PADDING_MASK) == PKEY_SIGN_PKCS1)
        return digest ? rsa_pkcs1_v15_verify_digest(sig, hash, bytes, length, rsa)
                      : rsa_pkcs1_v15_verify(sig, hash, data, length, rsa);
    pss_params pss;
    const pss_params* key_pss = key->type == PKEY_RSA_PSS ? &pkey_full_of(key)->pss : nullptr;
    if (!resolve_pss(&pss, hash, flags, a, key_pss))
        return false;
    return digest ? rsa_pss_verify_digest(sig, hash, pss.mgf1_hash_id, pss.salt_length,
                                          pss.trailer, bytes, length, rsa)
                  : rsa_pss_verify(sig, hash, pss.mgf1_hash_id, pss.salt_length,
                                   pss.trailer, data, length, rsa);
}

// Not inlined: its frames lie below the entry's, which clears them (the
// rows' generation runs under pkey_generate's and pkey_generate_like's).
[[gnu::noinline]] pkey* rsa_generate_body(const pkey_rsa_gen_params* params,
                                          const pss_params* pss, const byte_span* parts,
                                          uint32_t count) noexcept
{
    if (params->bits < 1 || params->bits > RSA_GEN_MAX_BITS)
        return pkey_fail(EINVAL);
    const uint32_t e = params->exponent ? params->exponent : DEFAULT_EXPONENT;
    rsa_key* key = rsa_generate(static_cast<uint32_t>(params->bits), e, params->primes, parts, count,
                                PKEY_FULL_ROOM);
    return pkey_rsa_private_wrap(key, pss, false);
}

pkey* rsa_generate_request(uint32_t type, const void* parameters, const byte_span* parts,
                           uint32_t count) noexcept
{
    if (!parameters)
        return pkey_fail(EINVAL);
    const auto* p = static_cast<const pkey_rsa_gen_params*>(parameters);
    if (type == PKEY_RSA)
        return rsa_generate_body(p, nullptr, parts, count);
    const pss_params pss =
        p->has_pss ? pss_params{p->hash_id, p->mgf1_hash_id, p->salt_length, p->trailer, 1}
                   : pss_params{HASH_SHA1, HASH_SHA1, PSS_DEFAULT_SALT, PSS_TRAILER, 0};
    return rsa_generate_body(p, &pss, parts, count);
}

pkey* rsa_generate_like(const pkey* key, const byte_span* parts, uint32_t count) noexcept
{
    const auto* rsa = static_cast<const rsa_key*>(key->object);
    if (rsa->e_bits > 32)
        return pkey_fail(EINVAL);
    const pkey_rsa_gen_params p{static_cast<int32_t>(rsa->n.bits), rsa->e[0], 1, 0, 0, 0, 0, 0};
    return rsa_generate_body(&p, key->type == PKEY_RSA_PSS ? &pkey_full_of(key)->pss : nullptr,
                             parts, count);
}

// Public copies per type.
pkey* rsa_public_of(const pkey* key) noexcept
{
    return pkey_rsa_public_wrap(rsa_public_copy(rsa_of(key), PKEY_PUBLIC_ROOM), nullptr);
}

pkey* rsa_pss_public_of(const pkey* key) noexcept
{
    return pkey_rsa_public_wrap(rsa_public_copy(rsa_of(key), PKEY_FULL_ROOM),
                                &pkey_full_of(key)->pss);
}

bool limbs_equal(const mp_limb* a, const mp_limb* b, uint32_t words) noexcept
{
    return memcmp(a, b, words * sizeof(mp_limb)) == 0;
}

bool pss_equal(const pss_params& a, const pss_params& b) noexcept
{
    return a.restricted == b.restricted && a.hash_id == b.hash_id &&
           a.mgf1_hash_id == b.mgf1_hash_id && a.salt_length == b.salt_length &&
           a.trailer == b.trailer;
}

bool rsa_public_equal(const pkey* a, const pkey* b) noexcept
{
    const rsa_key* x = rsa_of(a);
    const rsa_key* y = rsa_of(b);
    if (x->n.words != y->n.words || !limbs_equal(x->n.modulus, y->n.modulus, x->n.words))
        return false;
    return x->e_bits == y->e_bits && limbs_equal(x->e, y->e, rsa_e_words(x));
}

bool rsa_pss_public_equal(const pkey* a, const pkey* b) noexcept
{
    return pss_equal(pkey_full_of(a)->pss, pkey_full_of(b)->pss) && rsa_public_equal(a, b);
}

mp_limb rsa_private_mask(const pkey* a, const pkey* b) noexcept
{
    const rsa_key* x = rsa_of(a);
    const rsa_key* y = rsa_of(b);
    // The shape (prime count and sizes) is public.
    if (x->prime_count != y->prime_count)
        return 0;
    for (uint32_t i = 0; i < x->prime_count; i++)
        if (x->primes[i].ctx.words != y->primes[i].ctx.words)
            return 0;
    mp_limb mask = mp_ct_eq(x->d, y->d, x->n.words);
    for (uint32_t i = 0; i < x->prime_count; i++) {
        const rsa_prime& p = x->primes[i];
        const rsa_prime& q = y->primes[i];
        const uint32_t w = p.ctx.words;
        mask &= mp_ct_eq(p.ctx.modulus, q.ctx.modulus, w);
        mask &= mp_ct_eq(p.exponent, q.exponent, w);
        if (i > 0) {
            const uint32_t cw = i == 1 ? x->primes[0].ctx.words : w;
            mask &= mp_ct_eq(p.coefficient, q.coefficient, cw);
        }
    }
    return mask;
}

bool pss_rule_holds(const pkey* key) noexcept
{
    if (!pss_size_rule(&pkey_full_of(key)->pss, rsa_of(key)->n.bits)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool rsa_private_ok(const pkey* key) noexcept { return rsa_private_check(rsa_of(key)); }
bool rsa_public_ok(const pkey* key) noexcept { return rsa_public_check(rsa_of(key)); }
bool rsa_pss_private_ok(const pkey* key) noexcept
{
    return rsa_private_ok(key) && pss_rule_holds(key);
}
bool rsa_pss_public_ok(const pkey* key) noexcept { return rsa_public_ok(key) && pss_rule_holds(key); }
void rsa_cert_algorithm(const pkey*, int32_t hash, bool, uint32_t* alg,
                        x509_signature_params* params) noexcept
{
    *alg = pkey_cert_sigalg(hash, PKEY_SIGALG_RSA);
    params->element = der_field{nullptr, 0, DER_NULL};
}

void rsa_pss_cert_algorithm(const pkey* key, int32_t hash, bool, uint32_t* alg,
                            x509_signature_params* params) noexcept
{
    const pss_params& k = pkey_full_of(key)->pss;
    uint32_t hash_oid = pkey_hash_id_valid(hash) ? pkey_hash_oid_from_id(hash) : 0;
    if (hash_oid == 0 || k.trailer != PSS_TRAILER || (k.restricted && hash != k.hash_id))
        return;
    uint32_t digest = uint32_t(hash_digest_size(hash));
    params->pss.hash = hash_oid;
    params->pss.mgf1_hash = k.restricted ? pkey_hash_oid_from_id(k.mgf1_hash_id) : hash_oid;
    params->pss.salt_length = uint16_t(k.salt_length > digest ? k.salt_length : digest);
    params->pss.trailer = PSS_TRAILER;
    params->pss.restricted = 1;
    *alg = OID_ID_RSASSA_PSS;
}

constexpr pkey_method rsa_row() noexcept
{
    return {
        .type = PKEY_RSA,
        .algorithms = {OID_RSA_ENCRYPTION, 0},
        .private_from_record = rsa_private,
        .public_from_record = rsa_public,
        .private_fill = rsa_private_fill,
        .public_fill = rsa_public_fill,
        .traditional_output = rsa_traditional_output,
        .sign = rsa_sign,
        .verify = rsa_verify,
        .derive = nullptr,
        .generate = rsa_generate_request,
        .generate_like = rsa_generate_like,
        .generate_from_params = nullptr,
        .public_from_private = rsa_public_of,
        .public_equal = rsa_public_equal,
        .private_mask = rsa_private_mask,
        .private_check = rsa_private_ok,
        .public_check = rsa_public_ok,
        .bits = rsa_bits,
        .usage = rsa_usage,
        .cert_algorithm = rsa_cert_algorithm,
        .params = nullptr,
        .no_hash = false,
        .private_stack = 39 * 1024,  // signing with PSS: 35 KiB
    };
}

// RSA-PSS: the RSA row with the key's parameters, and no traditional form.
constexpr pkey_method rsa_pss_row() noexcept
{
    pkey_method m = rsa_row();
    m.type = PKEY_RSA_PSS;
    m.algorithms[0] = OID_ID_RSASSA_PSS;
    m.traditional_output = nullptr;
    m.public_from_private = rsa_pss_public_of;
    m.public_equal = rsa_pss_public_equal;
    m.private_check = rsa_pss_private_ok;
    m.public_check = rsa_pss_public_ok;
    m.usage = rsa_pss_usage;
    m.cert_algorithm = rsa_pss_cert_algorithm;
    return m;
}

}  // namespace

extern const pkey_method pkey_rsa_method = rsa_row();
extern const pkey_method pkey_rsa_pss_method = rsa_pss_row();

bool pss_size_rule(const pss_params* pss, uint32_t bits) noexcept
{
    // Without restriction any hash may sign, so the smallest digest (MD5) sets the floor.
    int32_t hash = pss->restricted ? pss->hash_id : HASH_MD5;
    if (!pkey_hash_id_valid(hash))
        return false;
    return (bits + 7) / 8 >= static_cast<uint32_t>(pss->salt_length) +
                                 static_cast<uint32_t>(hash_digest_size(hash)) + 2;
}

pkey* pkey_rsa_private_wrap(rsa_key* key, const pss_params* pss, bool check) noexcept
{
    if (!key)
        return nullptr;
    if (pss && check && !pss_size_rule(pss, key->n.bits)) {
        rsa_key_free(key, PKEY_FULL_ROOM, true);
        errno = EINVAL;
        return nullptr;
    }
    pkey_full* full = pkey_full_handle(key, pss ? PKEY_RSA_PSS : PKEY_RSA, key, key->size);
    if (pss)
        full->pss = *pss;
    return &full->head;
}

pkey* pkey_rsa_public_wrap(rsa_key* key, const pss_params* pss) noexcept
{
    if (!key)
        return nullptr;
    if (!pss)
        return pkey_public_handle(key, PKEY_RSA);
    pkey_full* full = pkey_full_handle(key, PKEY_RSA_PSS, nullptr, 0);
    full->pss = *pss;
    return &full->head;
}

pkey* pkey_rsa_generate(const pkey_rsa_gen_params* params, const pss_params* pss,
                        const byte_span* parts, uint32_t count) noexcept
{
    pkey* key = rsa_generate_body(params, pss, parts, count);
    pkey_clear_below(pkey_private_stack_of(key));
    return key;
}

byte_buffer* pkey_rsa_sign(const rsa_key* key, int32_t hash, const void* data,
                           uint32_t length, int digest, const pss_params* pss) noexcept
{
    byte_buffer* buf = buf_new(rsa_bytes(key));
    if (!buf) {
        errno = ENOMEM;
        return nullptr;
    }
    bool ok = digest ? rsa_pss_sign_digest(buf->data, hash, pss->mgf1_hash_id,
                                           pss->salt_length, pss->trailer,
                                           static_cast<const uint8_t*>(data), length, key)
                     : rsa_pss_sign(buf->data, hash, pss->mgf1_hash_id, pss->salt_length,
                                    pss->trailer, data, length, key);
    return ok ? buf : fail_buffer(buf);
}
