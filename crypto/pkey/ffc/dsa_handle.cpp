// DSA behind handles: the method row, handles, loading, signing, encoder
// records, generation, components and comparison.
#include "crypto/pkey/dss_internal.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Puts DSA keys behind the generic pkey handle, largely by binding dsa_family to the shared ffc_
// templates. Callers come in through the pkey_dsa_method table at the end. Loading turns a parsed
// record into byte pointers, imports them as a dsa_key and wraps that in a handle; encoding goes
// the other way and returns an exported block that the record's fields point into. Signing and
// verifying hand a small adapter to the shared DSS code, which works on void pointers. The code
// takes key->object to be a dsa_key without testing it, so a handle of another type must not get
// here.
const dsa_key* dsa_of(const pkey* key) noexcept { return static_cast<const dsa_key*>(key->object); }

// r and s are both residues mod q, so their length follows from the bits of q, not of p.
uint32_t order_length(const pkey* key) noexcept { return dss_order_length(dsa_of(key)->params.q.bits); }

// Adapter for the shared DSS code: data is the message, which dsa_sign hashes itself. The void key
// is the key->object that pkey_dsa_sign passes on, so the cast back to dsa_key holds.
bool dsa_signer(uint8_t* r, uint8_t* s, int32_t hash, const void* data, uint32_t length,
                uint32_t mode, const void* key) noexcept
{
    return dsa_sign(r, s, hash, data, length, mode, static_cast<const dsa_key*>(key));
}
bool dsa_digest_signer(uint8_t* r, uint8_t* s, int32_t hash, const void* data,
                       uint32_t length, uint32_t mode, const void* key) noexcept
{
    // Here data is already a digest; dsa_sign_digest refuses it with EINVAL unless length equals
    // the digest size of hash.
    return dsa_sign_digest(r, s, hash, static_cast<const uint8_t*>(data), length, mode,
                           static_cast<const dsa_key*>(key));
}
// r and s must each hold a full q length of bytes, since dsa_verify_digest reads that many from
// both whatever their values.
bool dsa_verifier(const uint8_t* r, const uint8_t* s, int32_t hash, const void* data,
                  uint32_t length, const void* key) noexcept
{
    return dsa_verify(r, s, hash, data, length, static_cast<const dsa_key*>(key));
}
bool dsa_digest_verifier(const uint8_t* r, const uint8_t* s, int32_t hash, const void* data,
                         uint32_t length, const void* key) noexcept
{
    return dsa_verify_digest(r, s, hash, static_cast<const uint8_t*>(data), length,
                             static_cast<const dsa_key*>(key));
}

// Turns an empty field into a null pointer, the form in which a private key without y reaches
// dsa_private_from_bytes.
const uint8_t* field_or_null(const der_field& f) noexcept { return f.length ? f.data : nullptr; }

// DSA for the key-layer bodies both families share.
struct dsa_family {
    using key = dsa_key;
    using params = dsa_params;
    using public_components = dsa_public_components;
    static constexpr uint32_t type = PKEY_DSA;
    static bool allowed(const dsa_key* k) noexcept
    {
        // Goes by the bit lengths of the loaded moduli, not by field sizes: a 1023-bit p fills 128
        // bytes but does not pass as 1024.
        return pkey_dsa_size_allowed(k->params.p.bits, k->params.q.bits);
    }
    static const dsa_params* params_of(const pkey_params* p) noexcept { return p->dsa; }
    // These constants let the shared templates call the DSA functions by a common name. auto*
    // takes whatever signature the function has, so a changed signature shows up where a template
    // calls it, not here.
    static constexpr auto* generate_key = dsa_generate;
    static constexpr auto* public_copy = dsa_public_copy;
    static constexpr auto* public_from_bytes = dsa_public_from_bytes;
    static constexpr auto* public_export_new = dsa_public_export_new;
    static constexpr auto* public_export_size = dsa_public_export_size;
    static constexpr auto* private_check = dsa_private_check;
    static constexpr auto* public_check = dsa_public_check;
    static constexpr auto* equal = pkey_dsa_equal;
    static constexpr auto* private_record = pkey_dsa_pkcs8_record;
    static constexpr auto* public_record = pkey_dsa_spki_record;
    static void private_fields(pkcs8_record* rec, der_field* fields[5]) noexcept
    {
        // The shared code reaches the numbers by index, so the order p, q, g, y, x must stay. The
        // pointers lead into rec and are good only while rec lives.
        asn1_dsa_private_key& k = rec->key.dsa;
        fields[0] = &k.params.p;
        fields[1] = &k.params.q;
        fields[2] = &k.params.g;
        fields[3] = &k.y;
        fields[4] = &k.x;
    }
    static spki_dsa_key& spki_key(spki_record* rec) noexcept { return rec->key.dsa; }
};

}  // namespace

