// Diffie-Hellman behind handles: the method row, handles, loading, encoder
// records, generation, components, comparison and agreement.
#include "crypto/pkey/ffc/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Adapts Diffie-Hellman keys to the handle interface: decoded records become component views, the
// byte importers build a dh_key from them, and the wrap calls turn that key into a handle.
// Encoding runs the other way, filling records whose fields point into an export block that the
// caller receives. Many other operations hand dh_family to templates shared with another key
// family, and the table at the end publishes the entry points. Agreement is worked out here and
// needs both keys on equal parameters.
constexpr uint32_t DH_MIN_BITS = 1024;

const dh_key* dh_of(const pkey* key) noexcept { return static_cast<const dh_key*>(key->object); }

// An empty field becomes a null pointer because the importer tests pointers for absence: a null y
// makes dh_private_from_bytes compute it from x.
const uint8_t* field_or_null(const der_field& f) noexcept { return f.length ? f.data : nullptr; }

// Borrows the data without copying, so the bytes must outlive the field. Null data, as for an
// absent q, leaves tag 0 instead of DER_INTEGER.
void set_field(der_field* f, const uint8_t* data, uint32_t length) noexcept
{
    f->data = data;
    f->length = length;
    f->tag = data ? DER_INTEGER : 0;
}

void set_params(asn1_dh_params* out, const dh_public_components* c) noexcept
{
    set_field(&out->p, c->p, c->p_length);
    set_field(&out->g, c->g, c->g_length);
    set_field(&out->q, c->q, c->q_length);
    // An exponent length held in c is dropped here, so the record does not carry it.
    out->private_value_length = 0;
}

// DH for the key-layer bodies both families share.
struct dh_family {
    using key = dh_key;
    using params = dh_params;
    using public_components = dh_public_components;
    static constexpr uint32_t type = PKEY_DH;
    static bool allowed(const dh_key* k) noexcept { return k->params.p.bits >= DH_MIN_BITS; }
    static const dh_params* params_of(const pkey_params* p) noexcept { return p->dh; }
    static constexpr auto* generate_key = dh_generate;
    static constexpr auto* public_copy = dh_public_copy;
    static constexpr auto* public_from_bytes = dh_public_from_bytes;
    static constexpr auto* public_export_new = dh_public_export_new;
    static constexpr auto* public_export_size = dh_public_export_size;
    static constexpr auto* private_check = dh_private_check;
    static constexpr auto* public_check = dh_public_check;
    static constexpr auto* equal = pkey_dh_equal;
    static constexpr auto* private_record = pkey_dh_pkcs8_record;
    static constexpr auto* public_record = pkey_dh_spki_record;
    // Hands out pointers into rec, valid as long as rec is. The order is p, g, q, x, y, with g
    // ahead of q, unlike the component structs.
    static void private_fields(pkcs8_record* rec, der_field* fields[5]) noexcept
    {
        pkcs8_dh_key& k = rec->key.dh;
        fields[0] = &k.params.p;
        fields[1] = &k.params.g;
        fields[2] = &k.params.q;
        fields[3] = &k.x;
        fields[4] = &k.y;
    }
    static spki_dh_key& spki_key(spki_record* rec) noexcept { return rec->key.dh; }
};

}  // namespace

pkey* pkey_dh_public_wrap(dh_key* key) noexcept { return ffc_wrap<dh_family>(key, false); }

pkey* pkey_dh_private_wrap(dh_key* key) noexcept { return ffc_wrap<dh_family>(key, true); }

pkey* pkey_dh_private_from_record(const pkcs8_record* rec, bool check) noexcept
{
    const pkcs8_dh_key& k = rec->key.dh;
    dh_private_components c{k.params.p.data,
                            field_or_null(k.params.q),
                            k.params.g.data,
                            k.params.p.length,
                            k.params.q.length,
                            k.params.g.length,
                            k.params.private_value_length,
                            field_or_null(k.y),
                            k.y.length,
                            k.x.data,
                            k.x.length};
    // If the record had no y, c.y is null and the import fills it with g^x. If y was present,
    // check decides whether x is tested against it.
    dh_key* key = dh_private_from_bytes(&c, check, PKEY_FULL_ROOM);
    // The view holds the address and length of x, so it is cleared after use; the record's own
    // bytes stay as they were.
    mem_wipe(&c, sizeof c);
    return pkey_dh_private_wrap(key);
}

