// Certificates and certification requests of keys: the templates and the
// signing callback handed to the builders.
#include "crypto/asn1/x509.h"
#include "crypto/hash/hash.h"
#include "crypto/pkey/internal.h"
#include "crypto/rng/rng.h"
#include "crypto/runtime/bytes.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The signature algorithm and its parameters for key and hash; false with
// EINVAL outside the table.
bool choose_algorithm(const pkey* key, int32_t hash, bool plain, oid_id* alg,
                      x509_signature_params* params) noexcept
{
    // Both outputs are cleared first, so a method's hook has to write only what applies to its
    // key, and an untouched *alg can serve as the failure mark tested below.
    memset(params, 0, sizeof *params);
    *alg = 0;
    if (key->method && key->method->cert_algorithm)
        key->method->cert_algorithm(key, hash, plain, alg, params);
    // Reached with 0 when the key has no method, when its method has no cert_algorithm hook, or
    // when the hook leaves *alg alone for this hash.
    if (*alg == 0) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// The public key of a handle in a template, pointing into scratch.
struct spki_scratch {
    // Backing store for the encoded key. It is allocated on the heap by the three generators, and
    // it must outlive the template record that points into it, so they free it only after the
    // builder has returned.
    uint8_t bytes[PKEY_EXPORT_SCRATCH];
    uint32_t used;
};

// Clears the record before filling it, so a record used for one key can be refilled for another
// without keeping old fields. Refilling with the same scratch also overwrites the bytes the
// earlier record pointed to.
bool fill_spki(spki_record* rec, const pkey* key, spki_scratch* scratch) noexcept
{
    memset(rec, 0, sizeof *rec);
    return pkey_to_spki(rec, key, scratch->bytes, &scratch->used);
}

// Builds a certificate whose issuer and subject are the same name and whose signing key is also
// the certified key. The mode decides what the returned pointer really is, and the public wrappers
// cast it to match. Returns null on failure.
void* self_sign(int mode, const pkey* key, const x500_name_attribute* subject,
                uint16_t subject_count, int64_t duration, int32_t hash,
                uint32_t* out_length) noexcept
{
    x509_certificate tmpl{};
    pkey_cert_signer signer{hash, 0};
    if (!choose_algorithm(key, hash, false, &tmpl.signature_algorithm, &tmpl.signature_params))
        return nullptr;
    // A self-signed certificate has no other source for its name here, since no alternative names
    // are passed to the builder, so an empty subject is refused.
    if (subject_count == 0)
        return pkey_fail<void>(EINVAL);
    // The signer starts with algorithm 0 because the choice is known only after choose_algorithm
    // succeeds. The callback reads this field to pick its signing flags, so it must be set before
    // the builder runs.
    signer.algorithm = tmpl.signature_algorithm;
    auto* scratch = static_cast<spki_scratch*>(malloc(sizeof(spki_scratch)));
    if (scratch == nullptr)
        return pkey_fail<void>(ENOMEM);
    uint8_t key_id[20];
    void* out = nullptr;
    // The identifier is computed from the record just filled, so the order of the two calls
    // matters. If either fails, out stays null and control falls through to the common cleanup.
    if (fill_spki(&tmpl.spki, key, scratch) && x509_key_identifier(key_id, &tmpl.spki)) {
        x509_extension ext[3] = {};
        ext[0].ext_id = OID_BASIC_CONSTRAINTS;
        ext[0].critical = 1;
        ext[0].basic_constraints.ca = 1;
        ext[0].basic_constraints.path_len = 255;
        ext[1].ext_id = OID_SUBJECT_KEY_IDENTIFIER;  // null: computed by the builder
        ext[2].ext_id = OID_AUTHORITY_KEY_IDENTIFIER;
        // Subject and issuer share one key, so the identifier of the certified key also names the
        // authority. The extension holds only a pointer, and key_id therefore lives outside this
        // block's calls until the builder is done.
        ext[2].authority_key_id.key_id = key_id;
        ext[2].authority_key_id.key_id_length = 20;
        size_t length = 0;
        // The name is passed twice, as issuer and as subject. The callback's user argument is a
        // plain void pointer, hence the cast that drops const from the key.
        out = x509_cert_generate(mode, &tmpl, subject, subject_count, 0, duration, subject,
                                 subject_count, nullptr, 0, ext, 3, pkey_cert_sign_callback,
                                 const_cast<pkey*>(key), &signer, &length);
        if (out != nullptr && out_length != nullptr)
            *out_length = uint32_t(length);
    }
    // free may change errno, so the value left by the key encoding or the builder is kept across
    // it for the caller.
    int saved = errno;
    free(scratch);
    errno = saved;
    return out;
}

// The extKeyUsage value: the purposes' OBJECT IDENTIFIERs in one block.
uint8_t* purpose_list(const uint32_t* purposes, uint16_t count, uint32_t* length) noexcept
{
    // The first pass checks every identifier and adds up the size, so the second can write without
    // bounds tests. Each entry takes a tag octet, a length octet and its contents: two purposes of
    // 8 octets each need 20.
    uint32_t total = 0;
    for (uint16_t i = 0; i < count; i++) {
        const oid_entry* e = oid_entry_by_id(purposes[i]);
        if (e == nullptr)
            return pkey_fail<uint8_t>(EINVAL);
        total += 2 + e->length;  // registry encodings are under 128 octets
    }
    // The caller calls this only with a nonzero count, so the size is not zero, and it must free
    // the block once the certificate is built.
    auto* list = static_cast<uint8_t*>(malloc(total));
    if (list == nullptr)
        return pkey_fail<uint8_t>(ENOMEM);
    uint8_t* p = list;
    for (uint16_t i = 0; i < count; i++) {
        const oid_entry* e = oid_entry_by_id(purposes[i]);
        *p++ = DER_OID;
        *p++ = uint8_t(e->length);
        memcpy(p, e->contents, e->length);
        p += e->length;
    }
    *length = total;
    // The block holds just the elements. The enclosing SEQUENCE tag and the number of elements are
    // supplied by the caller in the extension record.
    return list;
}

// Builds a certificate for subject_key signed by issuer. The extensions are assembled in a fixed
// order: those derived from flags and purposes, then the caller's, then the two key identifiers.
// Returns null on failure, with both temporary blocks released.
void* issue(int mode, uint32_t serial_first, uint32_t serial_second, const pkey* issuer,
            const x500_name_attribute* issuer_name, uint16_t issuer_count, int64_t not_before,
            int64_t duration, const pkey* subject_key, const x500_name_attribute* subject_name,
            uint16_t subject_count, const x509_general_name* alt_names, uint16_t alt_count,
            const uint32_t* purposes, uint16_t purpose_count, const x509_extension* extensions,
            uint16_t extension_count, uint16_t flags, int32_t hash, uint32_t* out_length) noexcept
{
    x509_certificate tmpl{};
    // The null tests come first because choose_algorithm dereferences its key.
    if (issuer == nullptr || subject_key == nullptr ||
        !choose_algorithm(issuer, hash, flags & PKEY_CERT_ECDSA_PLAIN, &tmpl.signature_algorithm,
                          &tmpl.signature_params))
        return pkey_fail<void>(EINVAL);
    // The subject may be empty only when alternative names identify the holder. The limit on
    // extension_count is what keeps the fixed-size list below within bounds, and a nonzero count
    // needs a non-null array.
    if (issuer_count == 0 || (subject_count == 0 && alt_count == 0) ||
        extension_count > PKEY_CERT_MAX_EXTENSIONS || (extension_count != 0 && !extensions) ||
        (purpose_count != 0 && !purposes))
        return pkey_fail<void>(EINVAL);
    pkey_cert_signer signer{hash, tmpl.signature_algorithm};

    uint8_t serial[16];
    // Clearing the top two bits and setting the next lower one puts the first octet in 0x40 ..
    // 0x7F, so the DER INTEGER is positive and always fills 16 octets. For example, serial_second
    // 0xC0000001 is stored as 0x40000001; its top two bits are lost.
    store_be32(serial, (serial_second & 0x3FFFFFFF) | 0x40000000);
    store_be32(serial + 4, serial_first);
    // The last 8 octets are random, so equal serial arguments still give differing serials with
    // overwhelming probability. Nothing is allocated yet, so a failure can return directly.
    if (!rng_bytes(serial + 8, 8))
        return nullptr;
    tmpl.serial = der_field{serial, 16, DER_INTEGER};

    uint32_t purposes_length = 0;
    uint8_t* purpose_block = nullptr;
    if (purpose_count != 0) {
        purpose_block = purpose_list(purposes, purpose_count, &purposes_length);
        if (purpose_block == nullptr)
            return nullptr;
    }
    // From here on two blocks may be held, so a failed allocation must release the purpose block,
    // which is null when no purposes were given.
    auto* scratch = static_cast<spki_scratch*>(malloc(sizeof(spki_scratch)));
    if (scratch == nullptr) {
        free(purpose_block);
        return pkey_fail<void>(ENOMEM);
    }

    void* out = nullptr;
    uint8_t key_id[20];
    // The order is essential: the issuer's key is encoded first to derive the authority
    // identifier, then the same record and scratch are refilled with the subject's key, which is
    // the one certified. Only the 20 octets in key_id survive from the first step.
    if (fill_spki(&tmpl.spki, issuer, scratch) && x509_key_identifier(key_id, &tmpl.spki) &&
        fill_spki(&tmpl.spki, subject_key, scratch)) {
        // The five extra slots are for basic constraints, key usage, extended key usage and the
        // two key identifiers, the most this function adds itself.
        x509_extension list[PKEY_CERT_MAX_EXTENSIONS + 5] = {};
        uint16_t n = 0;
        uint16_t usage = flags & PKEY_CERT_KEY_USAGE_MASK;
        bool caller_constraints = false;
        // Looks for basic constraints supplied by the caller, which take the place of the default
        // so that the extension is not added twice.
        for (uint16_t i = 0; i < extension_count; i++)
            caller_constraints |= extensions[i].ext_id == OID_BASIC_CONSTRAINTS;
        // A key allowed to sign certificates is marked as a CA. Without that usage bit no basic
        // constraints are added here.
        if ((usage & X509_KU_KEY_CERT_SIGN) && !caller_constraints) {
            list[n].ext_id = OID_BASIC_CONSTRAINTS;
            list[n].critical = 1;
            list[n].basic_constraints.ca = 1;
            list[n++].basic_constraints.path_len = 255;
        }
        if (usage != 0) {
            list[n].ext_id = OID_KEY_USAGE;
            list[n].critical = 1;
            list[n++].key_usage = usage;
        }
        if (purpose_count != 0) {
            list[n].ext_id = OID_EXT_KEY_USAGE;
            // The record points into purpose_block, so that block is freed only after the builder
            // returns.
            list[n].seq.contents = der_field{purpose_block, purposes_length, DER_SEQUENCE};
            list[n++].seq.count = purpose_count;
        }
        for (uint16_t i = 0; i < extension_count; i++)
            list[n++] = extensions[i];
        // Only the type is set for the subject identifier; the zeroed rest leaves its value to the
        // builder. The authority identifier below is given explicitly because it comes from
        // another key.
        list[n++].ext_id = OID_SUBJECT_KEY_IDENTIFIER;
        list[n].ext_id = OID_AUTHORITY_KEY_IDENTIFIER;
        list[n].authority_key_id.key_id = key_id;
        list[n++].authority_key_id.key_id_length = 20;
        size_t length = 0;
        out = x509_cert_generate(mode, &tmpl, issuer_name, issuer_count, not_before, duration,
                                 subject_name, subject_count, alt_names, alt_count, list, n,
                                 pkey_cert_sign_callback, const_cast<pkey*>(issuer), &signer,
                                 &length);
        // The length is written only on success, and the DER wrapper passes null because it has no
        // length to report.
        if (out != nullptr && out_length != nullptr)
            *out_length = uint32_t(length);
    }
    int saved = errno;
    free(scratch);
    free(purpose_block);
    errno = saved;
    return out;
}

// Builds a certification request, signed by the same key it carries, which shows possession of the
// private part. There is no serial, validity period or extension list; the subject and alternative
// names go to the builder as given.
void* csr_output(int mode, const pkey* key, const x500_name_attribute* subject,
                 uint16_t subject_count, const x509_general_name* alt_names, uint16_t alt_count,
                 int32_t hash, uint32_t* out_length) noexcept
{
    csr_record tmpl{};
    if (key == nullptr ||
        !choose_algorithm(key, hash, false, &tmpl.signature_algorithm, &tmpl.signature_params))
        return pkey_fail<void>(EINVAL);
    pkey_cert_signer signer{hash, tmpl.signature_algorithm};
    auto* scratch = static_cast<spki_scratch*>(malloc(sizeof(spki_scratch)));
    if (scratch == nullptr)
        return pkey_fail<void>(ENOMEM);
    void* out = nullptr;
    if (fill_spki(&tmpl.spki, key, scratch)) {
        size_t length = 0;
        out = csr_generate(mode, &tmpl, subject, subject_count, alt_names, alt_count,
                           pkey_cert_sign_callback, const_cast<pkey*>(key), &signer, &length);
        // On failure *out_length keeps its earlier value, so callers must test the returned
        // pointer first.
        if (out != nullptr && out_length != nullptr)
            *out_length = uint32_t(length);
    }
    int saved = errno;
    free(scratch);
    errno = saved;
    return out;
}

}  // namespace

