// Certificate generation through a signing callback, and the signed-output
// steps it shares with the request generator.
#include "crypto/asn1/x509_internal.h"

#include "crypto/rng/rng.h"
#include "crypto/runtime/process.h"

#include <stdlib.h>
#include <string.h>

// Builds a v3 certificate from a template, has the caller's callback sign it and returns DER or
// PEM. x509_cert_generate checks its arguments, then lays out the fields to be signed as a tree of
// nodes on its own stack; x509_sign_and_output sizes and writes that tree, signs the bytes and
// passes them with the signature to x509_signed_output. The nodes point at one another and at the
// caller's data, so both must stay in place until the tree is written. Writing the public key also
// yields the key identifier, which the extension writer may need and which signing waits for.
void x509_sig_alg_build(x509_sig_alg_nodes* n, oid_id alg,
                        const x509_signature_params* params) noexcept
{
    n->oid = der_node_oid(alg);
    bool has_params = true;
    if (alg == OID_ID_RSASSA_PSS) {
        // The PSS parameters are encoded through the callback when the tree is written, so params
        // must stay valid until then.
        n->cb = {der_writer_of<asn1_pss_params, asn1_pss_params_encode>, &params->pss};
        n->params = der_node_callback(&n->cb);
    } else if (params->element.tag != 0) {
        // The caller's element verbatim under its own identifier.
        n->params = der_node_primitive(params->element.tag, params->element.data,
                                       params->element.length);
    } else {
        // The SEQUENCE then holds the OID alone, which is not the same as an explicit NULL; a
        // caller who needs NULL passes it as the element.
        has_params = false;
    }
    n->parts[0] = &n->oid;
    // A null entry ends the list, so without parameters it stops after the OID.
    n->parts[1] = has_params ? &n->params : nullptr;
    n->parts[2] = nullptr;
    n->seq = der_node_constructed(DER_SEQUENCE, n->parts);
}

// Gives both forms of a name the same n->seq node, so the caller can link it without knowing the
// source. An attribute list takes precedence over contents, even with a count of 0, which stands
// for an empty name. In that form cb points at n->list and parts at n->inner, so n must not be
// copied or moved before it is written.
void x509_name_nodes_build(x509_name_nodes* n, const x500_name_attribute* attrs, uint16_t count,
                           const der_field& contents) noexcept
{
    if (attrs != nullptr) {
        n->list = {attrs, count};
        n->cb = {x509_name_write, &n->list};
        n->inner = der_node_callback(&n->cb);
        n->parts[0] = &n->inner;
        n->parts[1] = nullptr;
        n->seq = der_node_constructed(DER_SEQUENCE, n->parts);
    } else {
        // contents is the inside of the name without its SEQUENCE header, which the node adds.
        n->seq = der_node_primitive(DER_SEQUENCE, contents.data, contents.length);
    }
}

// Runs the encoders with a null destination, where a result of 0 means the input cannot be
// encoded. params->pss is looked at for RSASSA-PSS alone, so other algorithms may leave it unset.
bool x509_template_valid(const spki_record* spki, oid_id alg,
                         const x509_signature_params* params) noexcept
{
    return x509_spki_encode(nullptr, spki) != 0 && oid_entry_by_id(alg) != nullptr &&
           (alg != OID_ID_RSASSA_PSS || asn1_pss_params_encode(nullptr, &params->pss) != 0);
}

// For PEM the length of the text goes to out_length; for DER both label and out_length are
// ignored.
void* x509_signed_output(int mode, const uint8_t* tbs, uint32_t tbs_length,
                         x509_sig_alg_nodes* alg, const byte_buffer* signature, uint32_t label,
                         size_t* out_length) noexcept
{
    // The body goes in as finished bytes instead of being encoded again, so the output holds
    // exactly what was signed.
    der_node body{DER_ENCODED, 0, tbs, tbs_length};
    der_node bits{DER_PRIMITIVE | DER_BITS, DER_BIT_STRING, signature->data, signature->length};
    der_node* parts[] = {&body, &alg->seq, &bits, nullptr};
    der_node root = der_node_constructed(DER_SEQUENCE, parts);
    if (mode == X509_OUTPUT_PEM)
        return pem_encode(&root, label, out_length);
    return der_encode(&root);
}