bool pkey_dsa_size_allowed(uint32_t L, uint32_t N) noexcept
{
    // L and N are tested as a pair: 2048 with 224 passes, while 3072 with 224 fails although both
    // numbers occur in the list.
    return (L == 1024 && N == 160) || (L == 2048 && (N == 224 || N == 256)) ||
           (L == 3072 && N == 256);
}

pkey* pkey_dsa_public_wrap(dsa_key* key) noexcept { return ffc_wrap<dsa_family>(key, false); }

pkey* pkey_dsa_private_wrap(dsa_key* key) noexcept { return ffc_wrap<dsa_family>(key, true); }

pkey* pkey_dsa_private_from_record(const pkcs8_record* rec, bool check) noexcept
{
    const asn1_dsa_private_key& k = rec->key.dsa;
    const asn1_dsa_params& dss = k.params;
    // The components borrow the record's bytes; nothing is copied until the import. An absent y
    // arrives as null with length 0, and the import then computes it from x.
    dsa_private_components c{dss.p.data, dss.q.data, dss.g.data, dss.p.length, dss.q.length,
                             dss.g.length, field_or_null(k.y), k.y.length, k.x.data, k.x.length};
    dsa_key* key = dsa_private_from_bytes(&c, check, PKEY_FULL_ROOM);
    // c holds pointers and lengths, so this clears where x lies and how long it is. The bytes of x
    // stay in the buffer behind the record, which remains the caller's to wipe.
    mem_wipe(&c, sizeof c);
    return pkey_dsa_private_wrap(key);
}

pkey* pkey_dsa_public_from_record(const spki_record* rec, bool check) noexcept
{
    const spki_dsa_key& k = rec->key.dsa;
    // y goes in without field_or_null because a public key cannot do without it: the import
    // refuses an empty y with EINVAL.
    dsa_public_components c{k.params.p.data, k.params.q.data, k.params.g.data,
                            k.params.p.length, k.params.q.length, k.params.g.length,
                            k.y.data, k.y.length};
    return pkey_dsa_public_wrap(dsa_public_from_bytes(&c, check, PKEY_PUBLIC_ROOM));
}

byte_buffer* pkey_dsa_sign(pkey* key, int32_t hash, const void* data, uint32_t length,
                           int digest, uint32_t flags, va_list) noexcept
{
    // digest picks the adapter, and with it whether data is hashed first or taken as the hash
    // value. The order length tells the shared code how wide r and s are.
    return pkey_dss_sign(key->object, hash, data, length, order_length(key),
                         digest ? dsa_digest_signer : dsa_signer, flags);
}

bool pkey_dsa_verify(pkey* key, int32_t hash, const void* data, uint32_t length,
                     int digest, const void* signature, uint32_t signature_length,
                     uint32_t flags, va_list) noexcept
{
    return pkey_dss_verify(key->object, hash, data, length, signature, signature_length,
                           order_length(key), digest ? dsa_digest_verifier : dsa_verifier, flags);
}

namespace {

void set_field(der_field* f, const uint8_t* data, uint32_t length) noexcept
{
    // Only the pointer is stored, so the exported block has to outlive any encoding made from the
    // record.
    f->data = data;
    f->length = length;
    f->tag = DER_INTEGER;
}

}  // namespace

void* pkey_dsa_traditional_record(const pkey* key, asn1_dsa_private_key* out,
                                  uint32_t* export_length) noexcept
{
    // Exports the numbers as big-endian bytes and returns the block that owns them. It contains x,
    // and export_length gives its whole size, header struct included, so that the caller can wipe
    // it before freeing it.
    dsa_private_components* c = dsa_private_export_new(dsa_of(key));
    if (!c)
        return nullptr;
    *export_length = static_cast<uint32_t>(sizeof *c) + dsa_private_export_size(dsa_of(key));
    // Clears the members that are not set below. On a failed export the function has already left,
    // with out and export_length untouched.
    memset(out, 0, sizeof *out);
    set_field(&out->params.p, c->p, c->p_length);
    set_field(&out->params.q, c->q, c->q_length);
    set_field(&out->params.g, c->g, c->g_length);
    set_field(&out->y, c->y, c->y_length);
    set_field(&out->x, c->x, c->x_length);
    return c;
}

void* pkey_dsa_pkcs8_record(const pkey* key, pkcs8_record* out, uint32_t* export_length) noexcept
{
    // The whole record is cleared first, as the call below fills key.dsa alone. Version and
    // algorithm are set even if that call fails, so the null return is the sign of failure.
    memset(out, 0, sizeof *out);
    void* block = pkey_dsa_traditional_record(key, &out->key.dsa, export_length);
    out->version = 1;  // OneAsymmetricKey: y travels as the public key
    out->algorithm = OID_ID_DSA;
    return block;
}

