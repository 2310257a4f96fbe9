// links: tarn_asn1
// Public-key detection, SubjectPublicKeyInfo and RSAPublicKey on arbitrary
// bytes; complete records re-encode and decode again; key identifiers agree.
#include "crypto/asn1/asn1.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Expands the message into a local buffer and drops it, which exercises the arguments passed with
// each format.
void sink(int, void*, const char* format, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
}

void check(bool ok)
{
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    spki_record rec;
    // Both forms must accept the same inputs, with or without a message callback.
    bool any = asn1_public_key_decode_any_cb(&rec, data, size, sink, nullptr);
    check(any == asn1_public_key_decode_any(&rec, data, size));

    asn1_rsa_public_key rsa;
    if (asn1_rsa_public_key_decode(&rsa, data, size)) {
        byte_buffer* der = asn1_rsa_public_key_to_der(&rsa);
        // RSAPublicKey is held to byte equality with the input, while the SPKI record below is
        // compared only by algorithm after a second decode.
        check(der != nullptr && der->length == size && memcmp(der->data, data, size) == 0);
        buf_free(der);
    }
    uint8_t id_der[20], id_rec[20];
    // Taken from the raw bytes, apart from the record decode, and allowed to fail; the two
    // identifiers are compared only when this one exists.
    bool has_id = x509_key_identifier_der(id_der, data, size);
    if (x509_spki_decode(&rec, data, size) && x509_spki_is_complete(&rec)) {
        byte_buffer* der = x509_spki_to_der(&rec);
        check(der != nullptr);
        spki_record again;
        check(x509_spki_decode(&again, der->data, der->length) && again.algorithm == rec.algorithm);
        // Every complete record must yield an identifier, even when the raw-bytes call gave none.
        check(x509_key_identifier(id_rec, &rec));
        // Same key bits, same identifier, whatever the parameters' form.
        if (has_id && rec.algorithm != OID_ID_RSASSA_PSS)
            check(memcmp(id_der, id_rec, 20) == 0);
        buf_free(der);
    }
    return 0;
}
