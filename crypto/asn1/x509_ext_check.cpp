// Extension checking while a certificate or request is decoded: duplicates,
// criticality and the values of the known extensions.
#include "crypto/asn1/x509_internal.h"

#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace {

// Checks the extensions of a certificate or request while the reader passes over them, and stops
// at the first violation. x509_extensions_read walks the list; for each entry extension_read
// records the kind in the caller's state to catch repeats, reads the critical flag and hands the
// value of a known kind to check_value. der_fail does not come back, so the code after a check
// relies on it having passed. What remains afterwards is presence, criticality and the OIDs of
// other extensions; the decoded values are not stored.
struct bit_row {
    oid_id oid;
    uint32_t bit;
};

const bit_row extension_bits[] = {
    {OID_AUTHORITY_KEY_IDENTIFIER, X509_EXT_AUTHORITY_KEY_ID},
    {OID_SUBJECT_KEY_IDENTIFIER, X509_EXT_SUBJECT_KEY_ID},
    {OID_KEY_USAGE, X509_EXT_KEY_USAGE},
    {OID_EXT_KEY_USAGE, X509_EXT_EXT_KEY_USAGE},
    {OID_SUBJECT_ALT_NAME, X509_EXT_SUBJECT_ALT_NAME},
    {OID_ISSUER_ALT_NAME, X509_EXT_ISSUER_ALT_NAME},
    {OID_BASIC_CONSTRAINTS, X509_EXT_BASIC_CONSTRAINTS},
    {OID_CERTIFICATE_POLICIES, X509_EXT_CERTIFICATE_POLICIES},
    {OID_POLICY_MAPPINGS, X509_EXT_POLICY_MAPPINGS},
    {OID_NAME_CONSTRAINTS, X509_EXT_NAME_CONSTRAINTS},
    {OID_POLICY_CONSTRAINTS, X509_EXT_POLICY_CONSTRAINTS},
    {OID_C_RL_DISTRIBUTION_POINTS, X509_EXT_CRL_DISTRIBUTION_POINTS},
    {OID_INHIBIT_ANY_POLICY, X509_EXT_INHIBIT_ANY_POLICY},
    {OID_FRESHEST_CRL, X509_EXT_FRESHEST_CRL},
    {OID_AUTHORITY_INFO_ACCESS, X509_EXT_AUTHORITY_INFO_ACCESS},
    {OID_CT_PRECERT_SCTS, X509_EXT_CT_PRECERT_SCTS},
    {OID_CT_PRECERT_POISON, X509_EXT_CT_PRECERT_POISON},
    {OID_ID_PE_TLSFEATURE, X509_EXT_TLS_FEATURE},
    {OID_ID_PKIX_OCSP_NOCHECK, X509_EXT_OCSP_NOCHECK},
};

// A table of up to 32 distinct OIDs: a repeat is 21, a 33rd entry 22.
struct oid_table {
    // Raw OID contents instead of ids, so OIDs the lookup does not know can still be told apart.
    der_field entries[X509_MAX_OTHER_EXTENSIONS];
    uint32_t count;
};

void record_oid(der_field* entries, uint32_t* count, const der_reader* r)
{
    // Repeats are looked for before the size is tested, so a repeat in a full table reports a
    // duplicate and not too many entries.
    for (uint32_t i = 0; i < *count; i++)
        if (entries[i].length == r->cur_length &&
            memcmp(entries[i].data, r->cur_data, r->cur_length) == 0)
            der_fail(ASN1_ERR_DUPLICATE);
    if (*count == X509_MAX_OTHER_EXTENSIONS)
        der_fail(ASN1_ERR_TOO_MANY);
    entries[(*count)++] = der_current(r);
}

// A SEQUENCE of at least one element, each read by step.
template <class Step>
void sequence_of(der_reader* r, Step&& step)
{
    der_expect(r, DER_SEQUENCE);
    if (der_at_end(r))
        der_fail(ASN1_ERR_MISSING);
    // step has to consume at least one element each time, or the loop would not end.
    while (!der_at_end(r))
        step();
    der_leave(r);
}

// The contents of an open constructed element: at least one general name.
void general_names_in(der_reader* r)
{
    // The caller has already entered the element, be it a SEQUENCE or a context tag in its place.
    // It is left here, so the caller must not leave it again.
    if (der_at_end(r))
        der_fail(ASN1_ERR_MISSING);
    while (!der_at_end(r))
        x509_general_name_read(r, false);
    der_leave(r);
}

// A named-bit BIT STRING read last: a non-compact one is a warning with a
// log callback and error 10 without.
void named_bits(der_reader* r, const char* warning)
{
    if (der_named_bits_minimal(r->cur_data, r->cur_length, 3, r))
        return;
    if (r->log == nullptr)
        der_fail(ASN1_ERR_INVALID);
    r->log(ASN1_LOG_WARNING, r->user, "%s", warning);
}

// Works inside a [0] or [1] that the caller has entered, and leaves it.
void subtrees(der_reader* r)
{
    if (der_at_end(r))
        der_fail(ASN1_ERR_MISSING);
    while (!der_at_end(r)) {
        der_expect(r, DER_SEQUENCE);
        x509_general_name_read(r, true);
        der_leave(r);  // minimum and maximum: 20
    }
    der_leave(r);
}

