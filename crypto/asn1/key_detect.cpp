// Recognising a key structure by the shape of its outer SEQUENCE.
#include "crypto/asn1/internal.h"
#include "crypto/asn1/x509.h"

#include <string.h>

namespace {

// Detection messages are the format itself, with no arguments.
void info(asn1_log_fn log, void* user, const char* text) noexcept
{
    if (log != nullptr)
        log(ASN1_LOG_INFO, user, text);
}

bool refuse(asn1_log_fn log, void* user, const char* text) noexcept
{
    // The text goes in as an argument, never as the format. With null for log or text the refusal
    // is silent, yet errno is still set.
    if (log != nullptr && text != nullptr)
        log(ASN1_LOG_ERROR, user, "%s", text);
    errno = EINVAL;
    return false;
}

bool scan(der_shape* shape, const uint8_t* data, size_t length, asn1_log_fn log,
          void* user) noexcept
{
    // The scan sees the length modulo 65,536; the decoder then sees it all.
    if (der_scan_shape(shape, data, uint16_t(length)))
        return true;
    return refuse(log, user, "ASN.1 encoding invalid");
}

}  // namespace

bool asn1_private_key_decode_any_cb(pkcs8_record* out, const uint8_t* data, size_t length,
                                    asn1_log_fn log, void* user) noexcept
{
    // Clearing first means that input refused before any decoder runs leaves an all-zero record.
    memset(out, 0, sizeof *out);
    der_shape shape;
    if (!scan(&shape, data, length, log, user))
        return false;
    bool ok;
    // The element count selects the decoder, and only counts 3 and 4 need a tag as well. Bare EC,
    // DSA and RSA structures have no AlgorithmIdentifier, so version and algorithm are filled in
    // here once decoding succeeds.
    switch (shape.count) {
    case 3:
    case 4:
        // In PKCS #8 the third element is the privateKey OCTET STRING, after version and
        // algorithm. An ECPrivateKey has its OCTET STRING second, and a context tag follows it.
        if (shape.tags[2] == DER_OCTET_STRING) {
            info(log, user, "ASN.1 type detected as PKCS #8");
            return pkcs8_decode_cb(out, data, length, log, user);
        }
        info(log, user, "ASN.1 type detected as EC Private Key");
        ok = asn1_ec_private_key_decode_cb(&out->key.ec, data, length, log, user);
        if (ok) {
            out->version = 0;
            out->algorithm = OID_ID_EC_PUBLIC_KEY;
        }
        return ok;
    // Five elements are version, algorithm, privateKey, attributes and publicKey. With only one of
    // the last two present the count is 4, which the case above sends to the same decoder.
    case 5:
        info(log, user, "ASN.1 type detected as PKCS #8 (OneAsymmetricKey)");
        return pkcs8_decode_cb(out, data, length, log, user);
    case 6:
        // Six elements are the version and p, q, g, y, x.
        info(log, user, "ASN.1 type detected as DSA Private Key");
        ok = asn1_dsa_private_key_decode_cb(&out->key.dsa, data, length, log, user);
        if (ok) {
            out->version = 1;  // the public value is present
            out->algorithm = OID_ID_DSA;
        }
        return ok;
    // RSAPrivateKey has nine fields, and a tenth, otherPrimeInfos, when there are more than two
    // primes.
    case 9:
    case 10:
        info(log, user, "ASN.1 type detected as RSA Private Key");
        ok = asn1_rsa_private_key_decode_cb(&out->key.rsa, data, length, log, user);
        if (ok) {
            out->version = 0;
            out->algorithm = OID_RSA_ENCRYPTION;
        }
        return ok;
    default:
        // An unrecognised shape is refused without a message, even when the caller supplied a log
        // callback.
        return refuse(nullptr, nullptr, nullptr);
    }
}

bool asn1_private_key_decode_any(pkcs8_record* out, const uint8_t* data, size_t length) noexcept
{
    return asn1_private_key_decode_any_cb(out, data, length, nullptr, nullptr);
}

bool asn1_public_key_decode_any_cb(spki_record* out, const uint8_t* data, size_t length,
                                   asn1_log_fn log, void* user) noexcept
{
    memset(out, 0, sizeof *out);
    der_shape shape;
    if (!scan(&shape, data, length, log, user))
        return false;
    const uint8_t* t = shape.tags;
    if (shape.count == 2 && t[0] == DER_SEQUENCE && t[1] == DER_BIT_STRING) {
        info(log, user, "ASN.1 type detected as SubjectPublicKeyInfo");
        return x509_spki_decode_cb(out, data, length, log, user);
    }
    if (shape.count == 2 && t[0] == DER_INTEGER && t[1] == DER_INTEGER) {
        info(log, user, "ASN.1 type detected as RSA Public Key");
        // Only the key part is decoded, so the algorithm is set here and the remaining fields keep
        // their zeros.
        bool ok = asn1_rsa_public_key_decode_cb(&out->key.rsa.key, data, length, log, user);
        if (ok)
            out->algorithm = OID_RSA_ENCRYPTION;
        return ok;
    }
    // Certificates and signing requests share this outer shape, so the element count of the first
    // inner SEQUENCE tells them apart.
    if (shape.count == 3 && t[0] == DER_SEQUENCE && t[1] == DER_SEQUENCE && t[2] == DER_BIT_STRING) {
        // The decoders accept an empty subject (30 00) inside the
        // to-be-signed part, so its scan lets empty elements stand anywhere.
        der_shape tbs;
        if (!der_scan_shape_ex(&tbs, shape.first, shape.first_length, true))
            return refuse(nullptr, nullptr, nullptr);
        // A TBSCertificate has six mandatory fields, and version, two unique identifiers and
        // extensions are optional, which gives 6 to 10.
        if (tbs.count >= 6 && tbs.count <= 10) {
            info(log, user, "ASN.1 type detected as X.509 Certificate");
            // Decoding goes to a local and only its spki is copied out, so a failure leaves out
            // cleared.
            x509_certificate cert;
            if (!x509_cert_decode_cb(&cert, data, length, log, user))
                return false;
            *out = cert.spki;
            return true;
        }
        // CertificationRequestInfo has four elements: version, subject, public key and attributes.
        if (tbs.count == 4) {
            info(log, user, "ASN.1 type detected as Certificate Signing Request");
            csr_record csr;
            if (!csr_decode_cb(&csr, data, length, log, user))
                return false;
            *out = csr.spki;
            return true;
        }
    }
    return refuse(nullptr, nullptr, nullptr);
}

bool asn1_public_key_decode_any(spki_record* out, const uint8_t* data, size_t length) noexcept
{
    return asn1_public_key_decode_any_cb(out, data, length, nullptr, nullptr);
}
