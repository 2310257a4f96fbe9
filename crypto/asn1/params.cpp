// Domain parameters: DSA Dss-Parms, Diffie-Hellman in the PKCS #3 and X9.42
// forms, and named-curve ECParameters.
#include "crypto/asn1/internal.h"

namespace {

// privateValueLength of one or two octets.
uint16_t small_length(const der_reader* r)
{
    if (r->cur_length == 1)
        return r->cur_data[0];
    // The octets are big-endian: 01 00 gives 256.
    if (r->cur_length == 2)
        return uint16_t(r->cur_data[0] << 8 | r->cur_data[1]);
    // Empty contents and anything over two octets end up here. der_fail does not return, which is
    // why no value follows it.
    der_fail(ASN1_ERR_UNSUPPORTED_VALUE);
}

// The X9.42 tail after q: j and validationParms, both read and dropped.
void x942_tail(der_reader* r)
{
    der_optional(r, DER_INTEGER);
    // When validationParms is present it must hold a seed and a counter, in that order. Neither it
    // nor j has a place in asn1_dh_params, so encoding the parameters again yields only p, g and
    // q.
    if (der_optional(r, DER_SEQUENCE)) {
        der_expect(r, DER_BIT_STRING);
        der_expect(r, DER_INTEGER);
        der_leave(r);
    }
}

// Tag 0 is what marks a field as missing; asn1_x942_dh_params_encode and asn1_key_params_complete
// test for it.
constexpr der_field absent{nullptr, 0, 0};

}  // namespace

void asn1_dsa_params_read(der_reader* r, asn1_dsa_params* out)
{
    // DSA orders its integers p, q, g, whereas X9.42 has p, g, q; swapping them would still parse.
    der_read_integers(r, {&out->p, &out->q, &out->g});
}

void asn1_pkcs3_dh_params_read(der_reader* r, asn1_dh_params* out)
{
    der_expect(r, DER_SEQUENCE);
    out->p = der_expect_field(r, DER_INTEGER);
    out->g = der_expect_field(r, DER_INTEGER);
    // Both q and the length are set even when the input has neither, so a reused struct carries
    // nothing over from an earlier read.
    out->q = absent;
    out->private_value_length = 0;
    if (der_optional(r, DER_INTEGER))
        out->private_value_length = small_length(r);
    der_leave(r);
}

void asn1_x942_dh_params_read(der_reader* r, asn1_dh_params* out)
{
    der_expect(r, DER_SEQUENCE);
    out->p = der_expect_field(r, DER_INTEGER);
    out->g = der_expect_field(r, DER_INTEGER);
    // Here q is mandatory, unlike in asn1_dh_params_decode_cb, where a missing third INTEGER means
    // the PKCS #3 form.
    out->q = der_expect_field(r, DER_INTEGER);
    x942_tail(r);
    // This form has no private value length, and 0 stands for none.
    out->private_value_length = 0;
    der_leave(r);
}

bool asn1_dsa_params_decode_cb(asn1_dsa_params* out, const uint8_t* data, size_t length,
                               asn1_log_fn log, void* user) noexcept
{
    return der_decode_entry(data, length, log, user,
                            [out](der_reader* r) { asn1_dsa_params_read(r, out); });
}

bool asn1_dsa_params_decode(asn1_dsa_params* out, const uint8_t* data, size_t length) noexcept
{
    return asn1_dsa_params_decode_cb(out, data, length, nullptr, nullptr);
}

bool asn1_pkcs3_dh_params_decode_cb(asn1_dh_params* out, const uint8_t* data, size_t length,
                                    asn1_log_fn log, void* user) noexcept
{
    return der_decode_entry(data, length, log, user,
                            [out](der_reader* r) { asn1_pkcs3_dh_params_read(r, out); });
}