void distribution_points(der_reader* r)
{
    sequence_of(r, [r] {
        der_expect(r, DER_SEQUENCE);
        // This [0] wraps a choice, so two levels are open once the inner tag is read. Each branch
        // leaves the inner one, and the der_leave after the branches leaves the outer.
        bool point = der_optional(r, der_context(0));
        if (point) {
            static const uint8_t names[] = {der_context(0), der_context(1)};
            der_expect_tag_list(r, names, sizeof names);
            if (r->cur_tag == der_context(0)) {
                general_names_in(r);
            } else {
                x509_atv_read(r);
                der_leave(r);
            }
            der_leave(r);
        }
        if (der_optional_implicit(r, der_context_primitive(1), DER_BIT_STRING))
            named_bits(r, "X.509 extension CRL Distribution Points reasons uses non-compact "
                          "encoding");
        bool issuer = der_optional(r, der_context(2));
        if (issuer)
            general_names_in(r);
        // Reasons alone do not make a distribution point; it needs a name or an issuer.
        if (!point && !issuer)
            der_fail(ASN1_ERR_MISSING);
        der_leave(r);
    });
}

// A SignedCertificateTimestampList in its TLS encoding.
void sct_list(const uint8_t* c, uint32_t n)
{
    // The first two octets give the length of the rest. For 00 04 00 02 01 00 that is 4 = 6 - 2;
    // the entry length 2 then fits the two octets left, and p ends at 6. Testing n <= 2 first
    // keeps the load in bounds and refuses an empty list.
    if (n <= 2 || load_be16(c) != n - 2)
        der_fail(ASN1_ERR_FORMAT);
    uint32_t p = 2;
    while (p < n) {
        if (n - p < 2)
            der_fail(ASN1_ERR_FORMAT);
        uint32_t e = load_be16(c + p);
        p += 2;
        // p does not pass n, so n - p cannot wrap. An empty entry is refused here because
        // x509_sct_read reads the version octet without looking at the length.
        if (e == 0 || e > n - p)
            der_fail(ASN1_ERR_FORMAT);
        x509_sct sct;
        if (!x509_sct_read(&sct, c + p, e))
            der_fail(ASN1_ERR_FORMAT);
        // 9999-12-31 23:59:59.999 UTC in milliseconds.
        if (sct.version == 0 && sct.timestamp > 0xE677D21FDBFFull)
            der_fail(ASN1_ERR_RANGE);
        p += e;
    }
}

