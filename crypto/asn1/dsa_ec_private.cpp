// The traditional DSA private key and the SEC 1 ECPrivateKey.
#include "crypto/asn1/internal.h"

#include <initializer_list>

// Reads and writes two private key forms, each a SEQUENCE that opens with a version. Decoders step
// a reader through the elements beneath der_decode_entry, which turns a thrown fault into false;
// fields read before the fault stay set in the record, so its contents count only on success.
// Encoders build a node tree on the stack and return its size, writing only when dest is not null,
// and 0 refuses the key. The DER and PEM forms wrap these encoders as callbacks.
bool asn1_dsa_private_key_decode_cb(asn1_dsa_private_key* out, const uint8_t* data,
                                    size_t length, asn1_log_fn log, void* user) noexcept
{
    return der_decode_entry(data, length, log, user, [out](der_reader* r) {
        der_expect(r, DER_SEQUENCE);
        der_expect_version(r, ASN1_DSA_PRIVATE_KEY_VERSION);
        // The list sets the order in the encoding, where y comes before x.
        for (der_field* f : {&out->params.p, &out->params.q, &out->params.g, &out->y, &out->x})
            *f = der_expect_field(r, DER_INTEGER);
        // Fails if anything follows x inside the SEQUENCE.
        der_leave(r);
    });
}

bool asn1_dsa_private_key_decode(asn1_dsa_private_key* out, const uint8_t* data,
                                 size_t length) noexcept
{
    return asn1_dsa_private_key_decode_cb(out, data, length, nullptr, nullptr);
}

uint32_t asn1_dsa_private_key_encode(uint8_t* dest, const asn1_dsa_private_key* key) noexcept
{
    const asn1_dsa_params& dss = key->params;
    // All five values are required (a key read from PKCS #8 has no y).
    for (const der_field* f : {&dss.p, &dss.q, &dss.g, &key->y, &key->x})
        if (f->length == 0)
            return 0;
    static const uint8_t version = 0;
    // The same order as the decoder reads. Magnitude nodes get a 00 octet in front when the top
    // bit is set, so the values stay positive.
    der_node nodes[6] = {
        der_node_primitive(DER_INTEGER, &version, 1), der_node_magnitude(dss.p),
        der_node_magnitude(dss.q),             der_node_magnitude(dss.g),
        der_node_magnitude(key->y),            der_node_magnitude(key->x),
    };
    der_node* parts[7] = {&nodes[0], &nodes[1], &nodes[2], &nodes[3], &nodes[4], &nodes[5], nullptr};
    der_node seq = der_node_constructed(DER_SEQUENCE, parts);
    return der_write_tree(dest, &seq);
}

byte_buffer* asn1_dsa_private_key_to_der(const asn1_dsa_private_key* key) noexcept
{
    // A key without all five values measures as 0, which comes back as null with errno EINVAL.
    return asn1_output_der(der_writer_of<asn1_dsa_private_key, asn1_dsa_private_key_encode>, key);
}

char* asn1_dsa_private_key_to_pem(const asn1_dsa_private_key* key, size_t* out_length) noexcept
{
    return asn1_output_pem(der_writer_of<asn1_dsa_private_key, asn1_dsa_private_key_encode>, key,
                           PEM_DSA_PRIVATE_KEY, out_length);
}

// ---- ECPrivateKey ------------------------------------------------------------

void asn1_ec_public_key_read(der_reader* r, der_field* out)
{
    *out = der_field{nullptr, 0, 0};
    // Without [1] the field keeps tag 0, which ec_encode takes as no public key.
    if (!der_optional(r, der_context(1)))
        return;
    der_expect(r, DER_BIT_STRING);
    // The first octet is the unused-bit count, so a usable key needs at least one more. Contents
    // of 66 octets give a 65-octet field.
    if (r->cur_length < 2)
        der_fail(ASN1_ERR_DISALLOWED);
    *out = der_field{r->cur_data + 1, r->cur_length - 1, DER_OCTET_STRING};
    // Closes [1]; the BIT STRING is primitive and opened no level of its own.
    der_leave(r);
}

