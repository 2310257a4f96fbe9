// Certificate decoding with the profile rules, and the extractors of a
// decoded certificate.
#include "crypto/asn1/x509_internal.h"

#include <string.h>

// Decodes one certificate in a single forward pass over a der_reader, filling a record whose
// pointers lead back into the input. The signature algorithm and signature value readers are
// shared steps of that pass: the algorithm is read once inside the to-be-signed part and once
// after it, and the two readings must agree. The extractors at the end take the contents, lengths
// and counts that the pass recorded, so they need a record from a successful decode.
oid_id x509_signature_algorithm_read(der_reader* r, x509_signature_params* params)
{
    der_expect(r, DER_SEQUENCE);
    oid_id alg = der_expect_oid(r);
    if (alg == OID_ID_RSASSA_PSS) {
        asn1_pss_params_read(r, &params->pss);
    } else if (!der_at_end(r)) {
        // The element's bounds are taken before der_skip moves the reader past it, so that
        // der_read_tlv can go over the same bytes again and record them as a field.
        const uint8_t* pos = r->level_pos[r->depth];
        const uint8_t* end = pos + r->level_remaining[r->depth];
        der_skip(r);  // validated whole
        der_read_tlv(&params->element, pos, end, r);
    }
    der_leave(r);
    return alg;
}

der_field x509_signature_value_read(der_reader* r)
{
    der_expect(r, DER_BIT_STRING);
    // At least two octets are needed: the unused-bits octet, which must be 0, and one octet of
    // signature. The length test comes first so that empty contents are not dereferenced.
    if (r->cur_length < 2 || r->cur_data[0] != 0)
        der_fail(ASN1_ERR_DISALLOWED);
    return der_current(r);
}

namespace {

// Where the next element of the innermost level starts.
const uint8_t* next_position(const der_reader* r) noexcept
{
    return r->level_pos[r->depth];
}

// Whole size of the element just entered, header included; start must be its identifier octet, and
// no other read may come between. For 30 82 01 0A the contents begin 4 octets after start and are
// 266 long, giving 270.
uint32_t element_length(const der_reader* r, const uint8_t* start) noexcept
{
    return uint32_t(r->cur_data - start) + r->cur_length;
}

// PSS parameters are compared by decoded value, others by tag and bytes. The tag keeps absent
// parameters (tag 0) apart from an explicit NULL (tag 5), though both have length 0.
bool same_params(oid_id alg, const x509_signature_params& a, const x509_signature_params& b)
{
    if (alg == OID_ID_RSASSA_PSS)
        return a.pss.hash == b.pss.hash && a.pss.mgf1_hash == b.pss.mgf1_hash &&
               a.pss.salt_length == b.pss.salt_length && a.pss.trailer == b.pss.trailer;
    const der_field& x = a.element;
    const der_field& y = b.element;
    return x.tag == y.tag && x.length == y.length &&
           (x.length == 0 || memcmp(x.data, y.data, x.length) == 0);
}

void read_certificate(der_reader* r, x509_certificate* out)
{
    der_expect(r, DER_SEQUENCE);
    const uint8_t* tbs = next_position(r);
    der_expect(r, DER_SEQUENCE);
    out->tbs = tbs;
    out->tbs_length = element_length(r, tbs);
    // Without the [0] element the version stays 0 (v1) from the cleared record.
    if (der_optional(r, der_context(0))) {
        der_expect(r, DER_INTEGER);
        // The octet is unsigned, so a negative INTEGER such as 0xFF also fails the test against 2.
        if (r->cur_length != 1 || r->cur_data[0] > 2)
            der_fail(ASN1_ERR_UNSUPPORTED_VALUE);
        if (r->cur_data[0] == 0)
            der_fail(ASN1_ERR_DISALLOWED);  // the DEFAULT must be omitted
        out->version = r->cur_data[0];
        der_leave(r);
    }
    out->serial = der_expect_field(r, DER_INTEGER);
    out->signature_algorithm = x509_signature_algorithm_read(r, &out->signature_params);
    out->issuer_rdn_count = x509_name_read(r, &out->issuer, true);
    static const uint8_t times[] = {DER_UTC_TIME, DER_GENERALIZED_TIME};
    der_expect(r, DER_SEQUENCE);
    der_expect_tag_list(r, times, sizeof times);
    out->not_before = der_current(r);
    der_expect_tag_list(r, times, sizeof times);
    out->not_after = der_current(r);
    der_leave(r);
    out->subject_rdn_count = x509_name_read(r, &out->subject, false);
    // Noted before the SEQUENCE is entered, so that spki_der covers the tag and length octets too.
    const uint8_t* spki = next_position(r);
    der_expect(r, DER_SEQUENCE);
    out->spki_der = spki;
    out->spki_der_length = element_length(r, spki);
    x509_spki_read(r, &out->spki);
    der_leave(r);
    // Starts zeroed: when no extensions are read, presence stays 0 and an empty subject is refused
    // below.
    x509_ext_state state{};
    if (out->version >= 1) {
        if (der_optional_implicit(r, der_context_primitive(1), DER_BIT_STRING))
            out->issuer_unique_id = der_current(r);
        if (der_optional_implicit(r, der_context_primitive(2), DER_BIT_STRING))
            out->subject_unique_id = der_current(r);
    }
    if (out->version == 2 && der_optional(r, der_context(3))) {
        out->extension_count = x509_extensions_read(r, &state, &out->extensions);
        out->critical_count = state.critical_count;
        der_leave(r);
    }
    // An empty subject stands only behind a critical subjectAltName.
    if (out->subject_rdn_count == 0 &&
        !((state.presence & X509_EXT_SUBJECT_ALT_NAME) && state.san_critical))
        der_fail(ASN1_ERR_DISALLOWED);
    der_leave(r);
    // Must start zeroed, because the reader leaves it untouched when parameters are absent; the
    // comparison then sees tag 0 on both sides.
    x509_signature_params outer{};
    if (x509_signature_algorithm_read(r, &outer) != out->signature_algorithm ||
        !same_params(out->signature_algorithm, out->signature_params, outer))
        der_fail(ASN1_ERR_DISALLOWED);
    out->signature = x509_signature_value_read(r);
    der_leave(r);
}

}  // namespace

