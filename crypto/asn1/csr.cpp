// PKCS #10 certification requests: decoding and the extractors.
#include "crypto/asn1/x509_internal.h"

#include <string.h>

namespace {

// Decodes PKCS #10 requests into a csr_record and builds new signed ones. Decoding moves one
// der_reader through the fields in their encoded order, so the calls cannot be rearranged. The
// record points into the input, which must outlive it; csr_subject_attributes and csr_extensions
// parse the stored spans again, guided by the counts found while decoding. Generation goes the
// other way: csr_generate links nodes on its own stack into a tree and has it signed and written
// before it returns.
void read_attributes(der_reader* r, csr_record* out)
{
    der_expect(r, der_context(0));
    // Opening the level stored the [0] tag, and read_element compares neighbours only in a level
    // whose tag is DER_SET. Without this line the attributes could come in any order.
    r->level_tag[r->depth] = DER_SET;  // a SET OF Attribute: DER order is checked
    bool seen = false;
    while (!der_at_end(r)) {
        der_expect(r, DER_SEQUENCE);
        if (der_expect_oid(r) == OID_EXTENSION_REQUEST) {
            // The record has room for one extension list, so a second request would overwrite the
            // first.
            if (seen)
                der_fail(ASN1_ERR_DUPLICATE);
            seen = true;
            // The matching der_leave fails if anything follows the extension list, so the SET
            // holds exactly one.
            der_expect(r, DER_SET);
            x509_ext_state state{};
            out->extension_count = x509_extensions_read(r, &state, &out->extensions);
            out->critical_count = state.critical_count;
            der_leave(r);
        } else {
            // The loop below would accept an attribute that ends after its OID, so that case is
            // refused first.
            if (der_at_end(r))
                der_fail(ASN1_ERR_MISSING);
            while (!der_at_end(r)) {
                // Each SET must hold exactly one value: der_skip fails on an empty SET and
                // der_leave on a second value.
                der_expect(r, DER_SET);
                der_skip(r);
                der_leave(r);
            }
        }
        der_leave(r);
    }
    der_leave(r);
}

void read_request(der_reader* r, csr_record* out)
{
    der_expect(r, DER_SEQUENCE);
    // Taken before the next read, while the level still points at the header of the request info.
    // The read moves it past the whole element.
    const uint8_t* info = r->level_pos[r->depth];
    der_expect(r, DER_SEQUENCE);
    out->request_info = info;
    // The span covers header and contents, and must be computed before another read replaces
    // cur_data. A header 30 82 01 0A gives 4 + 266 = 270.
    out->request_info_length = uint32_t(r->cur_data - info) + r->cur_length;
    der_expect_version(r, ASN1_CSR_VERSION);
    out->subject_rdn_count = x509_name_read(r, &out->subject, false);
    der_expect(r, DER_SEQUENCE);
    x509_spki_read(r, &out->spki);
    der_leave(r);
    read_attributes(r, out);
    der_leave(r);
    out->signature_algorithm = x509_signature_algorithm_read(r, &out->signature_params);
    out->signature = x509_signature_value_read(r);
    der_leave(r);
}

}  // namespace

bool csr_decode_cb(csr_record* out, const uint8_t* data, size_t length, asn1_log_fn log,
                   void* user) noexcept
{
    // Clearing first gives a request without an extension request a count of zero. After a failed
    // decode the record may be partly filled.
    memset(out, 0, sizeof *out);
    return der_decode_entry(data, length, log, user,
                            [out](der_reader* r) { read_request(r, out); });
}

bool csr_decode(csr_record* out, const uint8_t* data, size_t length) noexcept
{
    return csr_decode_cb(out, data, length, nullptr, nullptr);
}

bool csr_subject_attributes(x500_name_attribute* out, const csr_record* csr) noexcept
{
    return x509_name_attributes(out, csr->subject.data, csr->subject.length,
                                csr->subject_rdn_count);
}

// The array out needs room for csr->extension_count entries, since the loop writes that many.
bool csr_extensions(x509_extension* out, const csr_record* csr) noexcept
{
    return x509_extract(csr->extensions.data, csr->extensions.length, [&](der_reader* r) {
        for (uint32_t i = 0; i < csr->extension_count; i++)
            x509_extension_parse(r, &out[i]);
    });
}