void* pkey_dsa_spki_record(const pkey* key, spki_record* out) noexcept
{
    // The public export leaves x out, so this block holds no secret even when key is a private
    // one.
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
    // Tested before anything is generated, because dsa_params_generate itself accepts far more
    // sizes than these pairs.
    if (!size || !pkey_dsa_size_allowed(size->L, size->N))
        return pkey_fail(EINVAL);
    dsa_params* params = dsa_params_generate(size->L, size->N);
    if (!params)
        return nullptr;
    // dsa_generate copies the parameters into the new key's own record, which is why params can be
    // freed straight after, on success and on failure alike.
    pkey* key = ffc_generate_on<dsa_family>(params, parts, count);
    // free may change errno, and the caller needs the value left by a failed generation.
    int err = errno;
    free(params);
    errno = err;
    return key;
}

pkey* pkey_dsa_generate_from_params(const dsa_params* params, const byte_span* parts,
                                    uint32_t count) noexcept
{
    // params stay the caller's, since the key gets its own copy. No size pair is tested at this
    // point.
    return ffc_generate_on<dsa_family>(params, parts, count);
}

dsa_public_components* pkey_dsa_public_components_of(const pkey* key) noexcept
{
    return ffc_public_components<dsa_family>(key);
}

pkey* pkey_dsa_public_from_components(const dsa_public_components* c, bool check) noexcept
{
    return ffc_public_from_components<dsa_family>(c, check);
}

bool pkey_dsa_equal(const pkey* a, const pkey* b, bool with_private) noexcept
{
    // With with_private false both views carry a null x, so a private key can be compared with a
    // public one by its public numbers.
    return ffc_numbers_equal(ffc_numbers_of(dsa_of(a), with_private),
                             ffc_numbers_of(dsa_of(b), with_private));
}

namespace {

void* dsa_traditional_output(int mode, const pkcs8_record* rec, uint32_t* out_length) noexcept
{
    // Any mode other than DER falls through to PEM, and only the PEM path is given out_length.
    if (mode == PKEY_OUTPUT_DER)
        return asn1_dsa_private_key_to_der(&rec->key.dsa);
    return pkey_pem_of(asn1_dsa_private_key_to_pem, &rec->key.dsa, out_length);
}

// parameters: {u32 L, u32 N}, one of the four pairs.
pkey* dsa_generate_request(uint32_t, const void* parameters, const byte_span* parts,
                           uint32_t count) noexcept
{
    // The cast trusts the caller to pass a pkey_dsa_gen_params; a null pointer is caught below and
    // gives EINVAL.
    const auto* size = static_cast<const pkey_dsa_gen_params*>(parameters);
    if (!size || !pkey_dsa_size_allowed(size->L, size->N))
        return pkey_fail(EINVAL);
    return pkey_dsa_generate(size, parts, count);
}

// The key is not looked at, so public and private handles get the same answer.
uint32_t dsa_usage(const pkey*) noexcept { return PKEY_USAGE_SIGN | PKEY_USAGE_VERIFY; }

// The hash alone selects the algorithm identifier. The signature parameters are left as the caller
// set them.
void dsa_cert_algorithm(const pkey*, int32_t hash, bool, uint32_t* alg,
                        x509_signature_params*) noexcept
{
    *alg = pkey_cert_sigalg(hash, PKEY_SIGALG_DSA);
}

}  // namespace

// extern gives the const table external linkage, which a namespace-scope const lacks by default in
// C++. The designated initialisers must keep the member order of pkey_method. derive is null
// because DSA signs but has no key agreement.
extern const pkey_method pkey_dsa_method = {
    .type = PKEY_DSA,
    .algorithms = {OID_ID_DSA, 0},
    .private_from_record = pkey_dsa_private_from_record,
    .public_from_record = pkey_dsa_public_from_record,
    .private_fill = ffc_private_fill<dsa_family>,
    .public_fill = ffc_public_fill<dsa_family>,
    .traditional_output = dsa_traditional_output,
    .sign = pkey_dsa_sign,
    .verify = pkey_dsa_verify,
    .derive = nullptr,
    .generate = dsa_generate_request,
    .generate_like = ffc_generate_like<dsa_family>,
    .generate_from_params = ffc_generate_from_params<dsa_family>,
    .public_from_private = ffc_public_from_private<dsa_family>,
    .public_equal = ffc_public_equal<dsa_family>,
    .private_mask = ffc_private_mask<dsa_family>,
    .private_check = ffc_private_ok<dsa_family>,
    .public_check = ffc_public_ok<dsa_family>,
    .bits = ffc_bits<dsa_family>,
    .usage = dsa_usage,
    .cert_algorithm = dsa_cert_algorithm,
    .params = &pkey_dsa_params_ops,
    .no_hash = false,
    .private_stack = 35 * 1024,  // generation: 31 KiB
};