// Called by the builders with the encoded bytes to sign. user is the signing key and param the
// pkey_cert_signer on the generator's stack, so both are borrowed and valid only while the builder
// runs. The types must match what the generators pass, since void pointers hide a mismatch.
byte_buffer* pkey_cert_sign_callback(void* user, const void* param, const uint8_t* tbs,
                                     uint32_t length) noexcept
{
    auto* key = static_cast<pkey*>(user);
    const auto* signer = static_cast<const pkey_cert_signer*>(param);
    uint32_t flags = 0;
    if (pkey_type_of(key) == PKEY_RSA_PSS) {
        // The MGF1 hash written: the key's own when restricted, else the
        // signing hash.
        flags = pkey_full_of(key)->pss.restricted ? PKEY_SIGN_PKCS1 : PKEY_SIGN_PSS_MGF1_HASH;
    } else {
        // The ecdsa-plain forms sign r || s. Only the flags are taken: the
        // lookup fills them whatever the parameters.
        sigalg_info info;
        (void)pkey_sigalg_lookup(&info, signer->algorithm, nullptr);
        // The mask drops every other flag of the lookup, so an algorithm without the raw form
        // signs with flags 0.
        flags = info.flags & PKEY_SIGN_RAW_RS;
    }
    return pkey_sign(key, signer->hash_id, tbs, length, flags);
}