// ---- Generation --------------------------------------------------------------

void* csr_generate(int mode, const csr_record* tmpl, const x500_name_attribute* subject,
                   uint16_t subject_count, const x509_general_name* names, uint16_t name_count,
                   x509_sign_fn sign, void* user, const void* param, size_t* out_length) noexcept
{
    if (tmpl == nullptr || sign == nullptr ||
        (mode != X509_OUTPUT_DER && mode != X509_OUTPUT_PEM)) {
        errno = EINVAL;
        return nullptr;
    }
    oid_id alg = tmpl->signature_algorithm;
    // A null subject is not an error: it skips the attribute check, and the template's own subject
    // is passed along to x509_name_nodes_build.
    if (!x509_template_valid(&tmpl->spki, alg, &tmpl->signature_params) ||
        (subject != nullptr && !x509_attributes_valid(subject, subject_count)) ||
        !x509_general_names_valid(names, name_count)) {
        errno = EINVAL;
        return nullptr;
    }
    // Version 1 of a request is encoded as the INTEGER 0.
    static const uint8_t zero = 0;
    der_node version = der_node_primitive(DER_INTEGER, &zero, 1);
    x509_name_nodes subject_name{};
    x509_name_nodes_build(&subject_name, subject, subject_count, tmpl->subject);
    der_callback spki_cb{der_writer_of<spki_record, x509_spki_encode>, &tmpl->spki};
    der_node spki = der_node_callback(&spki_cb);

    // extensionRequest { SET { Extensions { a non-critical subjectAltName } } }
    x509_extensions_out ext_ctx{nullptr, 0, names, name_count, 0, nullptr};
    der_callback ext_cb{x509_extensions_write, &ext_ctx};
    der_node ext_list = der_node_callback(&ext_cb);
    // Each list of parts ends with a null pointer and holds the addresses of local nodes. The tree
    // is therefore usable only until this function returns.
    der_node* extensions_parts[] = {&ext_list, nullptr};
    der_node extensions = der_node_constructed(DER_SEQUENCE, extensions_parts);
    der_node* set_parts[] = {&extensions, nullptr};
    der_node set = der_node_constructed(DER_SET, set_parts);
    der_node request_oid = der_node_oid(OID_EXTENSION_REQUEST);
    der_node* attribute_parts[] = {&request_oid, &set, nullptr};
    der_node attribute = der_node_constructed(DER_SEQUENCE, attribute_parts);
    // Without names the list is empty but the [0] element is still written, as the format requires
    // it; read_attributes would refuse a request that lacks it.
    der_node* attributes_parts[] = {name_count != 0 ? &attribute : nullptr, nullptr};
    der_node attributes = der_node_constructed(der_context(0), attributes_parts);

    der_node* info_parts[] = {&version, &subject_name.seq, &spki, &attributes, nullptr};
    der_node info = der_node_constructed(DER_SEQUENCE, info_parts);
    x509_sig_alg_nodes sig_alg{};
    x509_sig_alg_build(&sig_alg, alg, &tmpl->signature_params);
    return x509_sign_and_output(mode, &info, &sig_alg, sign, user, param,
                                PEM_CERTIFICATE_REQUEST, out_length, nullptr, nullptr);
}

byte_buffer* csr_generate_der(const csr_record* tmpl, const x500_name_attribute* subject,
                              uint16_t subject_count, const x509_general_name* names,
                              uint16_t name_count, x509_sign_fn sign, void* user,
                              const void* param) noexcept
{
    // The mode decides what the untyped result points to, so the cast must match the mode passed.
    return static_cast<byte_buffer*>(csr_generate(X509_OUTPUT_DER, tmpl, subject, subject_count,
                                                  names, name_count, sign, user, param, nullptr));
}

char* csr_generate_pem(const csr_record* tmpl, const x500_name_attribute* subject,
                       uint16_t subject_count, const x509_general_name* names,
                       uint16_t name_count, x509_sign_fn sign, void* user, const void* param,
                       size_t* out_length) noexcept
{
    return static_cast<char*>(csr_generate(X509_OUTPUT_PEM, tmpl, subject, subject_count, names,
                                           name_count, sign, user, param, out_length));
}