pkey* pkey_dh_public_from_record(const spki_record* rec, bool check) noexcept
{
    const spki_dh_key& k = rec->key.dh;
    dh_public_components c{k.params.p.data,   field_or_null(k.params.q), k.params.g.data,
                           k.params.p.length, k.params.q.length,         k.params.g.length,
                           k.params.private_value_length, k.y.data, k.y.length};
    return pkey_dh_public_wrap(dh_public_from_bytes(&c, check, PKEY_PUBLIC_ROOM));
}

// The fields of out point into the returned block, which must stay alive until encoding is
// finished and which contains x. On failure the result is null and neither out nor export_length
// is written.
void* pkey_dh_pkcs8_record(const pkey* key, pkcs8_record* out, uint32_t* export_length) noexcept
{
    dh_private_components* c = dh_private_export_new(dh_of(key));
    if (!c)
        return nullptr;
    *export_length = static_cast<uint32_t>(sizeof *c) + dh_private_export_size(dh_of(key));
    memset(out, 0, sizeof *out);
    out->version = 1;
    // The X9.42 identifier has a place for q in its parameters, the PKCS #3 one does not. A key on
    // a built-in group stores no q and therefore takes the second.
    out->algorithm = c->q ? OID_DHPUBLICNUMBER : OID_DH_KEY_AGREEMENT;
    // Repacks the private components as public ones so that set_params serves both record kinds;
    // the pointers still refer to c's block.
    dh_public_components pub{c->p, c->q, c->g, c->p_length, c->q_length, c->g_length, 0,
                             c->y, c->y_length};
    set_params(&out->key.dh.params, &pub);
    set_field(&out->key.dh.x, c->x, c->x_length);
    set_field(&out->key.dh.y, c->y, c->y_length);
    return c;
}

void* pkey_dh_spki_record(const pkey* key, spki_record* out) noexcept
{
    // As with the private record, out borrows from this block, so the caller has to hold it while
    // out is in use.
    dh_public_components* c = dh_public_export_new(dh_of(key));
    if (!c)
        return nullptr;
    memset(out, 0, sizeof *out);
    out->algorithm = c->q ? OID_DHPUBLICNUMBER : OID_DH_KEY_AGREEMENT;
    set_params(&out->key.dh.params, c);
    set_field(&out->key.dh.y, c->y, c->y_length);
    return c;
}

pkey* pkey_dh_generate(uint32_t group, const byte_span* parts, uint32_t count) noexcept
{
    const dh_params* params = dh_group_by_index(group);
    return params ? ffc_generate_on<dh_family>(params, parts, count) : pkey_fail(EINVAL);
}

pkey* pkey_dh_generate_from_params(const dh_params* params, const byte_span* parts,
                                   uint32_t count) noexcept
{
    return ffc_generate_on<dh_family>(params, parts, count);
}

dh_public_components* pkey_dh_public_components(const pkey* key) noexcept
{
    return ffc_public_components<dh_family>(key);
}

pkey* pkey_dh_public_from_components(const dh_public_components* c, bool check) noexcept
{
    return ffc_public_from_components<dh_family>(c, check);
}

bool pkey_dh_params_equal(const dh_params* a, const dh_params* b) noexcept
{
    // Both sides pass through ffc_numbers_of, which reports a default exponent length as 0. A
    // 2048-bit safe prime with an explicit 225 therefore looks the same as one where the length
    // was left out.
    return ffc_numbers_equal(ffc_numbers_of(a), ffc_numbers_of(b));
}

bool pkey_dh_equal(const pkey* a, const pkey* b, bool with_private) noexcept
{
    return ffc_numbers_equal(ffc_numbers_of(dh_of(a), with_private),
                             ffc_numbers_of(dh_of(b), with_private));
}