bool asn1_pkcs3_dh_params_decode(asn1_dh_params* out, const uint8_t* data, size_t length) noexcept
{
    return asn1_pkcs3_dh_params_decode_cb(out, data, length, nullptr, nullptr);
}

bool asn1_x942_dh_params_decode_cb(asn1_dh_params* out, const uint8_t* data, size_t length,
                                   asn1_log_fn log, void* user) noexcept
{
    return der_decode_entry(data, length, log, user,
                            [out](der_reader* r) { asn1_x942_dh_params_read(r, out); });
}

bool asn1_x942_dh_params_decode(asn1_dh_params* out, const uint8_t* data, size_t length) noexcept
{
    return asn1_x942_dh_params_decode_cb(out, data, length, nullptr, nullptr);
}

bool asn1_dh_params_decode_cb(asn1_dh_params* out, const uint8_t* data, size_t length,
                              asn1_log_fn log, void* user) noexcept
{
    // Accepts both Diffie-Hellman forms and tells them apart by the third INTEGER: up to two
    // octets is the privateValueLength of PKCS #3, anything longer is the q of X9.42. Without a
    // third INTEGER the result is PKCS #3 parameters with no length.
    return der_decode_entry(data, length, log, user, [out](der_reader* r) {
        der_expect(r, DER_SEQUENCE);
        out->p = der_expect_field(r, DER_INTEGER);
        out->g = der_expect_field(r, DER_INTEGER);
        out->q = absent;
        out->private_value_length = 0;
        if (der_optional(r, DER_INTEGER)) {
            if (r->cur_length <= 2) {
                // Too short a private value to be meant seriously.
                uint16_t v = small_length(r);
                // A length of 100 is refused, while 160 passes. 0 passes too and then reads the
                // same as no length at all. asn1_pkcs3_dh_params_read does not apply this limit.
                if (v >= 1 && v <= 159)
                    der_fail(ASN1_ERR_DISALLOWED);
                out->private_value_length = v;
            } else {
                // der_optional has already moved onto this INTEGER, so it is taken as the current
                // element; expecting another would read past q.
                out->q = der_current(r);
                x942_tail(r);
            }
        }
        der_leave(r);
    });
}

bool asn1_dh_params_decode(asn1_dh_params* out, const uint8_t* data, size_t length) noexcept
{
    return asn1_dh_params_decode_cb(out, data, length, nullptr, nullptr);
}

bool asn1_ec_params_decode_cb(oid_id* curve, const uint8_t* data, size_t length,
                              asn1_log_fn log, void* user) noexcept
{
    return der_decode_entry(data, length, log, user, [curve](der_reader* r) {
        *curve = asn1_ec_curve_read(r, ASN1_EC_PARAMS_ANY);
        // asn1_ec_curve_read lets an unregistered curve through as OID_NONE. The curve is the
        // whole content here, so that becomes a failure, with *curve already set to OID_NONE.
        if (*curve == OID_NONE)
            der_fail(ASN1_ERR_UNSUPPORTED_VALUE);
    });
}

bool asn1_ec_params_decode(oid_id* curve, const uint8_t* data, size_t length) noexcept
{
    return asn1_ec_params_decode_cb(curve, data, length, nullptr, nullptr);
}

// ---- Encoders ----------------------------------------------------------------

uint32_t asn1_dsa_params_encode(uint8_t* dest, const asn1_dsa_params* params) noexcept
{
    // The order must match asn1_dsa_params_read: p, q, g.
    return der_write_integers(dest, {params->p, params->q, params->g});
}

byte_buffer* asn1_dsa_params_to_der(const asn1_dsa_params* params) noexcept
{
    // der_writer_of adapts the typed encoder to the untyped der_write_fn, so one output routine
    // serves different structures.
    return asn1_output_der(der_writer_of<asn1_dsa_params, asn1_dsa_params_encode>, params);
}