// The DER mode and the cast belong together: the shared function returns an untyped pointer, and
// changing one alone would misread the result.
byte_buffer* pkey_cert_self_sign_der(const pkey* key, const x500_name_attribute* subject,
                                     uint16_t subject_count, int64_t duration,
                                     int32_t hash) noexcept
{
    return static_cast<byte_buffer*>(
        self_sign(X509_OUTPUT_DER, key, subject, subject_count, duration, hash, nullptr));
}

// PEM text is returned as characters, with the size through length, which may be null.
char* pkey_cert_self_sign_pem(const pkey* key, const x500_name_attribute* subject,
                              uint16_t subject_count, int64_t duration, int32_t hash,
                              uint32_t* length) noexcept
{
    return static_cast<char*>(
        self_sign(X509_OUTPUT_PEM, key, subject, subject_count, duration, hash, length));
}

// The null at the end of the call is the unused length output.
byte_buffer* pkey_cert_issue_der(uint32_t serial_first, uint32_t serial_second,
                                 const pkey* issuer, const x500_name_attribute* issuer_name,
                                 uint16_t issuer_count, int64_t not_before, int64_t duration,
                                 const pkey* subject_key, const x500_name_attribute* subject_name,
                                 uint16_t subject_count, const x509_general_name* alt_names,
                                 uint16_t alt_count, const uint32_t* purposes,
                                 uint16_t purpose_count, const x509_extension* extensions,
                                 uint16_t extension_count, uint16_t flags, int32_t hash) noexcept
{
    return static_cast<byte_buffer*>(
        issue(X509_OUTPUT_DER, serial_first, serial_second, issuer, issuer_name, issuer_count,
              not_before, duration, subject_key, subject_name, subject_count, alt_names,
              alt_count, purposes, purpose_count, extensions, extension_count, flags, hash,
              nullptr));
}