bool x509_cert_decode_cb(x509_certificate* out, const uint8_t* data, size_t length,
                         asn1_log_fn log, void* user) noexcept
{
    // Optional fields that are never reached rely on this clearing to read as absent.
    memset(out, 0, sizeof *out);
    return der_decode_entry(data, length, log, user,
                            [out](der_reader* r) { read_certificate(r, out); });
}

bool x509_cert_decode(x509_certificate* out, const uint8_t* data, size_t length) noexcept
{
    return x509_cert_decode_cb(out, data, length, nullptr, nullptr);
}

bool x509_cert_issuer_attributes(x500_name_attribute* out, const x509_certificate* cert) noexcept
{
    return x509_name_attributes(out, cert->issuer.data, cert->issuer.length,
                                cert->issuer_rdn_count);
}

bool x509_cert_subject_attributes(x500_name_attribute* out,
                                  const x509_certificate* cert) noexcept
{
    return x509_name_attributes(out, cert->subject.data, cert->subject.length,
                                cert->subject_rdn_count);
}

bool x509_cert_extensions(x509_extension* out, const x509_certificate* cert) noexcept
{
    return x509_extract(cert->extensions.data, cert->extensions.length, [&](der_reader* r) {
        for (uint32_t i = 0; i < cert->extension_count; i++)
            x509_extension_parse(r, &out[i]);
    });
}

// Each extension is parsed into the next free slot, and a non-critical one is overwritten by its
// successor. With flags 0, 1, 0, 1 and a count of 2, the second and fourth remain. Testing kept
// before parsing keeps writes within critical_count records.
bool x509_cert_critical_extensions(x509_extension* out, const x509_certificate* cert) noexcept
{
    return x509_extract(cert->extensions.data, cert->extensions.length, [&](der_reader* r) {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < cert->extension_count && kept < cert->critical_count; i++) {
            x509_extension_parse(r, &out[kept]);
            if (out[kept].critical)
                kept++;
        }
    });
}