char* asn1_dsa_params_to_pem(const asn1_dsa_params* params, size_t* out_length) noexcept
{
    return asn1_output_pem(der_writer_of<asn1_dsa_params, asn1_dsa_params_encode>, params,
                           PEM_DSA_PARAMETERS, out_length);
}

uint32_t asn1_pkcs3_dh_params_encode(uint8_t* dest, const asn1_dh_params* params) noexcept
{
    der_node p = der_node_magnitude(params->p), g = der_node_magnitude(params->g);
    uint16_t v = params->private_value_length;
    uint8_t octets[2] = {uint8_t(v >> 8), uint8_t(v)};
    // Below 256 only the low octet is used: 160 goes in as A0, 256 as 01 00.
    der_node pvl = v < 256 ? der_node{DER_PRIMITIVE | DER_MAGNITUDE, DER_INTEGER, octets + 1, 1}
                           : der_node{DER_PRIMITIVE | DER_MAGNITUDE, DER_INTEGER, octets, 2};
    // A length of 0 drops the element, mirroring the reader, which stores 0 when it is missing. A
    // q held in params is not written in this form.
    der_node* parts[] = {&p, &g, v != 0 ? &pvl : nullptr, nullptr};
    der_node seq = der_node_constructed(DER_SEQUENCE, parts);
    // The nodes and octets are locals that point at one another, so the tree has to be written
    // before returning.
    return der_write_tree(dest, &seq);
}

byte_buffer* asn1_pkcs3_dh_params_to_der(const asn1_dh_params* params) noexcept
{
    return asn1_output_der(der_writer_of<asn1_dh_params, asn1_pkcs3_dh_params_encode>, params);
}

char* asn1_pkcs3_dh_params_to_pem(const asn1_dh_params* params, size_t* out_length) noexcept
{
    return asn1_output_pem(der_writer_of<asn1_dh_params, asn1_pkcs3_dh_params_encode>, params,
                           PEM_DH_PARAMETERS, out_length);
}

uint32_t asn1_x942_dh_params_encode(uint8_t* dest, const asn1_dh_params* params) noexcept
{
    // The X9.42 form requires q, so parameters read from PKCS #3 yield 0 here instead of a
    // SEQUENCE of two integers.
    if (params->q.tag == 0)
        return 0;
    return der_write_integers(dest, {params->p, params->g, params->q});
}

byte_buffer* asn1_x942_dh_params_to_der(const asn1_dh_params* params) noexcept
{
    return asn1_output_der(der_writer_of<asn1_dh_params, asn1_x942_dh_params_encode>, params);
}

char* asn1_x942_dh_params_to_pem(const asn1_dh_params* params, size_t* out_length) noexcept
{
    return asn1_output_pem(der_writer_of<asn1_dh_params, asn1_x942_dh_params_encode>, params,
                           PEM_X942_DH_PARAMETERS, out_length);
}

uint32_t asn1_ec_params_encode(uint8_t* dest, oid_id curve) noexcept
{
    // An id without a registry row has no contents to encode, and 0 reports that.
    if (oid_entry_by_id(curve) == nullptr)
        return 0;
    der_node oid = der_node_oid(curve);
    return der_write_tree(dest, &oid);
}

namespace {

// The curve encoder takes its id by value, so this adapter reads it through the untyped pointer
// that a der_write_fn receives.
uint32_t ec_params_writer(uint8_t* dest, const void* curve) noexcept
{
    return asn1_ec_params_encode(dest, *static_cast<const oid_id*>(curve));
}

}  // namespace

byte_buffer* asn1_ec_params_to_der(oid_id curve) noexcept
{
    // The pointer refers to this function's own parameter and is good only during the call, which
    // is enough because the result is a finished buffer.
    return asn1_output_der(ec_params_writer, &curve);
}

char* asn1_ec_params_to_pem(oid_id curve, size_t* out_length) noexcept
{
    return asn1_output_pem(ec_params_writer, &curve, PEM_EC_PARAMETERS, out_length);
}