bool asn1_ec_private_key_decode_cb(asn1_ec_private_key* out, const uint8_t* data,
                                   size_t length, asn1_log_fn log, void* user) noexcept
{
    return der_decode_entry(data, length, log, user, [out](der_reader* r) {
        der_expect(r, DER_SEQUENCE);
        der_expect_version(r, ASN1_EC_PRIVATE_KEY_VERSION);
        out->private_key = der_expect_field(r, DER_OCTET_STRING);
        // The curve is required here, although the element is tagged as optional in SEC 1.
        if (!der_optional(r, der_context(0)))
            der_fail(ASN1_ERR_UNSUPPORTED_FORM);
        // An unregistered curve decodes with id 0, but asn1_ec_private_key_encode will refuse to
        // write it back.
        out->curve = der_expect_oid(r);
        der_leave(r);
        asn1_ec_public_key_read(r, &out->public_key);
        der_leave(r);
    });
}

bool asn1_ec_private_key_decode(asn1_ec_private_key* out, const uint8_t* data,
                                size_t length) noexcept
{
    return asn1_ec_private_key_decode_cb(out, data, length, nullptr, nullptr);
}

namespace {

// with_curve: the SEC 1 file form with [0]; without: the PKCS #8 inner form.
uint32_t ec_encode(uint8_t* dest, const asn1_ec_private_key* key, bool with_curve) noexcept
{
    static const uint8_t version = 1;
    der_node v = der_node_primitive(DER_INTEGER, &version, 1);
    der_node priv = der_node_primitive(DER_OCTET_STRING, key->private_key.data, key->private_key.length);
    der_node oid = der_node_oid(key->curve);
    der_node* oid_parts[] = {&oid, nullptr};
    der_node curve = der_node_constructed(der_context(0), oid_parts);
    // DER_BITS makes the writer put back the unused-bit octet that asn1_ec_public_key_read
    // stripped.
    der_node bits = {DER_PRIMITIVE | DER_BITS, DER_BIT_STRING, key->public_key.data, key->public_key.length};
    der_node* bits_parts[] = {&bits, nullptr};
    der_node pub = der_node_constructed(der_context(1), bits_parts);
    // Room for four elements and the closing null; the two optional ones are appended in encoding
    // order.
    der_node* parts[5] = {&v, &priv};
    unsigned n = 2;
    if (with_curve)
        parts[n++] = &curve;
    // Presence is judged by the tag, not the length, so a caller that fills the record by hand
    // must set a nonzero tag to have the key written.
    if (key->public_key.tag != 0)
        parts[n++] = &pub;
    parts[n] = nullptr;
    der_node seq = der_node_constructed(DER_SEQUENCE, parts);
    return der_write_tree(dest, &seq);
}

}  // namespace

uint32_t asn1_ec_private_key_encode(uint8_t* dest, const asn1_ec_private_key* key) noexcept
{
    // Needed because der_node_oid would otherwise write an empty OID for an unknown curve.
    if (oid_entry_by_id(key->curve) == nullptr)
        return 0;
    return ec_encode(dest, key, true);
}

// Does not check the curve, since this form leaves it out; in PKCS #8 the algorithm parameters
// carry it.
uint32_t pkcs8_ec_private_key_encode(uint8_t* dest, const asn1_ec_private_key* key) noexcept
{
    return ec_encode(dest, key, false);
}

byte_buffer* asn1_ec_private_key_to_der(const asn1_ec_private_key* key) noexcept
{
    return asn1_output_der(der_writer_of<asn1_ec_private_key, asn1_ec_private_key_encode>, key);
}

char* asn1_ec_private_key_to_pem(const asn1_ec_private_key* key, size_t* out_length) noexcept
{
    // Null with errno EINVAL when the curve is unknown, because the encoder then measures 0.
    return asn1_output_pem(der_writer_of<asn1_ec_private_key, asn1_ec_private_key_encode>, key,
                           PEM_EC_PRIVATE_KEY, out_length);
}
