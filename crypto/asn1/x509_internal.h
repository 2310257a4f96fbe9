// Reader steps of the X.509 structures, shared by the certificate and
// request decoders. Like the reader's own steps they throw der_error; call
// them beneath a decoder entry or x509_extract.
#pragma once

#include "crypto/asn1/internal.h"
#include "crypto/asn1/x509.h"

// x509_atv_read: one checked AttributeTypeAndValue SEQUENCE.
void x509_atv_read(der_reader* r);
// x509_rdn_read: one checked, single-valued relative distinguished name.
void x509_rdn_read(der_reader* r);
// x509_name_read: the Name SEQUENCE's RDNs (at least one when required);
// the contents go to out, the count is returned.
uint32_t x509_name_read(der_reader* r, der_field* out, bool required);
// x509_general_name_read: one checked GeneralName; subtree: the base of a
// GeneralSubtree (iPAddress of 8 or 32 bytes).
void x509_general_name_read(der_reader* r, bool subtree);
// x509_general_name_parse: one validated GeneralName into out.
void x509_general_name_parse(der_reader* r, x509_general_name* out);

// x509_ext_state: one decode's view of an extension list.
struct x509_ext_state {
    uint32_t presence;
    der_field others[X509_MAX_OTHER_EXTENSIONS];  // OIDs without a presence bit
    uint32_t other_count;
    uint32_t critical_count;
    uint8_t san_critical;
};
// x509_extensions_read: the next element, an Extensions SEQUENCE of at least
// one Extension, each checked; its contents go to out, the count is returned.
uint32_t x509_extensions_read(der_reader* r, x509_ext_state* state, der_field* out);
// x509_extension_parse: one validated Extension SEQUENCE (read, not
// entered) into out.
void x509_extension_parse(der_reader* r, x509_extension* out);

// x509_signature_algorithm_read: an AlgorithmIdentifier SEQUENCE into the
// id and parameters (PSS parameters by their reader).
oid_id x509_signature_algorithm_read(der_reader* r, x509_signature_params* params);
// x509_signature_value_read: the BIT STRING of a signature, at least two
// octets with unused bits 0 (else 13).
der_field x509_signature_value_read(der_reader* r);

// x509_extract: runs steps on an unchecked reader over data; false with
// EINVAL when they fail. The unwind point of every extractor.
template <class Steps>
bool x509_extract(const uint8_t* data, uint32_t length, Steps&& steps) noexcept
{
    der_reader r;
    der_reader_init_unchecked(&r, data, length);
    try {
        steps(&r);
        return true;
    } catch (const der_error&) {
        errno = EINVAL;
        return false;
    }
}

// x509_sig_alg_nodes: writer nodes of a signature AlgorithmIdentifier.
struct x509_sig_alg_nodes {
    der_node oid, params, seq;
    der_node* parts[3];
    der_callback cb;
};
// x509_sig_alg_build: the nodes of (alg, params); seq is the root.
void x509_sig_alg_build(x509_sig_alg_nodes* n, oid_id alg,
                        const x509_signature_params* params) noexcept;
// x509_template_valid: the generators' check of a template's key and
// signature algorithm (SPKI encodable, algorithm in the registry, PSS
// parameters encodable).
bool x509_template_valid(const spki_record* spki, oid_id alg,
                         const x509_signature_params* params) noexcept;
// x509_name_nodes: a Name's writer nodes (seq is the root): the attribute
// list when attrs is not null, else contents verbatim.
struct x509_name_nodes {
    x500_name_list list;
    der_callback cb;
    der_node inner, seq;
    der_node* parts[2];
};
void x509_name_nodes_build(x509_name_nodes* n, const x500_name_attribute* attrs, uint16_t count,
                           const der_field& contents) noexcept;
// x509_attributes_valid, x509_general_names_valid: the generators' checks of attribute and general-name
// records.
bool x509_attributes_valid(const x500_name_attribute* list, uint16_t count) noexcept;
bool x509_general_names_valid(const x509_general_name* list, uint16_t count) noexcept;
// x509_signed_output: SEQUENCE {tbs bytes, algorithm, BIT STRING signature}
// as DER (byte_buffer*) or PEM (char*, label) by mode; frees nothing.
void* x509_signed_output(int mode, const uint8_t* tbs, uint32_t tbs_length,
                         x509_sig_alg_nodes* alg, const byte_buffer* signature, uint32_t label,
                         size_t* out_length) noexcept;
// x509_sign_and_output: measures and writes the tree into a heap buffer,
// signs it and outputs the signed structure; frees its buffers. before_sign
// (may be null) is asked after the write whether to go on (false: null,
// errno as it set).
void* x509_sign_and_output(int mode, der_node* tbs_root, x509_sig_alg_nodes* alg,
                           x509_sign_fn sign, void* user, const void* param, uint32_t label,
                           size_t* out_length, bool (*before_sign)(const void*) noexcept,
                           const void* check_arg) noexcept;
// x509_sct_read: one signed certificate timestamp of e octets at s (e >= 1)
// into out; a version 0 entry must hold its extensions and signature exactly
// (false otherwise). Other versions are recorded without their fields.
bool x509_sct_read(x509_sct* out, const uint8_t* s, uint32_t e) noexcept;