// Runs inside the level extension_read opened on the OCTET STRING, whose der_leave then refuses
// anything after the value. Each case therefore has to consume its value whole and leave the
// levels it enters.
void check_value(der_reader* r, oid_id id)
{
    switch (id) {
    case OID_SUBJECT_ALT_NAME:
    case OID_ISSUER_ALT_NAME:
        der_expect(r, DER_SEQUENCE);
        general_names_in(r);
        break;
    case OID_EXT_KEY_USAGE:
        sequence_of(r, [r] { der_expect_oid(r); });
        break;
    case OID_POLICY_MAPPINGS:
        sequence_of(r, [r] {
            der_expect(r, DER_SEQUENCE);
            // The operands run left to right, so the issuer's policy is read first and the
            // subject's second; anyPolicy is refused on either side.
            if (der_expect_oid(r) == OID_ANY_POLICY || der_expect_oid(r) == OID_ANY_POLICY)
                der_fail(ASN1_ERR_DISALLOWED);
            der_leave(r);
        });
        break;
    case OID_CERTIFICATE_POLICIES: {
        // The table lives for one extension, so a policy may not appear twice within it.
        oid_table policies{};
        sequence_of(r, [r, &policies] {
            der_expect(r, DER_SEQUENCE);
            der_expect(r, DER_OID);
            record_oid(policies.entries, &policies.count, r);
            // Qualifiers may be missing, but a list that is present needs at least one entry, made
            // of an OID and one further element of any type.
            if (!der_at_end(r)) {
                sequence_of(r, [r] {
                    der_expect(r, DER_SEQUENCE);
                    der_expect_oid(r);
                    der_skip(r);
                    der_leave(r);
                });
            }
            der_leave(r);
        });
        break;
    }
    case OID_POLICY_CONSTRAINTS: {
        der_expect(r, DER_SEQUENCE);
        bool require = der_optional_implicit(r, der_context_primitive(0), DER_INTEGER);
        bool inhibit = der_optional_implicit(r, der_context_primitive(1), DER_INTEGER);
        if (!require && !inhibit)
            der_fail(ASN1_ERR_MISSING);
        der_leave(r);
        break;
    }
    case OID_SUBJECT_KEY_IDENTIFIER:
        der_expect(r, DER_OCTET_STRING);
        break;
    case OID_NAME_CONSTRAINTS: {
        der_expect(r, DER_SEQUENCE);
        bool permitted = der_optional(r, der_context(0));
        if (permitted)
            subtrees(r);
        bool excluded = der_optional(r, der_context(1));
        if (excluded)
            subtrees(r);
        if (!permitted && !excluded)
            der_fail(ASN1_ERR_MISSING);
        der_leave(r);
        break;
    }
    case OID_INHIBIT_ANY_POLICY:
        der_expect(r, DER_INTEGER);
        break;
    case OID_C_RL_DISTRIBUTION_POINTS:
    case OID_FRESHEST_CRL:
        distribution_points(r);
        break;
    case OID_AUTHORITY_KEY_IDENTIFIER:
        der_expect(r, DER_SEQUENCE);
        der_optional_implicit(r, der_context_primitive(0), DER_OCTET_STRING);
        // Issuer and serial come as a pair. After [1] the serial is required; without [1] a lone
        // [2] stays unread and the der_leave below refuses it.
        if (der_optional(r, der_context(1))) {
            x509_general_name_read(r, false);
            der_leave(r);
            der_expect_implicit(r, der_context_primitive(2), DER_INTEGER);
        }
        der_leave(r);
        break;
    case OID_BASIC_CONSTRAINTS:
        der_expect(r, DER_SEQUENCE);
        der_optional(r, DER_BOOLEAN);
        der_optional(r, DER_INTEGER);
        der_leave(r);
        break;
    case OID_KEY_USAGE:
        der_expect(r, DER_BIT_STRING);
        named_bits(r, "X.509 extension Key Usage uses non-compact encoding");
        // The first octet is the count of unused bits, so the test starts after it. A key usage
        // with no bit set is refused.
        if (mem_is_zero(r->cur_data + 1, r->cur_length - 1))
            der_fail(ASN1_ERR_INVALID);
        break;
    case OID_ID_PE_TLSFEATURE:
        der_expect(r, DER_SEQUENCE);
        // Not read through sequence_of, so an empty list is accepted here.
        while (!der_at_end(r)) {
            der_expect(r, DER_INTEGER);
            uint32_t n = r->cur_length;
            // The value has to fit 16 bits: up to two octets, or three if the first is the zero
            // that keeps a value such as 0x8000 positive (00 80 00).
            if (n > 3 || (n == 3 && r->cur_data[0] != 0))
                der_fail(ASN1_ERR_UNSUPPORTED_VALUE);
        }
        der_leave(r);
        break;
    case OID_AUTHORITY_INFO_ACCESS:
        sequence_of(r, [r] {
            der_expect(r, DER_SEQUENCE);
            der_expect_oid(r);
            x509_general_name_read(r, false);
            der_leave(r);
        });
        break;
    case OID_ID_PKIX_OCSP_NOCHECK:
    case OID_CT_PRECERT_POISON:
        der_expect(r, DER_NULL);
        break;
    case OID_CT_PRECERT_SCTS:
        der_expect(r, DER_OCTET_STRING);
        sct_list(r->cur_data, r->cur_length);
        break;
    default:
        break;
    }
}

// One Extension SEQUENCE's contents.
void extension_read(der_reader* r, x509_ext_state* s)
{
    der_expect(r, DER_OID);
    oid_id id = oid_lookup(r->cur_data, r->cur_length);
    uint32_t bit = x509_extension_bit(id);
    if (bit != 0) {
        if (s->presence & bit)
            der_fail(ASN1_ERR_DUPLICATE);
        s->presence |= bit;
    } else {
        // Without a bit of its own the extension is remembered by its OID octets, so repeats of
        // unknown kinds are caught too.
        record_oid(s->others, &s->other_count, r);
    }
    bool critical = der_optional(r, DER_BOOLEAN);
    if (critical) {
        if (r->cur_data[0] == 0)
            der_fail(ASN1_ERR_DISALLOWED);  // DEFAULT FALSE must be omitted
        s->critical_count++;
    }
    if (id == OID_SUBJECT_ALT_NAME)
        s->san_critical = critical ? 1 : 0;
    der_expect(r, DER_OCTET_STRING);
    // Other kinds may hold any octets, so their OCTET STRING is not opened.
    if (bit != 0) {
        der_enter_octet_string(r);
        check_value(r, id);
        der_leave(r);
    }
}

}  // namespace

// Returns 0 for an id without a row, which callers take as a sign to treat the extension as
// opaque. The generator and the record parser use the same table, so a new row also needs handling
// in check_value and in the parsing and writing of records.
uint32_t x509_extension_bit(oid_id id) noexcept
{
    for (const bit_row& row : extension_bits)
        if (id != 0 && row.oid == id)
            return row.bit;
    return 0;
}

// Adds to state without resetting it, so the caller has to clear it before each new certificate or
// request.
uint32_t x509_extensions_read(der_reader* r, x509_ext_state* state, der_field* out)
{
    // out is taken before a child is read, because each read replaces the reader's current
    // element.
    der_expect(r, DER_SEQUENCE);
    *out = der_current(r);
    if (der_at_end(r))
        der_fail(ASN1_ERR_MISSING);
    uint32_t count = 0;
    while (!der_at_end(r)) {
        der_expect(r, DER_SEQUENCE);
        extension_read(r, state);
        der_leave(r);
        count++;
    }
    der_leave(r);
    return count;
}