// Without strip the result has the full byte length of p, leading zeros included. For a 2048-bit p
// and a secret that starts with two zero bytes, that is 256 bytes unstripped and 254 stripped.
byte_buffer* pkey_dh_derive(const pkey* own, const pkey* peer, bool strip) noexcept
{
    const dh_key* mine = dh_of(own);
    const dh_key* theirs = dh_of(peer);
    // Checked before any arithmetic, because the peer's y has meaning only modulo its own p and
    // for its own g.
    if (!pkey_dh_params_equal(&mine->params, &theirs->params)) {
        errno = EINVAL;
        return nullptr;
    }
    const uint32_t n = (mine->params.p.bits + 7) / 8;
    // One allocation, two halves of n bytes: the peer's y as big-endian bytes first, then the
    // shared secret.
    auto* block = static_cast<uint8_t*>(malloc(2 * static_cast<size_t>(n)));
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    (void)mp_to_bytes_be(block, n, theirs->y, theirs->params.p.words);
    byte_buffer* out = nullptr;
    if (dh_shared_secret(block + n, mine, block, n)) {
        uint32_t skip = 0;
        while (strip && skip < n && block[n + skip] == 0)
            ++skip;
        // If every byte was skipped, n - skip is 0; asking for one byte still yields a real
        // buffer, whose length is then set to 0.
        out = buf_new(n - skip ? n - skip : 1);
        if (out) {
            memcpy(out->data, block + n + skip, n - skip);
            out->length = n - skip;
        } else {
            errno = ENOMEM;
        }
    }
    // The cleanup calls may change errno, so the cause of a failure is kept across them.
    int err = errno;
    // Just the second half is secret; the first holds the peer's public value.
    mem_wipe(block + n, n);
    free(block);
    errno = err;
    return out;
}

namespace {

// Has to agree with the number of groups dh_group_by_index accepts, which keeps its own bound.
constexpr uint32_t DH_GROUP_COUNT = 12;

byte_buffer* dh_derive(const pkey* own, const pkey* peer, uint32_t flags) noexcept
{
    return pkey_dh_derive(own, peer, (flags & PKEY_DERIVE_TRIM_ZEROS) != 0);
}

pkey* dh_generate_request(uint32_t, const void* parameters, const byte_span* parts,
                          uint32_t count) noexcept
{
    // The named-group index travels in the pointer itself.
    const uintptr_t group = reinterpret_cast<uintptr_t>(parameters);
    // The range test runs on the full pointer width before the narrowing cast. On a 64-bit
    // platform 0x100000003 would otherwise shrink to 3 and select a group.
    if (group < 1 || group > DH_GROUP_COUNT)
        return pkey_fail(EINVAL);
    return pkey_dh_generate(static_cast<uint32_t>(group), parts, count);
}

uint32_t dh_usage(const pkey*) noexcept { return PKEY_USAGE_DERIVE; }

}  // namespace

// A const object at namespace scope has internal linkage by default, so extern is needed for other
// sources to link to it. The null sign and verify entries match dh_usage, which reports derivation
// alone.
extern const pkey_method pkey_dh_method = {
    .type = PKEY_DH,
    .algorithms = {OID_DHPUBLICNUMBER, OID_DH_KEY_AGREEMENT},
    .private_from_record = pkey_dh_private_from_record,
    .public_from_record = pkey_dh_public_from_record,
    .private_fill = ffc_private_fill<dh_family>,
    .public_fill = ffc_public_fill<dh_family>,
    .traditional_output = nullptr,
    .sign = nullptr,
    .verify = nullptr,
    .derive = dh_derive,
    .generate = dh_generate_request,
    .generate_like = ffc_generate_like<dh_family>,
    .generate_from_params = ffc_generate_from_params<dh_family>,
    .public_from_private = ffc_public_from_private<dh_family>,
    .public_equal = ffc_public_equal<dh_family>,
    .private_mask = ffc_private_mask<dh_family>,
    .private_check = ffc_private_ok<dh_family>,
    .public_check = ffc_public_ok<dh_family>,
    .bits = ffc_bits<dh_family>,
    .usage = dh_usage,
    .cert_algorithm = nullptr,
    .params = &pkey_dh_params_ops,
    .no_hash = false,
    .private_stack = 30 * 1024,  // agreement: 27 KiB
};