// Writer callbacks run once for the size and once for the bytes, and must give the same length
// both times because the buffer is allocated from the first pass. The signature has to come from
// malloc, since it is released here after the output is made. The caller owns the result; null
// means failure.
void* x509_sign_and_output(int mode, der_node* tbs_root, x509_sig_alg_nodes* alg,
                           x509_sign_fn sign, void* user, const void* param, uint32_t label,
                           size_t* out_length, bool (*before_sign)(const void*) noexcept,
                           const void* check_arg) noexcept
{
    uint32_t size = der_node_size(tbs_root);
    auto* tbs = static_cast<uint8_t*>(malloc(size));
    if (tbs == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    der_node_write(tbs, tbs_root);
    void* result = nullptr;
    // The check follows the write because its answer can depend on what the writers did:
    // key_id_computed reads a flag that spki_write_keyid sets.
    if (before_sign == nullptr || before_sign(check_arg)) {
        byte_buffer* signature = sign(user, param, tbs, size);
        if (signature != nullptr) {
            result = x509_signed_output(mode, tbs, size, alg, signature, label, out_length);
            // free may change errno, so the value left by the output step is carried across it.
            int saved = errno;
            free(signature);
            errno = saved;
        }
    }
    // Saved here as well, so a failed check or a callback that returned null still reports its own
    // errno.
    int saved = errno;
    free(tbs);
    errno = saved;
    return result;
}

namespace {

// Years 1 to 9999 of the time formatters.
constexpr int64_t first_second = -62135596800;  // 0001-01-01 00:00:00
// One second later would need a five-digit year, which the 15 characters of GeneralizedTime cannot
// hold.
constexpr int64_t last_second = 253402300799;   // 9999-12-31 23:59:59
// 2049-12-31 23:59:59: the last time written as UTCTime.
constexpr uint64_t last_utc_time = 2524607999;

void* fail(int err) noexcept
{
    errno = err;
    return nullptr;
}

// The SubjectPublicKeyInfo writer that keeps the key identifier of the
// bytes it wrote.
struct keyid_context {
    const spki_record* spki;
    // Receives 20 octets; this is the same array the extension writer copies from.
    uint8_t* key_id;
    // Set on the writing pass only, so it stays false until real bytes have been processed.
    bool* computed;
};

// The sizing call has no bytes to derive an identifier from, so a null dest leaves key_id and the
// flag alone.
uint32_t spki_write_keyid(uint8_t* dest, const void* user) noexcept
{
    const auto* ctx = static_cast<const keyid_context*>(user);
    uint32_t size = x509_spki_encode(dest, ctx->spki);
    if (dest != nullptr)
        *ctx->computed = size != 0 && x509_key_identifier_der(ctx->key_id, dest, size);
    return size;
}

// Stops the signing when no identifier could be derived; otherwise a subject key identifier record
// without its own value would be signed with the zeros key_id starts with.
bool key_id_computed(const void* flag) noexcept
{
    if (*static_cast<const bool*>(flag))
        return true;
    errno = EINVAL;
    return false;
}

// Checks rules between the fields of one record that the writer takes for granted; kinds without
// such a rule pass.
bool extension_valid(const x509_extension& e) noexcept
{
    switch (e.ext_id) {
    case OID_AUTHORITY_KEY_IDENTIFIER: {
        // Issuer and serial are written together, and only when the serial has a tag, so without
        // one the issuer is not used and needs no check.
        const x509_general_name& g = e.authority_key_id.issuer;
        return e.authority_key_id.serial.tag == 0 || x509_general_names_valid(&g, 1);
    }
    case OID_NAME_CONSTRAINTS:
        // With neither side the value would be an empty SEQUENCE, which check_value refuses on
        // reading.
        return e.name_constraints.permitted.tag != 0 || e.name_constraints.excluded.tag != 0;
    case OID_POLICY_CONSTRAINTS:
        // 255 marks a field as absent, so at least one of the two must hold something else.
        return e.policy_constraints.require_explicit_policy != 255 ||
               e.policy_constraints.inhibit_policy_mapping != 255;
    default:
        return true;
    }
}

// Each known extension once, unknown ones once each and at most 32.
bool extensions_valid(const x509_extension* list, uint16_t count, bool with_names) noexcept
{
    if (count != 0 && list == nullptr)
        return false;
    // Names passed separately become an extension of their own, so their bit is set in advance and
    // a subjectAltName record in the list then counts as a duplicate.
    uint32_t presence = with_names ? uint32_t(X509_EXT_SUBJECT_ALT_NAME) : 0u;
    oid_id others[X509_MAX_OTHER_EXTENSIONS];
    uint32_t other_count = 0;
    for (uint16_t i = 0; i < count; i++) {
        const x509_extension& e = list[i];
        uint32_t bit = x509_extension_bit(e.ext_id);
        if (bit != 0) {
            if (presence & bit)
                return false;
            presence |= bit;
        } else {
            // The OID must be in the table because the writer builds the OID node from the id
            // alone.
            if (oid_entry_by_id(e.ext_id) == nullptr || other_count == X509_MAX_OTHER_EXTENSIONS)
                return false;
            for (uint32_t k = 0; k < other_count; k++)
                if (others[k] == e.ext_id)
                    return false;
            others[other_count++] = e.ext_id;
        }
        if (!extension_valid(e))
            return false;
    }
    return true;
}

// node points into text, so a time_node has to stay where set_time filled it until the certificate
// is written.
struct time_node {
    char text[15];
    der_node node;
};

// Chooses the form by date: 2524607999 becomes a UTCTime of 13 characters, 2524608000 a
// GeneralizedTime of 15.
void set_time(time_node* t, int64_t seconds) noexcept
{
    // Before 1970 the unsigned comparison picks GeneralizedTime too.
    if (uint64_t(seconds) <= last_utc_time) {
        der_utc_time_format(t->text, seconds);
        t->node = der_node_primitive(DER_UTC_TIME, t->text, 13);
    } else {
        der_generalized_time_format(t->text, seconds);
        t->node = der_node_primitive(DER_GENERALIZED_TIME, t->text, 15);
    }
}

// Drops the fraction of a second. When the time source fails, out keeps its old value.
bool now_seconds(int64_t* out) noexcept
{
    uint64_t ns = 0;
    if (!process_sources_get()->realtime(&ns))
        return false;
    *out = int64_t(ns / 1000000000u);
    return true;
}

}  // namespace

// Arguments are checked in full before the first node is built. A null issuer or subject selects
// the encoded name in the template instead. The result is a byte_buffer for DER and a char string
// for PEM, which is why the wrappers below cast it.
void* x509_cert_generate(int mode, const x509_certificate* tmpl,
                         const x500_name_attribute* issuer, uint16_t issuer_count,
                         int64_t not_before, int64_t duration,
                         const x500_name_attribute* subject, uint16_t subject_count,
                         const x509_general_name* names, uint16_t name_count,
                         const x509_extension* extensions, uint16_t extension_count,
                         x509_sign_fn sign, void* user, const void* param,
                         size_t* out_length) noexcept
{
    if (tmpl == nullptr || sign == nullptr ||
        (mode != X509_OUTPUT_DER && mode != X509_OUTPUT_PEM))
        return fail(EINVAL);
    oid_id alg = tmpl->signature_algorithm;
    if (!x509_template_valid(&tmpl->spki, alg, &tmpl->signature_params) ||
        (issuer != nullptr && !x509_attributes_valid(issuer, issuer_count)) ||
        (subject != nullptr && !x509_attributes_valid(subject, subject_count)) ||
        !x509_general_names_valid(names, name_count) ||
        !extensions_valid(extensions, extension_count, name_count != 0))
        return fail(EINVAL);
    // Zero asks for the current time, so a start at exactly 1970-01-01 00:00:00 cannot be
    // requested.
    if (not_before == 0 && !now_seconds(&not_before))
        return fail(EINVAL);
    int64_t not_after;
    // The overflow test comes first because not_after means something only if the sum fits. A
    // start of 1700000000 with a duration of 31536000 ends at 1731536000, inside the range.
    if (__builtin_add_overflow(not_before, duration, &not_after) || not_before < first_second ||
        not_before > last_second || not_after < first_second || not_after > last_second)
        return fail(EINVAL);

    // X.509 counts versions from zero, so 2 stands for v3.
    static const uint8_t v3 = 2;
    der_node version_int = der_node_primitive(DER_INTEGER, &v3, 1);
    der_node* version_parts[] = {&version_int, nullptr};
    der_node version = der_node_constructed(der_context(0), version_parts);

    uint8_t serial_octets[9];
    der_node serial;
    if (tmpl->serial.length != 0) {
        serial = der_node_magnitude(tmpl->serial);
    } else {
        // A positive nine-octet serial: 0x7F and eight random octets.
        serial_octets[0] = 0x7F;
        // The top bit of 0x7F is clear, so the INTEGER is positive without a padding octet,
        // whatever the random octets are.
        if (!rng_bytes(serial_octets + 1, 8))
            return nullptr;
        serial = der_node_primitive(DER_INTEGER, serial_octets, 9);
    }

    x509_sig_alg_nodes sig_alg{};
    x509_sig_alg_build(&sig_alg, alg, &tmpl->signature_params);

    x509_name_nodes issuer_name{}, subject_name{};
    x509_name_nodes_build(&issuer_name, issuer, issuer_count, tmpl->issuer);
    x509_name_nodes_build(&subject_name, subject, subject_count, tmpl->subject);

    time_node before, after;
    set_time(&before, not_before);
    set_time(&after, not_after);
    der_node* validity_parts[] = {&before.node, &after.node, nullptr};
    der_node validity = der_node_constructed(DER_SEQUENCE, validity_parts);

    uint8_t key_id[20] = {};
    bool computed = false;
    keyid_context keyid{&tmpl->spki, key_id, &computed};
    der_callback spki_cb{spki_write_keyid, &keyid};
    der_node spki = der_node_callback(&spki_cb);

    // Looks at the same source as the subject name built above; the result decides whether the
    // separately passed names become a critical extension.
    bool subject_empty = subject != nullptr ? subject_count == 0 : tmpl->subject.length == 0;
    x509_extensions_out ext_ctx{extensions, extension_count, names, name_count,
                                uint8_t(subject_empty), key_id};
    // The writer may copy key_id, so the public key node has to stand before the extensions in
    // tbs_parts.
    der_callback ext_cb{x509_extensions_write, &ext_ctx};
    der_node ext_list = der_node_callback(&ext_cb);
    der_node* ext_seq_parts[] = {&ext_list, nullptr};
    der_node ext_seq = der_node_constructed(DER_SEQUENCE, ext_seq_parts);
    der_node* ext_parts[] = {&ext_seq, nullptr};
    der_node ext = der_node_constructed(der_context(3), ext_parts);

    // The order is that of the X.509 structure. With no records and no names the [3] element is
    // left out, since an empty extension list is refused on reading.
    der_node* tbs_parts[] = {&version,    &serial,           &sig_alg.seq, &issuer_name.seq,
                             &validity,   &subject_name.seq, &spki,
                             extension_count != 0 || name_count != 0 ? &ext : nullptr, nullptr};
    der_node tbs = der_node_constructed(DER_SEQUENCE, tbs_parts);
    return x509_sign_and_output(mode, &tbs, &sig_alg, sign, user, param, PEM_CERTIFICATE,
                                out_length, key_id_computed, &computed);
}

// No out_length is passed because a byte_buffer carries its own length.
byte_buffer* x509_cert_generate_der(const x509_certificate* tmpl,
                                    const x500_name_attribute* issuer, uint16_t issuer_count,
                                    int64_t not_before, int64_t duration,
                                    const x500_name_attribute* subject, uint16_t subject_count,
                                    const x509_general_name* names, uint16_t name_count,
                                    const x509_extension* extensions, uint16_t extension_count,
                                    x509_sign_fn sign, void* user, const void* param) noexcept
{
    return static_cast<byte_buffer*>(x509_cert_generate(
        X509_OUTPUT_DER, tmpl, issuer, issuer_count, not_before, duration, subject, subject_count,
        names, name_count, extensions, extension_count, sign, user, param, nullptr));
}

char* x509_cert_generate_pem(const x509_certificate* tmpl, const x500_name_attribute* issuer,
                             uint16_t issuer_count, int64_t not_before, int64_t duration,
                             const x500_name_attribute* subject, uint16_t subject_count,
                             const x509_general_name* names, uint16_t name_count,
                             const x509_extension* extensions, uint16_t extension_count,
                             x509_sign_fn sign, void* user, const void* param,
                             size_t* out_length) noexcept
{
    return static_cast<char*>(x509_cert_generate(
        X509_OUTPUT_PEM, tmpl, issuer, issuer_count, not_before, duration, subject, subject_count,
        names, name_count, extensions, extension_count, sign, user, param, out_length));
}