// Takes the same arguments and follows the same rules as the DER form; only the mode, the result
// type and the length output differ.
char* pkey_cert_issue_pem(uint32_t serial_first, uint32_t serial_second, const pkey* issuer,
                          const x500_name_attribute* issuer_name, uint16_t issuer_count,
                          int64_t not_before, int64_t duration, const pkey* subject_key,
                          const x500_name_attribute* subject_name, uint16_t subject_count,
                          const x509_general_name* alt_names, uint16_t alt_count,
                          const uint32_t* purposes, uint16_t purpose_count,
                          const x509_extension* extensions, uint16_t extension_count,
                          uint16_t flags, int32_t hash, uint32_t* length) noexcept
{
    return static_cast<char*>(issue(X509_OUTPUT_PEM, serial_first, serial_second, issuer,
                                    issuer_name, issuer_count, not_before, duration, subject_key,
                                    subject_name, subject_count, alt_names, alt_count, purposes,
                                    purpose_count, extensions, extension_count, flags, hash,
                                    length));
}

byte_buffer* pkey_csr_to_der(const pkey* key, const x500_name_attribute* subject,
                             uint16_t subject_count, const x509_general_name* alt_names,
                             uint16_t alt_count, int32_t hash) noexcept
{
    return static_cast<byte_buffer*>(csr_output(X509_OUTPUT_DER, key, subject, subject_count,
                                                alt_names, alt_count, hash, nullptr));
}

// length is set only when a request was produced, and may be null.
char* pkey_csr_to_pem(const pkey* key, const x500_name_attribute* subject,
                      uint16_t subject_count, const x509_general_name* alt_names,
                      uint16_t alt_count, int32_t hash, uint32_t* length) noexcept
{
    return static_cast<char*>(csr_output(X509_OUTPUT_PEM, key, subject, subject_count, alt_names,
                                         alt_count, hash, length));
}
